#pragma once
#include <string_view>

namespace ombrell {

// Byte-wise comparison with only the ASCII letters a-z folded to A-Z (bytes unsigned): below 0,
// 0 or above 0; a text sorts before every longer text that begins with it.
int CompareText(std::string_view a, std::string_view b);

}  // namespace ombrell
