#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "text/CodePage.h"

namespace ombrell {

// One of four parts of s around the first (selector 1) or last (any other selector) occurrence
// of delimiter: mode 0 before it, 1 before it with it, 2 after it, 3 it with what follows.
std::string StringCut(std::string_view s, std::string_view delimiter, uint8_t mode, uint8_t selector,
                      CodePage cp = CodePage::Active());

}  // namespace ombrell
