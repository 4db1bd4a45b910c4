#pragma once
// Fixed-size keys whose unsigned order is CompareText's order of the texts they stand for, so that
// a million result rows sort without a string per row.
#include <cstdint>
#include <string_view>

namespace ombrell {

using TSortKey = unsigned __int128;

// A text of at most 16 bytes without NUL bytes, ASCII letters folded. False when it does not fit.
bool TextSortKey(std::string_view text, TSortKey& key);

// A number column's text: blanks and digits, then (withSuffix) a suffix that every non-empty text
// of the column shares and whose first byte is above the digits. The empty text gives 0. False
// when the text has more than 31 characters or others than blanks and digits.
bool NumberSortKey(std::string_view digits, bool withSuffix, TSortKey& key);

}  // namespace ombrell
