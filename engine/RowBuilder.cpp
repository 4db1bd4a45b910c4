/*
 * Tests a file's record for marks and builds its result row from it. Building the row writes the
 * extra columns into the same fields the test reads, so the test has to come first: afterwards a
 * file with nothing but its size filled in would count as marked.
 */
#include "engine/RowBuilder.h"

#include "engine/PathParts.h"

namespace ombrell {

bool IsMarked(const tSearchFiles& r) {
  return r.NameNo != 0 || r.FileSize != 0 || r.DataNo != 0 || r.FileDate || r.FileExt;
}

TResultRow ResultRowOf(const FileData& file, tSearchFiles& r, const TExtraColumns& extra,
                       const TPictureOfRow& picture) {
  if (extra.Size) r.FileSize = file.Size();
  if (extra.Date) r.FileDate = true;
  if (extra.Ext) r.FileExt = !ExtensionOf(file.FilePath).empty();
  TResultRow row;
  row.FilePath = file.FilePath;
  row.NameNo = r.NameNo;
  row.FileSize = r.FileSize;
  row.DataNo = r.DataNo;
  row.HasFileDate = r.FileDate;
  row.FileDate = file.CreationTime;
  row.ExtLength = r.FileExt ? static_cast<uint32_t>(ExtensionOf(file.FilePath).size()) : 0;
  row.Identity = file.Identity;
  row.Root = file.Root;
  // Group 0 stands for no group, and the row then keeps its default SimilarNo and Distance.
  if (picture.match.Group != 0) {
    row.SimilarNo = static_cast<int32_t>(picture.match.Group);
    row.Distance = picture.match.Distance;
  }
  row.PixelWidth = picture.width;
  row.PixelHeight = picture.height;
  return row;
}

}  // namespace ombrell
