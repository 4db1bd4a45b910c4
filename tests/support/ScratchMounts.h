#pragma once
// File systems mounted for a test (as root): a tmpfs or a bind mount, and a Btrfs image on a loop
// device. Each is unmounted when its object goes, before the scratch folder that holds its mount
// point is removed; whyNot() says what the machine lacks when it could not be mounted.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace ombrell::test {

class ScopedMount {
 public:
  ScopedMount(const char* source, const std::string& at, const char* type, unsigned long flags,
              const char* data)
      : at_(at) {
    mounted_ = ::mount(source, at.c_str(), type, flags, data) == 0;
    if (!mounted_) whyNot_ = std::string("mount(2) refused: ") + std::strerror(errno);
  }
  ~ScopedMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }

 protected:
  ScopedMount() = default;
  std::string at_;
  bool mounted_ = false;
  std::string whyNot_;
};

// A fresh Btrfs in a sparse image file of imageSize bytes, mounted on mountPoint.
class LoopMountedBtrfs : public ScopedMount {
 public:
  LoopMountedBtrfs(const std::string& image, const std::string& mountPoint,
                   long long imageSize = 256ll << 20) {
    at_ = mountPoint;
    if (::geteuid() != 0) {
      whyNot_ = "a loop mount needs root";
      return;
    }
    const std::string mkfs = findProgram("mkfs.btrfs");
    if (mkfs.empty()) {
      whyNot_ = "mkfs.btrfs is not installed (Debian package btrfs-progs)";
      return;
    }
    if (!makeSparse(image, imageSize)) {
      whyNot_ = "cannot make the image file " + image;
      return;
    }
    std::string output;
    if (!run({mkfs, "-q", "-f", image}, output)) {
      whyNot_ = "mkfs.btrfs failed: " + output;
      return;
    }
    if (!run({"mount", "-t", "btrfs", "-o", "loop", image, mountPoint}, output)) {
      whyNot_ =
          "cannot loop-mount a Btrfs image here (no loop devices or no btrfs in the kernel?): " + output;
      return;
    }
    mounted_ = true;
  }

 private:
  static std::string findProgram(const std::string& name) {
    std::vector<std::string> folders = {"/usr/sbin", "/sbin", "/usr/bin", "/bin"};
    if (const char* path = std::getenv("PATH")) {
      std::string list = path;
      for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        folders.insert(folders.begin(), list.substr(start, end - start));
        start = end + 1;
      }
    }
    for (const std::string& folder : folders) {
      const std::string candidate = folder + "/" + name;
      if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
  }

  static bool makeSparse(const std::string& image, long long size) {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool sized = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return sized;
  }

  // Runs the program with its output (standard output; standard error goes to the test's) in output.
  static bool run(const std::vector<std::string>& argv, std::string& output) {
    ChildProcess child(argv, environmentWith({}));
    if (!child.started()) {
      output = argv[0] + " could not be started";
      return false;
    }
    child.closeInput();
    output = child.readAll(std::chrono::minutes(1));
    return child.wait(std::chrono::minutes(1)) == 0;
  }
};

}  // namespace ombrell::test
