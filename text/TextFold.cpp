/*
 * Folds UTF-8 text so that full-width, half-width and ASCII-case variants become the same bytes,
 * then searches such bytes. FoldWidthAndCase decodes width forms with FormAt, maps them by offset
 * or table, and copies other bytes with ASCII letters raised. TFoldedFinder raises ASCII case
 * itself while reading, so a text needs folding first only when HasWidthForms says so; the needle
 * must already be folded.
 */
#include "text/TextFold.h"

#include <algorithm>

namespace ombrell {
namespace {

constexpr char32_t kFullWidthFirst = 0xFF01;  // ！
constexpr char32_t kFullWidthLast = 0xFF5E;   // ～
// Distance from a full-width character to its ASCII twin: 0xFF21 - 0xFEE0 = 0x41, "A".
constexpr char32_t kFullWidthOffset = 0xFEE0;
constexpr char32_t kHalfKanaFirst = 0xFF61;   // ｡
constexpr char32_t kHalfKanaLast = 0xFF9F;    // ﾟ
constexpr char32_t kHalfVoiced = 0xFF9E;      // ﾞ
constexpr char32_t kHalfSemiVoiced = 0xFF9F;  // ﾟ

// U+FF61..U+FF9F as their full-width forms.
constexpr char16_t kFullKana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};
// FoldWidthAndCase indexes the table by form - kHalfKanaFirst without a further check, so it must
// hold all 63 entries.
static_assert(std::size(kFullKana) == kHalfKanaLast - kHalfKanaFirst + 1);

constexpr unsigned char UpperAscii(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// The letter with the voiced mark, or 0 where there is none.
char32_t Voiced(char32_t kana) {
  // Up to 0x30C1 plain letters have odd codes with the voiced one next; the small ッ at 0x30C3
  // shifts the parity, so the last three are listed singly.
  if ((kana >= 0x30AB && kana <= 0x30C2 && kana % 2 == 1) || kana == 0x30C4 || kana == 0x30C6 ||
      kana == 0x30C8)
    return kana + 1;
  // This row runs in threes: plain, voiced, semi-voiced, as in ハ 0x30CF, バ 0x30D0, パ 0x30D1.
  if (kana >= 0x30CF && kana <= 0x30DB && (kana - 0x30CF) % 3 == 0) return kana + 1;
  switch (kana) {
    case 0x30A6:  // ウ
      return 0x30F4;
    case 0x30EF:  // ワ
      return 0x30F7;
    case 0x30F2:  // ヲ
      return 0x30FA;
    default:
      return 0;
  }
}

// The letter with the semi-voiced mark (ハ行 only), or 0.
char32_t SemiVoiced(char32_t kana) {
  return kana >= 0x30CF && kana <= 0x30DB && (kana - 0x30CF) % 3 == 0 ? kana + 2 : 0;
}

void AppendUtf8(std::string& out, char32_t c) {
  // Every character folded to lies in the three-byte range.
  out.push_back(static_cast<char>(0xE0 | (c >> 12)));
  out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

// The character of the halfwidth and fullwidth forms block (U+FF00..U+FFBF) that starts at pos,
// or 0 where none does.
char32_t FormAt(std::string_view s, std::size_t pos) {
  if (pos + 2 >= s.size() || static_cast<unsigned char>(s[pos]) != 0xEF) return 0;
  const auto second = static_cast<unsigned char>(s[pos + 1]);
  const auto third = static_cast<unsigned char>(s[pos + 2]);
  if (second < 0xBC || second > 0xBE || (third & 0xC0) != 0x80) return 0;
  // EF BD B1 gives 0xFF00 + 0x40 + 0x31 = 0xFF71, the half-width ｱ.
  return 0xFF00 + ((second - 0xBC) << 6) + (third & 0x3F);
}

bool IdeographicSpaceAt(std::string_view s, std::size_t pos) {
  return pos + 2 < s.size() && s.compare(pos, 3, "\xE3\x80\x80") == 0;
}

// The block also holds characters that are not folded; the 0 from FormAt falls outside both ranges
// too.
bool IsWidthForm(char32_t c) {
  return (c >= kFullWidthFirst && c <= kFullWidthLast) || (c >= kHalfKanaFirst && c <= kHalfKanaLast);
}

}  // namespace

std::string FoldWidthAndCase(std::string_view utf8) {
  std::string out;
  // Enough for the whole result, since no step writes more bytes than it reads.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t form = FormAt(utf8, i);
    if (form >= kFullWidthFirst && form <= kFullWidthLast) {
      out.push_back(static_cast<char>(UpperAscii(static_cast<unsigned char>(form - kFullWidthOffset))));
      i += 3;
    } else if (form >= kHalfKanaFirst && form <= kHalfKanaLast) {
      char32_t kana = kFullKana[form - kHalfKanaFirst];
      i += 3;
      // At the end of the text FormAt returns 0, so a last letter simply has no mark.
      const char32_t mark = FormAt(utf8, i);
      const char32_t joined = mark == kHalfVoiced       ? Voiced(kana)
                              : mark == kHalfSemiVoiced ? SemiVoiced(kana)
                                                        : 0;
      // ｶ followed by ﾞ becomes the single ガ, six bytes read and three written. A mark that does
      // not join is not consumed: the next round folds it through the table as a character of its
      // own.
      if (joined != 0) {
        kana = joined;
        i += 3;
      }
      AppendUtf8(out, kana);
    } else if (IdeographicSpaceAt(utf8, i)) {
      out.push_back(' ');
      i += 3;
    } else {
      // Bytes from 0x80 up are unchanged here, so other characters and malformed bytes pass
      // through one byte at a time.
      out.push_back(static_cast<char>(UpperAscii(static_cast<unsigned char>(utf8[i]))));
      ++i;
    }
  }
  return out;
}

bool HasWidthForms(std::string_view utf8) {
  // Only E3 and EF can start something that folds by width, so the scan jumps between them.
  // Lower-case ASCII alone does not count.
  for (std::size_t i = utf8.find_first_of("\xE3\xEF"); i != std::string_view::npos;
       i = utf8.find_first_of("\xE3\xEF", i + 1)) {
    if (IsWidthForm(FormAt(utf8, i)) || IdeographicSpaceAt(utf8, i)) return true;
  }
  return false;
}

// Horspool's search, every text byte read through the ASCII fold: the window moves by how far
// the byte under its last place is from the needle's end.
TFoldedFinder::TFoldedFinder(std::string needle) : needle_(std::move(needle)) {
  const std::size_t m = needle_.size();
  std::array<uint32_t, 256> byFolded;
  byFolded.fill(static_cast<uint32_t>(m));
  // The last byte is left out, so no shift is 0 for a non-empty needle. A repeated byte keeps its
  // rightmost place, the smallest shift: "ABD" gives A 2, B 1 and the rest 3.
  for (std::size_t i = 0; i + 1 < m; ++i)
    byFolded[static_cast<unsigned char>(needle_[i])] = static_cast<uint32_t>(m - 1 - i);
  for (unsigned byte = 0; byte < 256; ++byte)
    shift_[byte] = byFolded[UpperAscii(static_cast<unsigned char>(byte))];
}

bool TFoldedFinder::FoundIn(std::string_view text) const {
  const std::size_t m = needle_.size();
  // Must come before needle[m - 1], and an empty needle's shifts are all 0.
  if (m == 0) return true;
  if (text.size() < m) return false;
  const auto* needle = reinterpret_cast<const unsigned char*>(needle_.data());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char last = needle[m - 1];
  // The step also runs after continue. For "ABD" in "abcabd" the first window ends on c, moves by
  // 3 and matches at 3.
  for (std::size_t at = 0; at + m <= text.size(); at += shift_[bytes[at + m - 1]]) {
    if (UpperAscii(bytes[at + m - 1]) != last) continue;
    std::size_t j = 0;
    while (j + 1 < m && UpperAscii(bytes[at + j]) == needle[j])
      ++j;
    if (j + 1 == m) return true;
  }
  return false;
}

}  // namespace ombrell
