#include "platform/core/ContentReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/LongPath.h"

namespace ombrell {

ContentReader::~ContentReader() {
  Close();
}

bool ContentReader::Start(const std::string& path) {
  Close();
  // O_NONBLOCK keeps a FIFO from blocking the open. A path past the system's limit is opened
  // part by part.
  fd_ = OpenPath(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  return fd_ >= 0;
}

bool ContentReader::Open(const std::string& path) {
  if (!Start(path)) return false;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    Close();
    return false;
  }
  return true;
}

bool ContentReader::OpenKnown(const std::string& path, int64_t knownSize) {
  if (!Start(path)) return false;
  knownSize_ = knownSize;
  return true;
}

void ContentReader::AdviseSequential() {
  if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::size_t ContentReader::Read(void* buffer, std::size_t size) {
  if (fd_ < 0) return 0;
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd_, out + done, size - done, static_cast<off_t>(position_));
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      position_ += static_cast<uint64_t>(got);
      // A regular file reads short only at its end.
      if (knownSize_ >= 0 && position_ == static_cast<uint64_t>(knownSize_)) break;
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of file, or a read failure: what was read so far counts
    }
  }
  return done;
}

void ContentReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  position_ = 0;
  knownSize_ = -1;
}

}  // namespace ombrell
