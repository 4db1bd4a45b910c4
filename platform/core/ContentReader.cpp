#include "platform/core/ContentReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/LongPath.h"

namespace ombrell {

std::size_t ReadAt(int fd, uint64_t offset, void* buffer, std::size_t size, int& error, int64_t knownSize) {
  error = 0;
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      // A regular file reads short only at its end.
      if (knownSize >= 0 && offset + done == static_cast<uint64_t>(knownSize)) break;
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      if (got < 0) error = errno;
      break;  // end of file, or a read failure: what was read so far counts
    }
  }
  return done;
}

ContentReader::~ContentReader() {
  Close();
}

bool ContentReader::Start(const std::string& path) {
  Close();
  error_ = 0;
  // O_NONBLOCK keeps a FIFO from blocking the open. A path past the system's limit is opened
  // part by part.
  fd_ = OpenPath(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) error_ = errno;
  return fd_ >= 0;
}

bool ContentReader::Open(const std::string& path) {
  if (!Start(path)) return false;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    // A folder has the system's reason; a FIFO or device opens but is no file to read, and the
    // system gives no reason for that.
    const int error = S_ISDIR(info.st_mode) ? EISDIR : 0;
    Close();
    error_ = error;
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

void ContentReader::AdviseRandom() {
  if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
}

void ContentReader::AdviseDontNeed(uint64_t offset, uint64_t length) {
  if (fd_ >= 0)
    ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
}

void ContentReader::AdviseWillNeed(uint64_t offset, uint64_t length) {
  if (fd_ >= 0)
    ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

bool ContentReader::Identify(OpenFileKey& key) const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return false;
  key.device = static_cast<uint64_t>(info.st_dev);
  key.inode = static_cast<uint64_t>(info.st_ino);
  return true;
}

std::size_t ContentReader::Read(void* buffer, std::size_t size) {
  int error = 0;
  const std::size_t done = ReadAt(position_, buffer, size, error);
  position_ += done;
  if (error != 0) error_ = error;
  return done;
}

std::size_t ContentReader::ReadAt(uint64_t offset, void* buffer, std::size_t size, int& error) const {
  error = 0;
  if (fd_ < 0) return 0;
  return ombrell::ReadAt(fd_, offset, buffer, size, error, knownSize_);
}

void ContentReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  position_ = 0;
  knownSize_ = -1;
}

}  // namespace ombrell
