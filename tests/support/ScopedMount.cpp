/*
 * Mounts file systems for tests and turns what goes wrong into a refusal text a test can skip
 * with. The base class either calls mount(2) itself or only keeps the mount point while a derived
 * constructor runs helper programs and passes their result to Refuse. An empty refusal means
 * mounted, and the destructor unmounts by that alone, so the text must follow each mount and
 * unmount. The image classes go through the same order: root, the mkfs program, a sparse image,
 * formatting, mounting.
 */
#include "tests/support/ScopedMount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace ombrell::test {
namespace {

std::string findProgram(const std::string& name) {
  std::vector<std::string> folders = {"/usr/sbin", "/sbin", "/usr/bin", "/bin"};
  if (const char* path = std::getenv("PATH")) {
    const std::string list = path;
    for (std::size_t start = 0; start <= list.size();) {
      // The last folder has no colon after it, so find gives npos and min cuts it to the list's
      // length. For "/a:/b" the second round ends at 5, start becomes 6 and the loop stops.
      const std::size_t end = std::min(list.find(':', start), list.size());
      folders.insert(folders.begin(), list.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/" + name;
    // An empty PATH entry is passed over; without that test it would look for the program in the
    // root folder.
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool makeSparse(const std::string& image, long long size) {
  const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Sets the length without writing data, so a 256 MiB image takes up disk space only as blocks
  // are written to it.
  const bool sized = ::ftruncate(fd, size) == 0;
  ::close(fd);
  return sized;
}

// Runs the program with its standard output in output (standard error goes to the test's).
bool run(const std::vector<std::string>& argv, std::string& output) {
  ChildProcess child(argv, environmentWith({}));
  if (!child.started()) {
    output = argv[0] + " could not be started";
    return false;
  }
  child.closeInput();
  // Reads before waiting: a program that fills its output pipe would otherwise block and never
  // end.
  output = child.readAll(std::chrono::minutes(1));
  return child.wait(std::chrono::minutes(1)) == 0;
}

}  // namespace

ScopedMount::ScopedMount(const char* source, const std::string& at, const char* type, unsigned long flags,
                         const char* data)
    : at_(at) {
  if (::mount(source, at.c_str(), type, flags, data) == 0) return;
  // The type is read only when this is no bind mount, since mount(2) ignores it for one and a
  // caller may pass null there.
  const std::string what = (flags & MS_BIND) ? "a folder elsewhere (bind mount)" : std::string("a ") + type;
  Refuse("cannot mount " + what + " here (" + std::strerror(errno) +
         "); this test needs root with the right to mount (CAP_SYS_ADMIN)");
}

ScopedMount::~ScopedMount() {
  // MNT_DETACH takes the mount off the folder at once even if files on it are still open, where a
  // plain unmount would fail as busy.
  if (mounted()) ::umount2(at_.c_str(), MNT_DETACH);
}

LoopMountedBtrfs::LoopMountedBtrfs(const std::string& image, const std::string& mountPoint,
                                   long long imageSize)
    : ScopedMount(mountPoint) {
  // Until this call the refusal is empty and mounted() would say true; the result of Mount settles
  // it either way.
  Refuse(Mount(image, mountPoint, imageSize));
}

// Empty when mounted; otherwise what the machine lacks.
std::string LoopMountedBtrfs::Mount(const std::string& image, const std::string& mountPoint,
                                    long long imageSize) {
  // Checked before anything is written, so a run without root leaves no image file behind.
  if (::geteuid() != 0) return "a loop mount needs root";
  const std::string mkfs = findProgram("mkfs.btrfs");
  if (mkfs.empty()) return "mkfs.btrfs is not installed (Debian package btrfs-progs)";
  if (!makeSparse(image, imageSize)) return "cannot make the image file " + image;
  std::string output;
  if (!run({mkfs, "-q", "-f", image}, output)) return "mkfs.btrfs failed: " + output;
  // With "-o loop" mount picks a free loop device itself, and the device is released again on
  // unmount.
  if (!run({"mount", "-t", "btrfs", "-o", "loop", image, mountPoint}, output))
    return "cannot loop-mount a Btrfs image here (no loop devices or no btrfs in the kernel?): " + output;
  return {};
}

LoopMountedExt4::LoopMountedExt4(const std::string& image, const std::string& mountPoint,
                                 const std::vector<std::string>& mkfsOptions, long long imageSize)
    : ScopedMount(mountPoint), image_(image) {
  Refuse(Make(mkfsOptions, imageSize));
}

// Empty when mounted; otherwise what the machine lacks.
std::string LoopMountedExt4::Make(const std::vector<std::string>& mkfsOptions, long long imageSize) {
  if (::geteuid() != 0) return "a loop mount needs root";
  const std::string mkfs = findProgram("mkfs.ext4");
  if (mkfs.empty()) return "mkfs.ext4 is not installed (Debian package e2fsprogs)";
  if (!makeSparse(image_, imageSize)) return "cannot make the image file " + image_;
  // -F lets mkfs.ext4 work on a regular file, which is not a block device, without asking first.
  // The caller's options must come before the image, the last argument.
  std::vector<std::string> argv = {mkfs, "-q", "-F"};
  argv.insert(argv.end(), mkfsOptions.begin(), mkfsOptions.end());
  argv.push_back(image_);
  std::string output;
  if (!run(argv, output)) return "mkfs.ext4 failed: " + output;
  return MountAgain(false);
}

std::string LoopMountedExt4::Unmount() {
  // The loop device it was on, for MountAgain to keep from it.
  struct stat info {};
  // Must run before the unmount, after which the path shows the plain folder beneath. Block major
  // 7 is the loop driver, so a device number of 7:3 gives /dev/loop3.
  if (::stat(at().c_str(), &info) == 0 && major(info.st_dev) == 7)
    lastLoop_ = "/dev/loop" + std::to_string(minor(info.st_dev));
  std::string output;
  if (!run({"umount", at()}, output)) return "cannot unmount " + at() + ": " + output;
  // Makes mounted() false, so the destructor leaves the mount point alone unless MountAgain
  // succeeds. When umount fails, this is not reached and the destructor still has a mount to undo.
  Refuse("unmounted");
  return {};
}

namespace {

// The loop device losetup attached the image to; empty (output holding the reason) when none.
std::string AttachLoop(const std::string& image, std::string& output) {
  // losetup prints the device with a line end, which has to go before the name is compared with
  // lastLoop_ or given to mount.
  if (!run({"losetup", "--find", "--show", image}, output)) return {};
  std::string device = output;
  while (!device.empty() && device.back() == '\n')
    device.pop_back();
  return device;
}

void DetachLoop(const std::string& device) {
  // On a mounted device this only marks it to go once unmounted.
  std::string ignored;
  run({"losetup", "-d", device}, ignored);
}

}  // namespace

// Mounts the image again and clears the refusal only on success; a failure leaves the earlier
// refusal standing, so the object still counts as unmounted.
std::string LoopMountedExt4::MountAgain(bool otherDevice) {
  std::string output;
  if (!otherDevice) {
    if (!run({"mount", "-t", "ext4", "-o", "loop", image_, at()}, output))
      return "cannot loop-mount an ext4 image here (no loop devices?): " + output;
    Refuse({});
    return {};
  }
  // The device it was on may be the first free one again (or become free only now): where the
  // image is attached to it, it is attached once more, elsewhere, and the first let go.
  std::string device = AttachLoop(image_, output);
  if (device.empty()) return "cannot take a loop device: " + output;
  if (device == lastLoop_) {
    // The first device is still attached here, so losetup must offer another: if the image was on
    // /dev/loop3 and got it again, this may give /dev/loop4, and only then is loop3 released.
    // Releasing it first could bring loop3 back.
    const std::string other = AttachLoop(image_, output);
    DetachLoop(device);
    if (other.empty()) return "cannot take a second loop device: " + output;
    device = other;
  }
  const bool mounted = run({"mount", "-t", "ext4", device, at()}, output);
  // Done whether or not the mount worked: a failed one frees the device now, a good one keeps it
  // until the unmount. DetachLoop has its own output string, so the reason reported below is still
  // mount's.
  DetachLoop(device);
  if (!mounted) return "cannot mount the ext4 image from " + device + ": " + output;
  Refuse({});
  return {};
}

LoopMountedVfat::LoopMountedVfat(const std::string& image, const std::string& mountPoint, long long imageSize)
    : ScopedMount(mountPoint) {
  Refuse(Mount(image, mountPoint, imageSize));
}

std::string LoopMountedVfat::Mount(const std::string& image, const std::string& mountPoint,
                                   long long imageSize) {
  if (::geteuid() != 0) return "a loop mount needs root";
  const std::string mkfs = findProgram("mkfs.vfat");
  if (mkfs.empty()) return "mkfs.vfat is not installed (Debian package dosfstools)";
  if (!makeSparse(image, imageSize)) return "cannot make the image file " + image;
  std::string output;
  if (!run({mkfs, image}, output)) return "mkfs.vfat failed: " + output;
  // Only success returns here; a failed kernel mount goes on to FUSE with the image already
  // formatted.
  if (run({"mount", "-t", "vfat", "-o", "loop", image, mountPoint}, output)) return {};
  // A kernel without vfat (some virtual machines'): the same image through FUSE.
  const std::string fusefat = findProgram("fusefat");
  if (fusefat.empty())
    return "cannot loop-mount a FAT image here (no vfat in the kernel?), and fusefat is not installed: " +
           output;
  if (!run({fusefat, "-o", "rw+", image, mountPoint}, output))
    return "neither the kernel nor fusefat could mount a FAT image here: " + output;
  return {};
}

BindfsMirror::BindfsMirror(const std::string& source, const std::string& mountPoint)
    : ScopedMount(mountPoint) {
  Refuse(Mount(source, mountPoint));
}

std::string BindfsMirror::Mount(const std::string& source, const std::string& mountPoint) {
  if (::geteuid() != 0) return "a FUSE mirror made by the test needs root";
  const std::string bindfs = findProgram("bindfs");
  if (bindfs.empty()) return "bindfs is not installed (Debian package bindfs)";
  // Tested ahead of bindfs so that a machine without usable FUSE gets its own reason, with the
  // system's error text.
  if (::access("/dev/fuse", R_OK | W_OK) != 0)
    return std::string("FUSE is refused here: /dev/fuse cannot be opened (") + std::strerror(errno) + ")";
  std::string output;
  if (!run({bindfs, source, mountPoint}, output))
    return "bindfs could not mount a mirror here (FUSE refused in this container?): " + output;
  return {};
}

}  // namespace ombrell::test
