#pragma once
// Character-aware counting, cutting and searching of byte strings. Positions and counts are
// 1-based characters; a multi-byte character counts as one and is never split.
#include <cstdint>
#include <string>
#include <string_view>

#include "text/CodePage.h"

namespace ombrell {

// Number of characters of s.
int32_t VBLen(std::string_view s, CodePage cp = CodePage::Active());
// s from its start-th character to its end.
std::string VBMidRest(std::string_view s, int32_t start, CodePage cp = CodePage::Active());
// At most count characters of s beginning with its start-th character.
std::string VBMid(std::string_view s, int32_t start, int32_t count, CodePage cp = CodePage::Active());
// Character position of the first occurrence of sub in s that begins and ends on character
// boundaries, 0 when there is none. An empty sub is found at 1 in any non-empty s.
int32_t VBInStr(std::string_view s, std::string_view sub, CodePage cp = CodePage::Active());

}  // namespace ombrell
