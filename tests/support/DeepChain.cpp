/*
 * Builds, inspects and removes a chain of equally named folders nested so deep that the full path
 * can be too long for a system call. The code therefore walks down one level at a time, opening
 * each folder relative to the descriptor of the one above. Level 0 is the root and levels 1 to
 * depth_ are the chain's folders. make() creates them and notes the files' inodes, the reading
 * methods start again from the root on each call, and remove() takes the chain apart from the top.
 */
#include "tests/support/DeepChain.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace ombrell::test {

namespace {

// Prefers the memory-backed /dev/shm when new entries can be made there, else the usual temporary
// folder.
std::string ScratchBase() {
  return access("/dev/shm", W_OK | X_OK) == 0 ? std::string("/dev/shm")
                                              : std::filesystem::temp_directory_path().string();
}

// Null means the chain is built in the caller's folder, and dir_ then owns nothing.
std::unique_ptr<TempDir> ScratchUnless(const std::string& in) {
  return in.empty() ? std::make_unique<TempDir>(ScratchBase()) : nullptr;
}

void writeAll(int fd, const std::string& text) {
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("cannot write a file of the deep chain");
}

// Opening "." gives a descriptor of its own: closedir() closes it while the caller's stays open,
// and the caller's may be an O_PATH one, which cannot be listed itself. A folder that cannot be
// opened gives the same empty list as an empty one.
std::vector<std::string> namesIn(int folder) {
  std::vector<std::string> names;
  const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (!listing) {
    if (listed >= 0) close(listed);
    return names;
  }
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

}  // namespace

// root_ reads layout.in, so it has to be initialised before layout_ moves from layout; the order
// of the member declarations decides that.
DeepChain::DeepChain(int depth, Files files, DeepChainLayout layout)
    : dir_(ScratchUnless(layout.in)),
      root_(dir_ ? dir_->path() : layout.in),
      layout_(std::move(layout)),
      depth_(depth),
      inodes_(static_cast<std::size_t>(depth) + 1, 0) {
  // Turns the choice into the first level that gets a file. With depth 3, EveryLevel gives 1,
  // Bottom gives 3, and the remaining case gives 4, a level the loop does not reach, so no file is
  // made. The null makes each file hold contents(level).
  make(files == Files::EveryLevel ? 1 : files == Files::Bottom ? depth : depth + 1, nullptr);
}

DeepChain::DeepChain(int depth, int firstFile, const std::string& bytes, DeepChainLayout layout)
    : dir_(ScratchUnless(layout.in)),
      root_(dir_ ? dir_->path() : layout.in),
      layout_(std::move(layout)),
      depth_(depth),
      inodes_(static_cast<std::size_t>(depth) + 1, 0) {
  make(firstFile, &bytes);
}

void DeepChain::make(int firstFile, const std::string* bytes) {
  const char* folder = layout_.folder.c_str();
  int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 1; level <= depth_ && fd >= 0; ++level) {
    // Fails when the folder already exists, so the chain must not be there beforehand.
    if (mkdirat(fd, folder, 0755) != 0) throw std::runtime_error("mkdirat failed");
    const int next = openat(fd, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The parent is closed as soon as its child is open, so the number of open descriptors does
    // not grow with the depth.
    close(fd);
    fd = next;
    if (level < firstFile) continue;
    const int f = openat(fd, layout_.file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (f < 0) throw std::runtime_error("openat failed");
    writeAll(f, bytes ? *bytes : contents(level));
    struct stat st {};
    fstat(f, &st);
    // Levels without a file keep the 0 from the constructor.
    inodes_[static_cast<std::size_t>(level)] = st.st_ino;
    close(f);
  }
  if (fd < 0) throw std::runtime_error("cannot open a folder of the deep chain");
  close(fd);
}

DeepChain::~DeepChain() {
  // dir_ is still alive here, since members are destroyed after this body, so the chain is gone
  // before its scratch folder is.
  remove(root_, layout_.folder, layout_.folder);
}

std::string DeepChain::folder(int level) const {
  std::string path = root_;
  // Root "/t", folder "d" and level 2 give "/t/d/d": 2 + (1 + 1) * 2 = 6 characters, reserved up
  // front.
  path.reserve(root_.size() + (layout_.folder.size() + 1) * static_cast<std::size_t>(level));
  for (int i = 0; i < level; ++i)
    path += "/" + layout_.folder;
  return path;
}

std::vector<bool> DeepChain::filesThere() const {
  std::vector<bool> there(static_cast<std::size_t>(depth_) + 1, false);
  int fd = open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (int level = 1; level <= depth_ && fd >= 0; ++level) {
    // O_NOFOLLOW makes a link in place of a folder count as missing. The walk ends there, and the
    // deeper levels stay false, as does index 0.
    const int next = openat(fd, layout_.folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
    struct stat st {};
    there[static_cast<std::size_t>(level)] =
        fd >= 0 && fstatat(fd, layout_.file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  }
  if (fd >= 0) close(fd);
  return there;
}

// The caller closes the descriptor; -1 means a level on the way is missing. Being O_PATH, it
// serves as a base for openat() and fstatat() but not for reading.
int DeepChain::openLevel(int level) const {
  int fd = open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < level && fd >= 0; ++i) {
    const int next = openat(fd, layout_.folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

// Replaces the contents of an existing file. The returned path can be too long to open directly.
std::string DeepChain::writeFile(int level, const std::string& name, const std::string& bytes) const {
  const int at = openLevel(level);
  const int fd = at >= 0 ? openat(at, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  if (at >= 0) close(at);
  if (fd < 0) throw std::runtime_error("cannot make a file in the deep chain");
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!written) throw std::runtime_error("cannot write a file of the deep chain");
  return folder(level) + "/" + name;
}

ino_t DeepChain::inodeAt(int level, const std::string& name) const {
  const int at = openLevel(level);
  struct stat st {};
  const bool found = at >= 0 && fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (at >= 0) close(at);
  // 0 stands for "not found"; for a link it is the link's own inode.
  return found ? st.st_ino : 0;
}

std::vector<std::string> DeepChain::namesAt(int level) const {
  const int at = openLevel(level);
  if (at < 0) return {};
  std::vector<std::string> names = namesIn(at);
  close(at);
  return names;
}

void DeepChain::remove(const std::string& root, const std::string& top, const std::string& folder) {
  const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return;
  const std::string spent = top + ".spent";
  // Each round shortens the chain by its top folder, so no long path and no recursion is needed.
  // With "d/d/d", the top becomes "d.spent", its inner "d" moves up to the root, and the emptied
  // "d.spent" is deleted; the next round finds "d/d". The loop ends when no top folder is left to
  // rename.
  while (renameat(rootFd, top.c_str(), rootFd, spent.c_str()) == 0) {
    const int level = openat(rootFd, spent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (level < 0) break;
    // Must come before the clearing below, so that the rest of the chain is out of the folder. At
    // the deepest level there is nothing to move and the failure ends the next round.
    renameat(level, folder.c_str(), rootFd, top.c_str());
    for (const std::string& name : namesIn(level))
      if (unlinkat(level, name.c_str(), 0) != 0) unlinkat(level, name.c_str(), AT_REMOVEDIR);
    close(level);
    // A subfolder that was not empty is still inside, so this fails and the removal stops.
    if (unlinkat(rootFd, spent.c_str(), AT_REMOVEDIR) != 0) break;
  }
  close(rootFd);
}

}  // namespace ombrell::test
