#pragma once
// Readable code page names in test output.
#include <ostream>

#include "text/CodePage.h"

namespace ombrell {

inline const char* codePageName(CodePage cp) {
  return cp == CodePage::Utf8() ? "utf8" : "cp932";
}
inline void PrintTo(CodePage cp, std::ostream* os) {
  *os << codePageName(cp);
}

}  // namespace ombrell
