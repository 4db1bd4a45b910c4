#pragma once
// Texts compared as a person reads them when looking for a piece of a path: the two cases of an
// ASCII letter are alike, and so are the full-width and half-width forms of one character.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ombrell {

// UTF-8 text folded: a-z become A-Z; full-width ASCII (U+FF01..U+FF5E) becomes ASCII (its letters
// upper case) and the ideographic space a space; half-width katakana become full-width, a
// half-width voiced or semi-voiced mark that follows joining its letter where the two make one
// (ｶﾞ is ガ). Every other byte stays as it is.
std::string FoldWidthAndCase(std::string_view utf8);

// Whether folding utf8 changes more than the case of its ASCII letters.
bool HasWidthForms(std::string_view utf8);

// Looks for a folded text in other texts, comparing their ASCII letters folded. A text holding
// width forms must be folded first (FoldWidthAndCase) for them to match.
class TFoldedFinder {
 public:
  // needle: folded already.
  explicit TFoldedFinder(std::string needle);

  const std::string& Needle() const { return needle_; }
  // An empty needle is found in every text.
  bool FoundIn(std::string_view text) const;

 private:
  std::string needle_;
  std::array<uint32_t, 256> shift_{};  // how far the window moves past a text byte
};

}  // namespace ombrell
