#pragma once
// The clipboard's formats as one byte stream, for handing them to the keeper program through a
// pipe: a header line, then for each format its name, a line break, its size in decimal, a line
// break and its bytes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrell {

struct ClipboardFormat {
  std::string name;  // a MIME type: 1 to 255 printable ASCII bytes, no space
  std::string data;
  friend bool operator==(const ClipboardFormat&, const ClipboardFormat&) = default;
};

// The stream of the formats; names that are not valid MIME type names are left out.
std::string EncodeClipboardFormats(const std::vector<ClipboardFormat>& formats);

// The formats of a whole stream; nullopt when it is not one (wrong header, a bad name or size,
// or cut short).
std::optional<std::vector<ClipboardFormat>> DecodeClipboardFormats(std::string_view stream);

// Whether name can stand as a format's name in the stream.
bool IsClipboardFormatName(std::string_view name);

}  // namespace ombrell
