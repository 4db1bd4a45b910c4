/*
 * Writes clipboard formats into one byte string and reads them back. Sizes precede the data, so
 * the data may hold line breaks or zero bytes without escaping. Decoding eats the stream from the
 * front and gives up on the first malformed part, returning no partial list; a header alone is a
 * valid, empty list.
 */
#include "platform/core/ClipboardStream.h"

#include <charconv>

namespace ombrell {

namespace {

constexpr std::string_view kHeader = "ombrell-clipboard 1\n";
constexpr std::size_t kLongestName = 255;
// The largest 64-bit number has 20 decimal digits.
constexpr std::size_t kLongestSizeText = 20;

// The text before the next line break, which is taken off the stream; nullopt when there is none
// within limit bytes.
std::optional<std::string_view> TakeLine(std::string_view& stream, std::size_t limit) {
  // One byte more than limit is searched, so a line of exactly limit bytes still finds its break.
  const std::size_t end = stream.substr(0, limit + 1).find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = stream.substr(0, end);
  stream.remove_prefix(end + 1);
  return line;
}

std::optional<std::size_t> ParseSize(std::string_view text) {
  // Each size has one spelling: "0" passes, "007" does not.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::size_t size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return size;
}

}  // namespace

bool IsClipboardFormatName(std::string_view name) {
  if (name.empty() || name.size() > kLongestName) return false;
  for (const char c : name)
    if (c <= ' ' || c > '~') return false;
  return true;
}

std::string EncodeClipboardFormats(const std::vector<ClipboardFormat>& formats) {
  std::string stream(kHeader);
  for (const ClipboardFormat& format : formats) {
    if (!IsClipboardFormatName(format.name)) continue;
    stream += format.name;
    stream += '\n';
    stream += std::to_string(format.data.size());
    stream += '\n';
    stream += format.data;
  }
  return stream;
}

std::optional<std::vector<ClipboardFormat>> DecodeClipboardFormats(std::string_view stream) {
  if (!stream.starts_with(kHeader)) return std::nullopt;
  stream.remove_prefix(kHeader.size());
  std::vector<ClipboardFormat> formats;
  while (!stream.empty()) {
    const std::optional<std::string_view> name = TakeLine(stream, kLongestName);
    if (!name || !IsClipboardFormatName(*name)) return std::nullopt;
    const std::optional<std::string_view> sizeText = TakeLine(stream, kLongestSizeText);
    const std::optional<std::size_t> size = sizeText ? ParseSize(*sizeText) : std::nullopt;
    // Both lines are already off the stream here, so its size is what remains for the data:
    // "text/plain\n5\nhi" fails because 5 > 2. This check also keeps remove_prefix below within
    // bounds.
    if (!size || *size > stream.size()) return std::nullopt;
    formats.push_back({std::string(*name), std::string(stream.substr(0, *size))});
    stream.remove_prefix(*size);
  }
  return formats;
}

}  // namespace ombrell
