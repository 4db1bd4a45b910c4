#pragma once
// The file system of a file or folder recorded for a later run (a protected folder, a group on
// the ignore list, a saved result list), by a key that outlasts the mount: the file system's own
// identity where it has one (FileSystemAt: its UUID or the f_fsid made of it), which it keeps when
// the kernel gives it another device number at the next mount (a USB disk plugged in again, a
// loop image mounted again, LVM, a Btrfs subvolume); else its device number, which holds only
// while it stays mounted. Within one run device numbers tell the file systems apart; the key is
// for what is kept from one run to the next.
//
// As text: "f" and the identity's bytes in hexadecimal, or "d" and the device number in decimal.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/core/FileIdentity.h"

namespace ombrell {

// The key that a device number alone gives (what records of earlier versions kept).
std::string DeviceFileSystemKey(uint32_t device);
// Whether text is a key of either kind.
bool IsFileSystemKey(std::string_view text);

// The key of the file system of the entry at path (a final symbolic link not followed), which is
// on device: its own identity, or the device's key where it has none, or the entry is no longer on
// that device.
std::string FileSystemKeyAt(const std::string& path, uint32_t device);

// Whether the key recorded stands for the file system that is on device now, whose key is now: the
// same key, or, for a recorded device key, the same device.
bool SameFileSystem(std::string_view recorded, uint32_t device, std::string_view now);

// Whether a file recorded earlier, with the key of its file system, is the file that has the
// identity now: the same in every field but the device number, on the same file system.
// fileSystemNow gives the key of the file system on now.device (asked only when the rest agrees).
template <class KeyNow>
bool SameRecordedFile(const FileIdentity& recorded, std::string_view recordedFileSystem,
                      const FileIdentity& now, KeyNow fileSystemNow) {
  FileIdentity moved = recorded;
  moved.device = now.device;
  return moved == now && SameFileSystem(recordedFileSystem, now.device, fileSystemNow());
}

// The keys of the devices met, each looked up once for as long as it lives (the device numbers
// of one run).
class FileSystemKeys {
 public:
  const std::string& At(std::string_view path, uint32_t device);

 private:
  std::unordered_map<uint32_t, std::string> known_;
  std::string passing_;  // a key found for an entry no longer on its device: not kept
};

}  // namespace ombrell
