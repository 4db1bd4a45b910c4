#pragma once
// The result list's rows: caption (the path's raw bytes) and five sub-items whose texts are derived
// on demand from a compact record, so a million rows stay small and sort quickly. Rows of the
// similar-picture mode have three more: the picture's group, its distance to the group's first
// picture and its size in pixels.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/CheckedTotals.h"
#include "engine/ProtectedFolders.h"
#include "engine/SameEntry.h"
#include "engine/SearchMode.h"
#include "platform/core/DateTime.h"
#include "platform/core/FileIdentity.h"

namespace ombrell {

class TFoldedFinder;

// One row as the run hands it over; a field that is 0 / false leaves its sub-item empty.
struct TResultRow {
  std::string_view FilePath;  // caption; copied by Add
  int32_t NameNo = 0;         // sub-item 0, zero-padded to the width of NameCount
  int64_t FileSize = 0;       // sub-item 1, blank-padded to the width of SizeMax, then "バイト"
  int32_t DataNo = 0;         // sub-item 2, zero-padded to the width of DataCount
  bool HasFileDate = false;   // sub-item 3: the date text of FileDate
  TDateTime FileDate = 0;
  uint32_t ExtLength = 0;  // sub-item 4: the last ExtLength bytes of FilePath (the extension)
  // Sub-item 5: the similar-picture group, zero-padded to the width of SimilarCount; sub-items 6
  // and 7 are set with it: the distance to the group's first picture, and the size in pixels.
  int32_t SimilarNo = 0;
  uint8_t Distance = 0;
  uint32_t PixelWidth = 0;
  uint32_t PixelHeight = 0;
  // The file as the run looked it up. Its size is the one FileSize shows where that is set.
  FileIdentity Identity{};
  // The row's group was shown from an earlier search's verdicts: this run did not read every
  // file of it, so their equality is not proven by this run's reading.
  bool FromCache = false;
  // The folder of the target list the file came from: k for the rows' Roots()[k - 1], 0 for a
  // file given by its own name.
  uint32_t Root = 0;
  // The other paths that showed the same file in the run (a linked folder, a bind mount, a FUSE
  // mirror); copied by Add. The file is protected where any of its paths lies in a protected folder.
  const std::vector<std::string>* OtherPaths = nullptr;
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
  // Whether the run counted the names of one file (the same device and inode) as one member of
  // their group: a group whose rows all name one file is then no group of duplicates. Clear
  // resets it.
  bool OneFilePerInode = false;
  // A saved list opened again: the key of the file system of each device number its rows record
  // (FileSystemKey; empty where the list tells none), until RecheckFiles has looked at the files.
  // Clear empties it.
  std::unordered_map<uint32_t, std::string> SavedFileSystems;
  // Whether the rows were read from a saved list: their groups are what the file says, which no
  // comparison has shown since. Clear resets it; a search never sets it.
  bool GroupsFromFile = false;

  // Removes every row and the roots, and resets the width references to 1 and the filter. The protected
  // folders stay.
  virtual void Clear();
  // The folders the rows came from (see TResultRow::Root), for the rows added after.
  void SetRoots(std::vector<std::string> roots) { roots_ = std::move(roots); }
  const std::vector<std::string>& Roots() const { return roots_; }
  // The width references of the number columns (the run values as the comparison left them).
  virtual void SetReferences(int32_t nameCount, int64_t sizeMax, int32_t dataCount, int32_t similarCount = 1);
  int32_t NameCount() const { return nameCount_; }
  int64_t SizeMax() const { return sizeMax_; }
  int32_t DataCount() const { return dataCount_; }
  int32_t SimilarCount() const { return similarCount_; }
  // Numbers the name, content and similar-picture groups again from 1, in the order of their
  // first rows, with the width references to match: after groups were left out, the numbers have
  // no gaps.
  void RenumberGroups();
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

  // The rows shown (all of them unless a filter hides some); every other member counts and
  // indexes these alone.
  std::size_t Count() const { return filtered_ ? view_.size() : records_.size(); }
  // Every row, shown or hidden.
  std::size_t TotalCount() const { return records_.size(); }
  // Changes whenever rows are added, removed or reordered (not when check marks change).
  uint64_t Generation() const { return generation_; }
  // The column of the latest sort while no row was added since; -1 otherwise.
  int32_t SortedColumn() const { return sortedColumn_; }
  std::string_view Caption(std::size_t row) const;
  // The text of sub-item 0..7 of a row, empty when its field is not set.
  std::string SubItem(std::size_t row, int32_t subItem) const;
  // The text of column 0..8: the caption or a sub-item.
  std::string ColumnText(std::size_t row, int32_t column) const;
  bool Checked(std::size_t row) const { return At(row).checked; }
  // A protected row, or one whose file changed, is never checked: setting its mark does nothing.
  void SetChecked(std::size_t row, bool checked);
  // The checked rows shown and the bytes their files hold (rows naming one file count it once),
  // kept up to date by every change of the rows, their checks and the filter. A hidden row keeps
  // its mark for when it is shown again.
  int64_t CheckedCount() const { return checkedTotals_.Count(); }
  int64_t CheckedBytes() const { return checkedTotals_.Bytes(); }

