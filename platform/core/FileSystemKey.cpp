/*
 * Turns a file system's identity, or failing that its device number, into a text key, and checks
 * and compares such keys. KeyOf asks FileSystemAt and picks the form. FileSystemKeyAt and the
 * caching At both build on it, and fall back to the device key when it finds nothing.
 */
#include "platform/core/FileSystemKey.h"

#include <charconv>
#include <optional>

#include "platform/core/FileSystemIdentity.h"

namespace ombrell {
namespace {

constexpr char kOwnMark = 'f';
constexpr char kDeviceMark = 'd';
constexpr std::string_view kHexDigits = "0123456789abcdef";

bool IsHex(std::string_view digits) {
  return !digits.empty() && digits.size() % 2 == 0 &&
         digits.find_first_not_of(kHexDigits) == std::string_view::npos;
}

std::optional<uint32_t> DeviceOf(std::string_view key) {
  if (key.size() < 2 || key.front() != kDeviceMark) return std::nullopt;
  uint32_t device = 0;
  const char* end = key.data() + key.size();
  const auto [at, error] = std::from_chars(key.data() + 1, end, device);
  // Each number has one spelling: "d0" passes, while "d07", "d7x" and a value beyond 32 bits are
  // refused.
  if (error != std::errc() || at != end || (key.size() > 2 && key[1] == '0')) return std::nullopt;
  return device;
}

std::string OwnKey(std::string_view identity) {
  std::string key(1, kOwnMark);
  for (const char c : identity) {
    const auto byte = static_cast<unsigned char>(c);
    // High half first, so the byte 0xEF becomes "ef".
    key.push_back(kHexDigits[byte >> 4]);
    key.push_back(kHexDigits[byte & 0xF]);
  }
  return key;
}

// Nothing where the entry is no longer on device.
std::optional<std::string> KeyOf(const std::string& path, uint32_t device) {
  const std::optional<FileSystemFacts> facts = FileSystemAt(path, device);
  if (!facts) return std::nullopt;
  return facts->key.empty() ? DeviceFileSystemKey(device) : OwnKey(facts->key);
}

}  // namespace

std::string DeviceFileSystemKey(uint32_t device) {
  return kDeviceMark + std::to_string(device);
}

bool IsFileSystemKey(std::string_view text) {
  if (DeviceOf(text)) return true;
  return !text.empty() && text.front() == kOwnMark && IsHex(text.substr(1));
}

std::string FileSystemKeyAt(const std::string& path, uint32_t device) {
  return KeyOf(path, device).value_or(DeviceFileSystemKey(device));
}

bool SameFileSystem(std::string_view recorded, uint32_t device, std::string_view now) {
  // A recorded "d2049" matches device 2049 by number, even when now is an "f" key.
  if (const std::optional<uint32_t> recordedDevice = DeviceOf(recorded)) return *recordedDevice == device;
  return recorded == now;
}

const std::string& FileSystemKeys::At(std::string_view path, uint32_t device) {
  if (const auto known = known_.find(device); known != known_.end()) return known->second;
  std::optional<std::string> key = KeyOf(std::string(path), device);
  if (!key) {
    // Kept out of known_, so a later path on this device can still find the real key; the next
    // such miss overwrites the string returned here.
    passing_ = DeviceFileSystemKey(device);
    return passing_;
  }
  return known_.emplace(device, std::move(*key)).first->second;
}

}  // namespace ombrell
