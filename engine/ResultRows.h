#pragma once
// The result list's rows: caption (the path's raw bytes) and five sub-items whose texts are derived
// on demand from a compact record, so a million rows stay small and sort quickly. Rows of the
// similar-picture mode have three more: the picture's group, its distance to the group's first
// picture and its size in pixels.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/CheckedTotals.h"
#include "engine/FolderSet.h"
#include "engine/SearchMode.h"
#include "platform/core/DateTime.h"
#include "platform/core/FileIdentity.h"

namespace ombrell {

// One row as the run hands it over; a field that is 0 / false leaves its sub-item empty.
struct TResultRow {
  std::string_view FilePath;  // caption; copied by Add
  int32_t NameNo = 0;         // sub-item 0, zero-padded to the width of NameCount
  int64_t FileSize = 0;       // sub-item 1, blank-padded to the width of SizeMax, then "バイト"
  int32_t DataNo = 0;         // sub-item 2, zero-padded to the width of DataCount
  bool HasFileDate = false;   // sub-item 3: the date text of FileDate
  TDateTime FileDate = 0;
  uint32_t ExtLength = 0;  // sub-item 4: the last ExtLength bytes of FilePath (the extension)
  // The file as the run looked it up. Its size is the one FileSize shows where that is set.
  FileIdentity Identity{};
  // The folder of the target list the file came from: k for the rows' Roots()[k - 1], 0 for a
  // file given by its own name.
  uint32_t Root = 0;
  // Sub-item 5: the similar-picture group, zero-padded to the width of SimilarCount; sub-items 6
  // and 7 are set with it: the distance to the group's first picture, and the size in pixels.
  int32_t SimilarNo = 0;
  uint8_t Distance = 0;
  uint32_t PixelWidth = 0;
  uint32_t PixelHeight = 0;
};

class TResultRows {
 public:
  static constexpr int32_t kColumnCount = 6;  // caption + five sub-items
  // With the three of the similar-picture mode.
  static constexpr int32_t kImageColumnCount = 9;
  static constexpr int32_t kSimilarColumn = 6;
  static constexpr int32_t kDistanceColumn = 7;
  static constexpr int32_t kPixelsColumn = 8;
  // The columns of the rows of a run in this mode.
  static constexpr int32_t ColumnCountOf(TSearchMode mode) {
    return mode == smSimilarImage ? kImageColumnCount : kColumnCount;
  }
  int32_t ColumnCount() const { return ColumnCountOf(RunMode); }

  virtual ~TResultRows() = default;

  // The column the next Sort orders by (0 = caption, k = sub-item k - 1).
  int32_t SortColumn = 0;
  // The mode of the run that made the rows: it decides which rows form a group. Clear resets it
  // to a mode without groups.
  TSearchMode RunMode = smNameGiven;
  // The content mode's comparison in the run that made the rows: whole files, or the first
  // RunBlockSize + 1 bytes. Clear resets it to whole files.
  bool RunWholeFile = true;
  int32_t RunBlockSize = 0;

  // Removes every row and the roots, and resets the width references to 1. The protected folders
  // stay.
  virtual void Clear();
  // The folders the rows came from (see TResultRow::Root), for the rows added after.
  void SetRoots(std::vector<std::string> roots) { roots_ = std::move(roots); }
  const std::vector<std::string>& Roots() const { return roots_; }
  // The width references of the number columns (the run values as the comparison left them).
  virtual void SetReferences(int32_t nameCount, int64_t sizeMax, int32_t dataCount, int32_t similarCount = 1);
  // Appends an unchecked row.
  virtual void Add(const TResultRow& row);
  // Stable ascending sort by SortColumn with CompareText (ASCII-only case folding).
  virtual void Sort();
  // The same sort; returns where each row came from (row i now holds the row that was at
  // order[i]), or nothing when no row moved, so a view can keep its selection with the rows.
  std::vector<uint32_t> SortAndTellOrder();
  // The run has finished filling or sorting; a view repaints here.
  virtual void Repaint() {}
  // Removes the rows for which remove(row index) is true, keeping the order of the others.
  virtual void RemoveIf(const std::function<bool(std::size_t row)>& remove);

  // Room for `rows` more rows whose captions take `pathBytes` in all (avoids growth by doubling).
  void Reserve(std::size_t rows, std::size_t pathBytes);

  std::size_t Count() const { return records_.size(); }
  // Changes whenever rows are added, removed or reordered (not when check marks change).
  uint64_t Generation() const { return generation_; }
  // The column of the latest sort while no row was added since; -1 otherwise.
  int32_t SortedColumn() const { return sortedColumn_; }
  std::string_view Caption(std::size_t row) const;
  // The text of sub-item 0..7 of a row, empty when its field is not set.
  std::string SubItem(std::size_t row, int32_t subItem) const;
  // The text of column 0..8: the caption or a sub-item.
  std::string ColumnText(std::size_t row, int32_t column) const;
  bool Checked(std::size_t row) const { return records_[row].checked; }
  // A protected row is never checked: setting its mark does nothing.
  void SetChecked(std::size_t row, bool checked);
  // The checked rows and the bytes their files hold (rows naming one file count it once), kept
  // up to date by every change of the rows and their checks.
  int64_t CheckedCount() const { return checkedTotals_.Count(); }
  int64_t CheckedBytes() const { return checkedTotals_.Bytes(); }

