#pragma once
// Reading version information in the VS_VERSIONINFO layout: nodes of wLength, wValueLength, wType,
// a zero-terminated UTF-16LE key, padding to 32 bits, the value, padding, then the child nodes.
// Every offset is checked, so a damaged or truncated block reads as "absent", never out of bounds.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ombrell {

using VersionBlob = std::span<const std::uint8_t>;

// One value found by VersionQueryValue. Length counts UTF-16 units for text values and bytes for
// binary ones; a length of 0 means the value is absent or empty.
struct VersionValue {
  VersionBlob bytes;
  std::uint16_t length = 0;
  bool text = false;
};

// Looks a sub-block up by its path: "\" is the fixed part, "\VarFileInfo\Translation" the
// translation list, "\StringFileInfo\041103A4\ProductName" a string. Keys match ignoring ASCII case.
VersionValue VersionQueryValue(VersionBlob info, std::string_view subBlock);

// A text value as UTF-8, up to its first zero unit; the empty text for a binary or absent value.
std::string VersionValueText(const VersionValue& value);

// The 32-bit little-endian word at the given index of a binary value; 0 when the value is shorter.
std::uint32_t VersionValueDword(const VersionValue& value, std::size_t index);

}  // namespace ombrell
