#pragma once
// The system's own wildcard matching of entry names: "*" any run of bytes, "?" exactly one,
// every other byte itself (case-sensitive here). "*.*" matches every name.
#include <string_view>

namespace ombrell {

bool HasWildcard(std::string_view pattern);
bool MatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace ombrell