  // The fields behind the texts.
  int32_t NameNo(std::size_t row) const { return records_[row].nameNo; }
  int64_t FileSize(std::size_t row) const;  // 0 where the size column is empty
  int32_t DataNo(std::size_t row) const { return records_[row].dataNo; }
  bool HasFileDate(std::size_t row) const { return records_[row].hasFileDate; }
  TDateTime FileDate(std::size_t row) const { return records_[row].fileDate; }  // shown or not
  std::string_view Extension(std::size_t row) const;
  const FileIdentity& Identity(std::size_t row) const { return records_[row].identity; }
  // The folder of the target list the row's file came from, as it was added (without a final
  // delimiter); empty for a file given by its own name.
  std::string_view Root(std::size_t row) const;
  // Whether the row's file was replaced by a symbolic link to a copy: its path leads to that
  // copy now, and the row holds no bytes of its own.
  bool IsSymLink(std::size_t row) const { return records_[row].symLink; }
  // Marks the rows for which marks(row) holds as replaced by symbolic links.
  virtual void MarkAsSymLinks(const std::vector<bool>& marks);
  int32_t SimilarNo(std::size_t row) const { return images_.empty() ? 0 : images_[row].similarNo; }
  int32_t ImageDistance(std::size_t row) const { return images_.empty() ? 0 : images_[row].distance; }
  uint32_t PixelWidth(std::size_t row) const { return images_.empty() ? 0 : images_[row].width; }
  uint32_t PixelHeight(std::size_t row) const { return images_.empty() ? 0 : images_[row].height; }
  uint64_t Pixels(std::size_t row) const { return uint64_t{PixelWidth(row)} * PixelHeight(row); }
  // What the rows record of their files, after an act of the program's own changed them (a hard
  // link made, blocks shared): each pair gives a row and the identity it takes.
  void SetIdentities(const std::vector<std::pair<std::size_t, FileIdentity>>& identities);

  // Protected folders: a row whose file lies in one of them or below is protected, and stays
  // unchecked. They last across Clear (every later search), until UnprotectAll.
  // Adds the folders; the rows that become protected lose their check marks.
  virtual void ProtectFolders(const std::vector<std::string>& folders);
  virtual void UnprotectAll();
  bool Protected(std::size_t row) const { return records_[row].protectedRow; }
  bool HasProtectedFolders() const { return !protected_.Empty(); }
  const TFolderSet& ProtectedFolders() const { return protected_; }

 private:
  // 80 bytes a row: a million rows are part of the budget of a run.
  struct Record {
    uint64_t pathOffset : 40;
    uint64_t pathLength : 24;
    FileIdentity identity;  // its size is the shown size where one is shown
    TDateTime fileDate;
    int32_t nameNo;
    int32_t dataNo;
    uint32_t extLength : 27;
    uint32_t symLink : 1;
    uint32_t sizeShown : 1;
    uint32_t hasFileDate : 1;
    uint32_t checked : 1;
    uint32_t protectedRow : 1;
    uint32_t root;  // in roots_, from 1; 0 for none
  };
  static_assert(sizeof(Record) == 80);
  // What a row of the similar-picture mode has beyond its record: only those rows pay for it.
  struct ImageFacts {
    int32_t similarNo = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t distance = 0;
  };

  std::string_view PathOf(const Record& r) const { return {paths_.data() + r.pathOffset, r.pathLength}; }
  std::string SubItemOf(std::size_t row, int32_t subItem) const;
  std::vector<std::string> SortTexts() const;
  bool SortKeyOf(std::size_t row, unsigned __int128& key) const;
  bool SortKeys(std::vector<unsigned __int128>& keys) const;
  std::vector<uint32_t> SortedOrder() const;
  TCheckedFile CheckedFileOf(const Record& r) const;
  void RebuildCheckedTotals();
  void MarkProtectedRows();

  std::vector<char> paths_;  // every caption, back to back
  std::vector<Record> records_;
  // Empty, or one per record: empty while no row has a picture's facts.
  std::vector<ImageFacts> images_;
  int32_t nameCount_ = 1;
  int64_t sizeMax_ = 1;
  int32_t dataCount_ = 1;
  int32_t similarCount_ = 1;
  uint64_t generation_ = 0;
  int32_t sortedColumn_ = -1;
  TCheckedTotals checkedTotals_;
  TFolderSet protected_;
  std::vector<std::string> roots_;
};

// The row's creation time in full, as the keep rules compare it and the date column's tip shows
// it: "2026/12/20 16:04:15.68" (cut to the hundredth of a second). Empty for a row that records
// no file.
std::string FullTimeText(const TResultRows& rows, std::size_t row);

}  // namespace ombrell
