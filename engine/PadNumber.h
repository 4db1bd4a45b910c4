#pragma once
#include <cstdint>
#include <string>

namespace ombrell {

// The decimal text of Number, filled on the left with "0" (Zeros) or " " to as many characters as
// the decimal text of Reference has; never cut.
std::string PadNumber(int64_t Number, int64_t Reference, bool Zeros);

}  // namespace ombrell