  // The fields behind the texts.
  int32_t NameNo(std::size_t row) const { return At(row).nameNo; }
  int64_t FileSize(std::size_t row) const;  // 0 where the size column is empty
  int32_t DataNo(std::size_t row) const { return At(row).dataNo; }
  bool HasFileDate(std::size_t row) const { return At(row).hasFileDate; }
  TDateTime FileDate(std::size_t row) const { return At(row).fileDate; }  // shown or not
  std::string_view Extension(std::size_t row) const;
  const FileIdentity& Identity(std::size_t row) const { return At(row).identity; }
  // The row's group was shown from an earlier search's verdicts (TResultRow::FromCache).
  bool FromCache(std::size_t row) const { return At(row).fromCache; }
  // Whether the row's file and the copy its group keeps are to be compared whole right before a
  // delete, a move to the trash, a move or a hard link acts on the row: its equality with the
  // others was taken from an earlier search, not read by this one, or from a saved list, which
  // anyone may have edited.
  bool NeedsWholeCompareBeforeAct(std::size_t row) const { return FromCache(row) || GroupsFromFile; }
  int32_t SimilarNo(std::size_t row) const { return ImageOf(RecordOf(row)).similarNo; }
  int32_t ImageDistance(std::size_t row) const { return ImageOf(RecordOf(row)).distance; }
  uint32_t PixelWidth(std::size_t row) const { return ImageOf(RecordOf(row)).width; }
  uint32_t PixelHeight(std::size_t row) const { return ImageOf(RecordOf(row)).height; }
  // The folder of the target list the row's file came from, as it was added (without a final
  // delimiter); empty for a file given by its own name.
  std::string_view Root(std::size_t row) const;
  // Whether the row's file was replaced by a symbolic link to a copy: its path leads to that
  // copy now, and the row holds no bytes of its own.
  bool IsSymLink(std::size_t row) const { return At(row).symLink; }
  // Marks the rows for which marks(row) holds as replaced by symbolic links.
  virtual void MarkAsSymLinks(const std::vector<bool>& marks);
  uint64_t Pixels(std::size_t row) const { return uint64_t{PixelWidth(row)} * PixelHeight(row); }
  // What the rows record of their files, after an act of the program's own changed them (a hard
  // link made, blocks shared): each pair gives a row and the identity it takes.
  void SetIdentities(const std::vector<std::pair<std::size_t, FileIdentity>>& identities);

  // Rows whose file is no longer the one they record (a saved list opened again): they are shown
  // as changed and never checked, so that nothing acts on them until a new search.
  void MarkChanged(std::size_t row);
  bool Changed(std::size_t row) const { return At(row).changedRow; }

  // The bytes of a file's blocks that it shares with other files (copies sharing their blocks
  // free nothing by going), as the run read them from the file system; 0 where none are known.
  // Told by file: every row naming it shares them.
  void SetSharedBytes(const FileIdentity& file, int64_t bytes);
  int64_t SharedBytes(std::size_t row) const;
  // Whether every block of the row's file is shared.
  bool BlocksShared(std::size_t row) const;

  // Shows only the rows whose path contains text, with every row of their groups; an empty text
  // shows every row. The two cases of an ASCII letter and the full-width and half-width forms of
  // a character are alike (FoldWidthAndCase); a name that is not UTF-8 is read as it is shown.
  // Sorting, checks, removals and every command then go over the rows shown only.
  virtual void SetFilter(std::string_view text);
  const std::string& Filter() const { return filter_; }
  bool Filtered() const { return filtered_; }

  // Takes the rows, the references, the mode and the shared blocks of other in place of its own,
  // leaving other empty; the protected folders of both protect the rows.
  virtual void TakeRowsOf(TResultRows& other);

  // Protected folders: a row whose file lies in one of them or below, by whatever path, is
  // protected, and stays unchecked. They last across Clear (every later search), until
  // UnprotectAll. Each change, and each Clear, looks at them again on disk (see TProtectedFolders).
  // Adds the folders that are there; the rows that become protected lose their check marks.
  virtual void ProtectFolders(const std::vector<std::string>& folders);
  // In place of those protected now (a list kept or edited elsewhere).
  virtual void SetProtectedFolders(TProtectedFolders folders);
  virtual void UnprotectAll();
  bool Protected(std::size_t row) const { return At(row).protectedRow; }
  // The other paths of the row's file (TResultRow::OtherPaths); none for most rows.
  std::span<const std::string> OtherPaths(std::size_t row) const;
  bool HasProtectedFolders() const { return !protected_.Empty(); }
  const TProtectedFolders& ProtectedFolders() const { return protected_; }
  // The paths of the protected folders, each ending with the delimiter, in byte order.
  std::vector<std::string> ProtectedFolderPaths() const;
  // Where the folders are looked up: a fresh lookup for each search and each change of the
  // protected folders (by default the disk's).
  using TFolderLookups = std::function<std::unique_ptr<TFolderLookup>()>;
  void UseFolderLookups(TFolderLookups lookups);

