// The display decoding of raw names: a name in UTF-8 is shown exactly, and no name is shown as
// nothing.
// Input: the name's bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "platform/core/DisplayText.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF), checked byte by
// byte rather than by the decoder under test.
bool isUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b < 0x80) {
      length = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char c = byte(i + k);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const QString shown = ombrell::DisplayText(name);
  FUZZ_CHECK(name.empty() || !shown.isEmpty());
  if (isUtf8(name))
    FUZZ_CHECK(shown.toUtf8() == QByteArray(name.data(), static_cast<qsizetype>(name.size())));
  return 0;
}
