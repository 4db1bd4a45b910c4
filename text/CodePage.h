#pragma once
// What a character is in a byte string: UTF-8 (the active code page here) or code page 932.
#include <cstddef>
#include <string_view>

namespace ombrell {

class CodePage {
public:
  enum class Kind { Utf8, Cp932 };

  constexpr explicit CodePage(Kind kind) : kind_(kind) {}
  static constexpr CodePage utf8() { return CodePage(Kind::Utf8); }
  static constexpr CodePage cp932() { return CodePage(Kind::Cp932); }
  // The code page of file names and texts on this system (UTF-8 on Linux).
  static CodePage active();

  constexpr Kind kind() const { return kind_; }

  // Code page 932: 0x81-0x9F and 0xE0-0xFC. UTF-8 has no lead bytes in this sense.
  bool isLeadByte(unsigned char byte) const;

  // Number of bytes of the character that starts at s[pos] (pos < s.size()); never
  // reaches past the end of s. A lead byte at the end, or a byte of a malformed
  // UTF-8 sequence, is a character of one byte.
  std::size_t charLength(std::string_view s, std::size_t pos) const;

  friend constexpr bool operator==(CodePage a, CodePage b) { return a.kind_ == b.kind_; }

private:
  Kind kind_;
};

}  // namespace ombrell
