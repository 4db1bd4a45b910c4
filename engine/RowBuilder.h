#pragma once
// The row phase's handling of one file: whether the comparison marked it, and its result row.
#include "engine/FileTables.h"
#include "engine/ImageDigest.h"
#include "engine/ResultRows.h"
#include "engine/SimilarImages.h"

namespace ombrell {

// The extra columns, each applied only where its check box is enabled and checked.
struct TExtraColumns {
  bool Size = false;
  bool Date = false;
  bool Ext = false;
};

// Whether the comparison gave the file any mark.
bool IsMarked(const tSearchFiles& r);

// A picture of the similar-picture mode: its group and its size in pixels.
struct TPictureOfRow {
  TImageMatch match;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Fills the extra columns into r, then makes the row; the row points into file's path.
TResultRow ResultRowOf(const FileData& file, tSearchFiles& r, const TExtraColumns& extra,
                       const TPictureOfRow& picture = {});

}  // namespace ombrell
