#pragma once
// The matching modes of a search run and the result column each one sorts by: the seven that
// compare names, sizes, bytes, times and extensions, and the one that compares pictures.
#include <cstdint>
#include <string_view>

namespace ombrell {

enum TSearchMode : uint8_t {
  smNameMatch,     // same file name
  smSizeMatch,     // same size
  smContentMatch,  // same first N + 1 bytes
  smDateMatch,     // same creation time
  smNameGiven,     // path contains the given fragment
  smExtMatch,      // same extension
  smDateGiven,     // created on the given day
  smSimilarImage   // pictures that look alike (resized, re-encoded, lightly edited)
};

// The result column a finished run sorts by: 0 path, 1 name no., 2 size, 3 content no., 4 date, 5 ext,
// 6 similar-picture no.
constexpr int32_t SortColumnOf(TSearchMode mode) {
  constexpr int32_t columns[] = {1, 2, 3, 4, 0, 5, 4, 6};
  return columns[mode];
}

// The mode's name on ombrell-scan's command line and in exported results.
constexpr std::string_view ModeName(TSearchMode mode) {
  constexpr std::string_view names[] = {"name",       "size", "content",    "date",
                                        "name-given", "ext",  "date-given", "similar-image"};
  return names[mode];
}

// The leading blocks the content mode compares: 64 to 65536 bytes, each a power of two.
constexpr int32_t kDefaultBlockSize = 1024;
constexpr bool IsBlockSizeChoice(int64_t size) {
  return size >= 64 && size <= 65536 && (size & (size - 1)) == 0;
}

}  // namespace ombrell
