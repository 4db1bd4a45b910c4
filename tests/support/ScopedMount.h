#pragma once
// A mount made for a test; unmounted when it goes, before the scratch folder holding the mount
// point is removed, whatever the test did.
#include <string>
#include <utility>
#include <vector>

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
  const std::string& at() const { return at_; }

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

// A fresh ext4 in a sparse image file of imageSize bytes, loop-mounted on mountPoint; mkfsOptions go
// to mkfs.ext4 ({"-I", "128"}: inodes with no room for times finer than a second).
class LoopMountedExt4 : public ScopedMount {
 public:
  LoopMountedExt4(const std::string& image, const std::string& mountPoint,
                  const std::vector<std::string>& mkfsOptions = {}, long long imageSize = 64ll << 20);

  // Unmounts the image (its bytes may then be changed below the file system) and mounts it
  // again, as after a restart: on another loop device where otherDevice (so another device
  // number). Empty when done, else why not (it stays unmounted then).
  std::string Unmount();
  std::string MountAgain(bool otherDevice);

 private:
  std::string Make(const std::vector<std::string>& mkfsOptions, long long imageSize);

  std::string image_;
  std::string lastLoop_;
};

// A fresh FAT file system (no hard links, no owners or rights of its own) in a sparse image file of
// imageSize bytes, loop-mounted on mountPoint as vfat, or through FUSE (fusefat) where the kernel
// has no vfat.
class LoopMountedVfat : public ScopedMount {
 public:
  LoopMountedVfat(const std::string& image, const std::string& mountPoint, long long imageSize = 64ll << 20);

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
