#pragma once
// A mount made for a test; unmounted when it goes, before the scratch folder holding the mount
// point is removed, whatever the test did.
#include <string>
#include <utility>

namespace ombrell::test {

class ScopedMount {
 public:
  ScopedMount(const char* source, const std::string& at, const char* type, unsigned long flags,
              const char* data);
  ~ScopedMount();
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  bool mounted() const { return refusal_.empty(); }
  // Why the mount was refused, and what the test needs, for a skip; empty when it is mounted.
  const std::string& refusal() const { return refusal_; }

 protected:
  explicit ScopedMount(std::string at) : at_(std::move(at)) {}
  void Refuse(std::string why) { refusal_ = std::move(why); }

 private:
  std::string at_;
  std::string refusal_;
};

// A small tmpfs of its own at `at` (an empty folder).
class ScopedTmpfs : public ScopedMount {
 public:
  explicit ScopedTmpfs(const std::string& at) : ScopedMount("ombrell-test", at, "tmpfs", 0, "size=4m") {}
};

// A fresh Btrfs in a sparse image file of imageSize bytes, loop-mounted on mountPoint.
class LoopMountedBtrfs : public ScopedMount {
 public:
  LoopMountedBtrfs(const std::string& image, const std::string& mountPoint,
                   long long imageSize = 256ll << 20);

 private:
  static std::string Mount(const std::string& image, const std::string& mountPoint, long long imageSize);
};

// A FUSE mirror of the folder source at mountPoint (an empty folder), made by bindfs: the same
// files under another mount, on a device of its own.
class BindfsMirror : public ScopedMount {
 public:
  BindfsMirror(const std::string& source, const std::string& mountPoint);

 private:
  static std::string Mount(const std::string& source, const std::string& mountPoint);
};

}  // namespace ombrell::test
