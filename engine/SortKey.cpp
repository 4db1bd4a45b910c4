#include "engine/SortKey.h"

namespace ombrell {
namespace {

constexpr int kKeyBytes = 16;
constexpr int kKeyNibbles = 32;

}  // namespace

bool TextSortKey(std::string_view text, TSortKey& key) {
  if (text.size() > kKeyBytes) return false;
  key = 0;
  for (int i = 0; i < kKeyBytes; ++i) {
    unsigned byte = 0;
    if (i < static_cast<int>(text.size())) {
      byte = static_cast<unsigned char>(text[i]);
      if (byte == 0) return false;  // zero is the filler that puts a prefix first
      if (byte >= 'a' && byte <= 'z') byte -= 'a' - 'A';
    }
    key = (key << 8) | byte;
  }
  return true;
}

bool NumberSortKey(std::string_view digits, bool withSuffix, TSortKey& key) {
  key = 0;
  if (digits.empty()) return true;
  if (static_cast<int>(digits.size()) >= kKeyNibbles) return false;
  // One nibble per character: blank 1, digits 2-11, then the end: 0 sorts a prefix first, 15
  // stands for a suffix byte above every digit, which sorts a prefix last.
  int used = 0;
  for (char c : digits) {
    unsigned nibble = 0;
    if (c == ' ') {
      nibble = 1;
    } else if (c >= '0' && c <= '9') {
      nibble = static_cast<unsigned>(c - '0') + 2;
    } else {
      return false;
    }
    key = (key << 4) | nibble;
    ++used;
  }
  key = (key << 4) | (withSuffix ? 15u : 0u);
  ++used;
  key <<= 4 * (kKeyNibbles - used);
  return true;
}

}  // namespace ombrell
