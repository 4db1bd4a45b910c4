// The stream that hands the clipboard's formats to the keeper program: a stream that decodes is
// encoded back to itself, and formats encoded decode to the same formats.
// Input: taken as a stream, and as the data of two formats.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/ClipboardStream.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto formats = ombrell::DecodeClipboardFormats(input)) {
    for (const ombrell::ClipboardFormat& format : *formats)
      FUZZ_CHECK(ombrell::IsClipboardFormatName(format.name));
    FUZZ_CHECK(ombrell::EncodeClipboardFormats(*formats) == input);
  }
  const std::size_t half = size / 2;
  const std::vector<ombrell::ClipboardFormat> formats = {
      {"text/uri-list", std::string(input.substr(0, half))}, {"text/plain", std::string(input.substr(half))}};
  FUZZ_CHECK(ombrell::DecodeClipboardFormats(ombrell::EncodeClipboardFormats(formats)) == formats);
  return 0;
}
