// The name masks of the folder walk ("*.txt", "a?c.*").
// Input: the name, a NUL, the mask.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "components/core/FindFile.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

std::string caseFlipped(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The name before its last ".".
bool hasBase(std::string_view name) {
  const std::size_t dot = name.find_last_of('.');
  return dot != 0 && !name.empty();
}

// The name itself as a mask, with every byte but "." that the pattern picks turned into "?".
std::string questionMarked(const std::string& name, std::string_view pattern) {
  std::string mask = name;
  for (std::size_t i = 0; i < mask.size() && i < pattern.size(); ++i)
    if (mask[i] != '.' && (pattern[i] & 1)) mask[i] = '?';
  return mask;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string name(input.substr(0, nul));
  const std::string mask(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));

  const bool matches = ombrell::MatchesMask(name, mask);
  FUZZ_CHECK(matches == ombrell::MatchesMask(caseFlipped(name), mask));  // ASCII case does not count
  FUZZ_CHECK(matches == ombrell::MatchesMask(name, caseFlipped(mask)));
  FUZZ_CHECK(ombrell::MatchesMask(name, "*") == hasBase(name));
  FUZZ_CHECK(ombrell::MatchesMask(name, "*.*") == hasBase(name));
  if (name.find_first_of("*?") == std::string::npos) {
    FUZZ_CHECK(ombrell::MatchesMask(name, name) == hasBase(name));
    FUZZ_CHECK(ombrell::MatchesMask(name, questionMarked(name, mask)) == hasBase(name));
  }
  return 0;
}
