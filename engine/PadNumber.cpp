/*
 * Brings a number's text to a reference's width: 7 against 120 becomes "007" or "  7".
 */
#include "engine/PadNumber.h"

namespace ombrell {

std::string PadNumber(int64_t Number, int64_t Reference, bool Zeros) {
  std::string text = std::to_string(Number);
  const std::size_t width = std::to_string(Reference).size();
  if (width > text.size()) text.insert(0, width - text.size(), Zeros ? '0' : ' ');
  return text;
}

}  // namespace ombrell
