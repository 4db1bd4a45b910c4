#include "tests/support/DeepChain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace ombrell::test {

namespace {

std::string ScratchBase() {
  return access("/dev/shm", W_OK | X_OK) == 0 ? std::string("/dev/shm")
                                              : std::filesystem::temp_directory_path().string();
}

void writeAll(int fd, const std::string& text) {
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("cannot write a file of the deep chain");
}

}  // namespace

DeepChain::DeepChain(int depth, Files files)
    : dir_(ScratchBase()), depth_(depth), inodes_(static_cast<std::size_t>(depth) + 1, 0) {
  make(files == Files::EveryLevel ? 1 : files == Files::Bottom ? depth : depth + 1, nullptr);
}

DeepChain::DeepChain(int depth, int firstFile, const std::string& bytes)
    : dir_(ScratchBase()), depth_(depth), inodes_(static_cast<std::size_t>(depth) + 1, 0) {
  make(firstFile, &bytes);
}

void DeepChain::make(int firstFile, const std::string* bytes) {
  int fd = open(root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 1; level <= depth_ && fd >= 0; ++level) {
    if (mkdirat(fd, "d", 0755) != 0) throw std::runtime_error("mkdirat failed");
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
    if (level < firstFile) continue;
    const int f = openat(fd, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (f < 0) throw std::runtime_error("openat failed");
    writeAll(f, bytes ? *bytes : contents(level));
    struct stat st {};
    fstat(f, &st);
    inodes_[static_cast<std::size_t>(level)] = st.st_ino;
    close(f);
  }
  if (fd < 0) throw std::runtime_error("cannot open a folder of the deep chain");
  close(fd);
}

DeepChain::~DeepChain() {
  remove(root());
}

std::string DeepChain::folder(int level) const {
  std::string path = root();
  path.reserve(root().size() + 2 * static_cast<std::size_t>(level));
  for (int i = 0; i < level; ++i)
    path += "/d";
  return path;
}

std::vector<bool> DeepChain::filesThere() const {
  std::vector<bool> there(static_cast<std::size_t>(depth_) + 1, false);
  int fd = open(root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (int level = 1; level <= depth_ && fd >= 0; ++level) {
    const int next = openat(fd, "d", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
    struct stat st {};
    there[static_cast<std::size_t>(level)] =
        fd >= 0 && fstatat(fd, "f", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  }
  if (fd >= 0) close(fd);
  return there;
}

void DeepChain::remove(const std::string& root, const std::string& top) {
  const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return;
  const std::string spent = top + ".spent";
  while (renameat(rootFd, top.c_str(), rootFd, spent.c_str()) == 0) {
    const int level = openat(rootFd, spent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (level < 0) break;
    renameat(level, "d", rootFd, top.c_str());
    unlinkat(level, "f", 0);
    close(level);
    if (unlinkat(rootFd, spent.c_str(), AT_REMOVEDIR) != 0) break;
  }
  close(rootFd);
}

}  // namespace ombrell::test
