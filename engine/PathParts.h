#pragma once
// The parts of a full path that the comparison looks at. Results point into the given path.
#include <string_view>

namespace ombrell {

// The text after the last delimiter; the whole path when it has none.
std::string_view FileNameOf(std::string_view path);

// From the last "." to the end, the "." included, when no delimiter follows it; else empty.
// ":" is an ordinary file-name character here, so it does not end an extension.
std::string_view ExtensionOf(std::string_view path);

}  // namespace ombrell