 private:
  // 80 bytes a row: a million rows are part of the budget of a run.
  struct Record {
    uint64_t pathOffset : 40;
    uint64_t pathLength : 24;
    FileIdentity identity;  // its size is the shown size where one is shown
    TDateTime fileDate;
    int32_t nameNo;
    int32_t dataNo;
    uint32_t extLength : 23;  // never longer than the path, nor than an extension could be
    uint32_t fromCache : 1;
    uint32_t symLink : 1;
    uint32_t sizeShown : 1;
    uint32_t hasFileDate : 1;
    uint32_t checked : 1;
    uint32_t protectedRow : 1;
    uint32_t changedRow : 1;
    uint32_t pathKind : 2;  // how the filter reads the path (TPathKind), once it has looked
    uint32_t root;          // in roots_, from 1; 0 for none
  };
  static_assert(sizeof(Record) == 80);
  // What a row of the similar-picture mode has beyond its record: only those rows pay for it.
  struct ImageFacts {
    int32_t similarNo = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t distance = 0;
  };

  struct InodeKey {
    uint32_t device;
    uint64_t inode;
    friend bool operator==(const InodeKey&, const InodeKey&) = default;
  };
  struct InodeHash {
    std::size_t operator()(const InodeKey& key) const;
  };

  // The record of a row shown.
  std::size_t RecordOf(std::size_t row) const { return filtered_ ? view_[row] : row; }
  const Record& At(std::size_t row) const { return records_[RecordOf(row)]; }
  Record& At(std::size_t row) { return records_[RecordOf(row)]; }
  ImageFacts ImageOf(std::size_t record) const { return images_.empty() ? ImageFacts{} : images_[record]; }
  std::string_view PathOf(const Record& r) const { return {paths_.data() + r.pathOffset, r.pathLength}; }
  // By record (every row, shown or hidden).
  std::string SubItemOf(std::size_t record, int32_t subItem) const;
  std::vector<std::string> SortTexts() const;
  bool SortKeyOf(std::size_t record, unsigned __int128& key) const;
  bool SortKeys(std::vector<unsigned __int128>& keys) const;
  std::vector<uint32_t> SortedOrder() const;
  TCheckedFile CheckedFileOf(const Record& r) const;
  void RebuildCheckedTotals();
  void MarkProtectedRows();
  bool InProtectedFolder(std::string_view path, uint64_t pathOffset);
  TFolderLookup& Folders();
  void ForgetFolders() { folders_.reset(); }
  void PermuteRecords(std::vector<uint32_t> order);
  std::vector<uint32_t> SortFiltered();
  void RemoveFilteredIf(const std::function<bool(std::size_t row)>& remove);
  void FilterChanged();
  const std::vector<uint8_t>& MatchingRecords(const std::string& needle);
  bool RecordMatches(Record& r, const TFoldedFinder& finder) const;
  const std::vector<uint32_t>& GroupOfRecords();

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
  TProtectedFolders protected_;
  TFolderLookups lookups_;
  // Until the next search or change of the protection (a copy of the rows shares it).
  std::shared_ptr<TFolderLookup> folders_;
  std::unordered_map<InodeKey, int64_t, InodeHash> sharedBytes_;  // only files that share any
  // By the offset of the record's path: the rows whose file other paths showed too.
  std::unordered_map<uint64_t, std::vector<std::string>> otherPaths_;
  // The filter: while filtered_, view_ holds the records shown, in list order.
  std::string filter_;
  std::string needle_;  // filter_ folded
  bool filtered_ = false;
  std::vector<uint32_t> view_;
  // What the filter found out, kept while the records stay as they are (recordsGeneration_).
  uint64_t recordsGeneration_ = 0;
  uint64_t cacheGeneration_ = UINT64_MAX;
  std::vector<uint32_t> recordGroups_;  // each record's group, 0 for none
  std::string matchedNeedle_;           // the needle matched_ answers for
  std::vector<uint8_t> matched_;        // per record: whether its path holds matchedNeedle_
  std::vector<std::string> roots_;
};

// The row's creation time in full, as the keep rules compare it and the date column's tip shows
// it: "2026/12/20 16:04:15.68" (cut to the hundredth of a second). Empty for a row that records
// no file.
std::string FullTimeText(const TResultRows& rows, std::size_t row);

}  // namespace ombrell
