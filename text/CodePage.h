#pragma once
// What a character is in a byte string: UTF-8 (the active code page here) or code page 932.
#include <cstddef>
#include <string_view>

namespace ombrell {

class CodePage {
 public:
  enum class Kind { Utf8, Cp932 };

  static constexpr std::size_t npos = std::string_view::npos;

  constexpr explicit CodePage(Kind kind) : kind_(kind) {}
  static constexpr CodePage Utf8() { return CodePage(Kind::Utf8); }
  static constexpr CodePage Cp932() { return CodePage(Kind::Cp932); }
  // The code page of file names and texts on this system (UTF-8 on Linux).
  static CodePage Active();

  constexpr Kind kind() const { return kind_; }

  // Code page 932: 0x81-0x9F and 0xE0-0xFC. UTF-8 has no lead bytes in this sense.
  bool IsLeadByte(unsigned char byte) const;

  // Number of bytes of the character that starts at s[pos] (pos < s.size()); never
  // reaches past the end of s. A lead byte at the end, or a byte of a malformed
  // UTF-8 sequence, is a character of one byte.
  std::size_t CharLength(std::string_view s, std::size_t pos) const;

  // Number of characters of s.
  std::size_t CharCount(std::string_view s) const;

  // Byte offset reached by stepping over at most `chars` characters from the character
  // boundary `pos`; s.size() when the string ends first.
  std::size_t Advance(std::string_view s, std::size_t pos, std::size_t chars) const;

  // Byte offset of the first occurrence of sub at or after the character boundary `from`
  // that begins and ends on character boundaries of s; npos when there is none. An empty
  // sub is found at `from` (when from <= s.size()).
  std::size_t Find(std::string_view s, std::string_view sub, std::size_t from = 0) const;

  // Byte offset of the last occurrence of sub in s that begins and ends on character
  // boundaries; npos when there is none. An empty sub is found at s.size().
  std::size_t FindLast(std::string_view s, std::string_view sub) const;

  friend constexpr bool operator==(CodePage a, CodePage b) { return a.kind_ == b.kind_; }

 private:
  std::size_t Utf8Length(std::string_view s, std::size_t pos) const;
  bool IsUtf8Boundary(std::string_view s, std::size_t pos) const;
  std::size_t FindUtf8(std::string_view s, std::string_view sub, std::size_t from) const;
  std::size_t FindByWalk(std::string_view s, std::string_view sub, std::size_t from) const;

  Kind kind_;
};

}  // namespace ombrell
