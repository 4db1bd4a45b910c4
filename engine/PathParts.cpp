#include "engine/PathParts.h"

#include "platform/core/Paths.h"

namespace ombrell {

// "/" and "." are never part of a multi-byte character in UTF-8 or code page 932, so plain byte
// searches find whole characters only.
std::string_view FileNameOf(std::string_view path) {
  const std::size_t delimiter = path.rfind(kPathDelimiterChar);
  return delimiter == std::string_view::npos ? path : path.substr(delimiter + 1);
}

std::string_view ExtensionOf(std::string_view path) {
  // One scan from the end: a delimiter met before any "." means the last part has none.
  for (std::size_t at = path.size(); at-- > 0;) {
    if (path[at] == kPathDelimiterChar) return {};
    if (path[at] == '.') return path.substr(at);
  }
  return {};
}

}  // namespace ombrell
