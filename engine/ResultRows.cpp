/*
 * Keeps a result list as fixed-size records that point into one shared buffer of path bytes, and
 * works out texts, sort keys, the filtered view and the check totals from them. Public members
 * take row numbers, which RecordOf maps through view_ while a filter is on; the sorting and
 * filtering helpers work on record numbers instead. Whatever adds, drops or moves records has to
 * keep records_, images_ and view_ in step and raise recordsGeneration_, or the filter would go on
 * using groups and matches of an older list. RunMode and the roots are to be set before rows are
 * added, since Reserve, Add and sorting read them.
 */
#include "engine/ResultRows.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "engine/PadNumber.h"
#include "engine/ResultGroups.h"
#include "engine/SortKey.h"
#include "engine/TextCompare.h"
#include "platform/core/DisplayText.h"
#include "platform/core/PathInfo.h"
#include "platform/core/PieceWork.h"
#include "text/TextFold.h"

namespace ombrell {
namespace {

// SortKeyOf cuts this same suffix off the size text before it reads the number, so text and key
// have to share the constant.
constexpr std::string_view kBytes = "バイト";
constexpr std::string_view kTimes = "×";
// These three are the largest values that the 40, 24 and 23 bits of pathOffset, pathLength and
// extLength in Record can hold; they have to change together with those fields.
constexpr uint64_t kMaxPathOffset = (uint64_t{1} << 40) - 1;
constexpr std::size_t kMaxPathLength = (std::size_t{1} << 24) - 1;
constexpr uint32_t kMaxExtLength = (uint32_t{1} << 23) - 1;
// Stands for "no place" in tables of row or record numbers, which are 32 bits wide as well.
constexpr uint32_t kNotShown = UINT32_MAX;

// How the filter reads a path, found out the first time it looks.
enum TPathKind : uint32_t {
  // Zero, so that the zeroed record made in Add starts as unread. The four values fill the two
  // bits of Record::pathKind; a fifth would need a wider field.
  pkUnread = 0,
  pkPlain = 1,       // UTF-8 whose folding changes only ASCII letters: searched as it is
  pkWidthForms = 2,  // UTF-8 with full-width or half-width forms: searched folded
  pkNotUtf8 = 3      // searched as the list shows it
};

// Validity is tested first, so HasWidthForms is asked about valid UTF-8 alone.
TPathKind KindOf(std::string_view path) {
  if (!QByteArrayView(path.data(), static_cast<qsizetype>(path.size())).isValidUtf8()) return pkNotUtf8;
  return HasWidthForms(path) ? pkWidthForms : pkPlain;
}

// Whether needle holds other as a part (so whatever holds needle holds other too).
bool Holds(const std::string& needle, const std::string& other) {
  // With needle "abc" and other "ab" this is true: a path holding "abc" surely holds "ab".
  return needle.find(other) != std::string::npos;
}

}  // namespace

// The product is taken before the exclusive or. Mixing in the device keeps equal inode numbers on
// two devices from giving the same input to the hash.
std::size_t TResultRows::InodeHash::operator()(const InodeKey& key) const {
  return std::hash<uint64_t>{}(key.inode * 0x9E3779B97F4A7C15ULL ^ key.device);
}

// SortColumn, the protected folders and the lookup source stay. The generation counters go up
// rather than back to zero, so what the filter stored for the old rows cannot pass for valid
// later.
void TResultRows::Clear() {
  paths_.clear();
  records_.clear();
  images_.clear();
  nameCount_ = 1;
  sizeMax_ = 1;
  dataCount_ = 1;
  similarCount_ = 1;
  RunMode = smNameGiven;
  RunWholeFile = true;
  RunBlockSize = 0;
  roots_.clear();
  OneFilePerInode = false;
  SavedFileSystems.clear();
  GroupsFromFile = false;
  ++generation_;
  ++recordsGeneration_;
  sortedColumn_ = -1;
  checkedTotals_.Clear();
  sharedBytes_.clear();
  otherPaths_.clear();
  filter_.clear();
  needle_.clear();
  filtered_ = false;
  view_.clear();
  // A new search looks at the disk afresh, and finds a missing protected folder that is back.
  ForgetFolders();
  if (!protected_.Empty()) protected_.Refresh(Folders());
}

// Texts are made on demand, so the new widths also apply to rows added before the call.
void TResultRows::SetReferences(int32_t nameCount, int64_t sizeMax, int32_t dataCount, int32_t similarCount) {
  nameCount_ = nameCount;
  sizeMax_ = sizeMax;
  dataCount_ = dataCount;
  similarCount_ = similarCount;
}

void TResultRows::Reserve(std::size_t rows, std::size_t pathBytes) {
  records_.reserve(records_.size() + rows);
  // Reads RunMode, so the mode has to be set before this call for the picture facts to get their
  // room too.
  if (RunMode == smSimilarImage) images_.reserve(records_.capacity());
  paths_.reserve(paths_.size() + pathBytes);
}

void TResultRows::Add(const TResultRow& row) {
  // The length is tested first, so the subtraction cannot go below zero, and subtracting avoids a
  // sum that could overflow. The throw comes before anything is changed.
  if (row.FilePath.size() > kMaxPathLength || paths_.size() > kMaxPathOffset - row.FilePath.size())
    throw std::length_error("TResultRows: path too long");
  // Zeroing also leaves symLink, changedRow and pathKind at their starting values, which nothing
  // below sets.
  Record r{};
  r.pathOffset = paths_.size();
  r.pathLength = row.FilePath.size();
  // Held to the path's length because readers compute path size minus extLength: an ExtLength of 9
  // on a 4-byte path is stored as 4.
  r.extLength = std::min<uint32_t>({row.ExtLength, static_cast<uint32_t>(r.pathLength), kMaxExtLength});
  r.nameNo = row.NameNo;
  r.dataNo = row.DataNo;
  // The size the run shows is the size it looked up, so one field holds both.
  r.identity = row.Identity;
  // A FileSize of 0 leaves the identity's own size in place; sizeShown then keeps the size column
  // empty although the record knows a size.
  r.sizeShown = row.FileSize != 0;
  if (r.sizeShown) r.identity.size = row.FileSize;
  r.fileDate = row.FileDate;
  r.hasFileDate = row.HasFileDate;
  r.fromCache = row.FromCache;
  r.checked = false;
  // Comes before InProtectedFolder, which finds these paths by the offset. The offset serves as
  // the key because it stays the same when sorting or removing moves the record.
  if (row.OtherPaths && !row.OtherPaths->empty()) otherPaths_[r.pathOffset] = *row.OtherPaths;
  r.protectedRow = InProtectedFolder(row.FilePath, r.pathOffset);
  // A number beyond the roots set so far becomes 0, so Root never indexes past the end of roots_.
  r.root = row.Root <= roots_.size() ? row.Root : 0;
  const bool hasImage = row.SimilarNo != 0 || row.PixelWidth != 0 || row.PixelHeight != 0;
  // The first row with picture facts starts images_. If five records came before it, five blank
  // entries are filled in and its own becomes the sixth, so one index serves both vectors; from
  // then on rows without facts get an entry as well.
  if (hasImage || !images_.empty()) {
    images_.reserve(records_.capacity());
    images_.resize(records_.size());  // the rows before it had none
    images_.push_back(ImageFacts{row.SimilarNo, row.PixelWidth, row.PixelHeight, row.Distance});
  }
  paths_.insert(paths_.end(), row.FilePath.begin(), row.FilePath.end());
  records_.push_back(r);
  // Under a filter the new row is shown at the end without being matched; it stays shown until
  // SetFilter gets text with a different folded form.
  if (filtered_) view_.push_back(static_cast<uint32_t>(records_.size() - 1));
  ++generation_;
  ++recordsGeneration_;
  sortedColumn_ = -1;
  checkedTotals_.RowAdded();
}

// Adjusts the totals by one file where it can. After a filter change the totals do not know which
// rows share a file, so the first new mark pays for a full rebuild.
void TResultRows::SetChecked(std::size_t row, bool checked) {
  Record& r = At(row);
  // An unchanged mark stops here, so that a file is not counted twice. Clearing a mark is allowed
  // on protected and changed rows too.
  if (r.checked == checked || (checked && (r.protectedRow || r.changedRow))) return;
  r.checked = checked;
  if (!checkedTotals_.LinksKnown()) {
    RebuildCheckedTotals();  // counts the new mark too
  } else if (checked) {
    checkedTotals_.Checked(CheckedFileOf(r));
  } else {
    checkedTotals_.Unchecked(CheckedFileOf(r));
  }
}

TCheckedFile TResultRows::CheckedFileOf(const Record& r) const {
  if (r.symLink) return TCheckedFile{};  // a link frees nothing
  return TCheckedFile{r.identity};
}

// Counts again from nothing over the rows shown. Needed after changes that alter what a row counts
// for or which rows name one file, as single steps cannot follow those.
void TResultRows::RebuildCheckedTotals() {
  checkedTotals_.Rebuild(
      Count(), [this](std::size_t row) { return CheckedFileOf(At(row)); },
      [this](std::size_t row) { return At(row).checked != 0; });
}

// The numbers are of rows shown. As one field holds both sizes, a new identity also changes the
// size column where a size is shown.
void TResultRows::SetIdentities(const std::vector<std::pair<std::size_t, FileIdentity>>& identities) {
  if (identities.empty()) return;
  for (const auto& [row, identity] : identities)
    At(row).identity = identity;
  // Which rows name one file may have changed.
  RebuildCheckedTotals();
}

// Roots are numbered from 1, hence the minus one. The view returned points into roots_ and lasts
// until the roots are replaced or cleared.
std::string_view TResultRows::Root(std::size_t row) const {
  const uint32_t root = At(row).root;
  return root == 0 ? std::string_view() : std::string_view(roots_[root - 1]);
}

// Marks are added and never taken back. Rows past the end of marks stay as they are, and the
// totals are rebuilt once at the end, because a link counts for no bytes.
void TResultRows::MarkAsSymLinks(const std::vector<bool>& marks) {
  bool any = false;
  for (std::size_t row = 0; row < Count() && row < marks.size(); ++row) {
    if (!marks[row] || At(row).symLink) continue;
    At(row).symLink = true;
    any = true;
  }
  if (any) RebuildCheckedTotals();
}

void TResultRows::MarkChanged(std::size_t row) {
  // Going through SetChecked takes the file off the totals; afterwards changedRow makes SetChecked
  // refuse a new mark.
  SetChecked(row, false);
  At(row).changedRow = true;
}

void TResultRows::SetSharedBytes(const FileIdentity& file, int64_t bytes) {
  const InodeKey key{file.device, file.inode};
  // Zero or less removes the entry, so the map holds positive counts alone and can be empty, which
  // lets SharedBytes return early.
  if (bytes > 0) {
    sharedBytes_[key] = bytes;
  } else {
    sharedBytes_.erase(key);
  }
}

int64_t TResultRows::SharedBytes(std::size_t row) const {
  const FileIdentity& file = At(row).identity;
  if (!file.regular || sharedBytes_.empty()) return 0;
  const auto found = sharedBytes_.find(InodeKey{file.device, file.inode});
  // Whole blocks can cover more than the file's bytes, so the answer is held to the size: 8192
  // shared bytes on a 5000-byte file count as 5000.
  return found == sharedBytes_.end() ? 0 : std::min(found->second, file.size);
}

bool TResultRows::BlocksShared(std::size_t row) const {
  const int64_t size = At(row).identity.size;
  // An empty file does not count as shared, though 0 >= 0 would hold.
  return size > 0 && SharedBytes(row) >= size;
}

// Goes over every record, hidden ones too. Content numbers 7, 7, 3, 0, 9 become 1, 1, 2, 0, 3, and
// dataCount_ becomes 4.
void TResultRows::RenumberGroups() {
  std::unordered_map<int32_t, int32_t> names;
  std::unordered_map<int32_t, int32_t> contents;
  const auto renumber = [](std::unordered_map<int32_t, int32_t>& numbers, int32_t& number) {
    // Zero means no group and stays. The map's size is read before the insertion, so the first
    // number met becomes 1; a number seen before keeps what it was given.
    if (number != 0)
      number = numbers.try_emplace(number, static_cast<int32_t>(numbers.size()) + 1).first->second;
  };
  std::unordered_map<int32_t, int32_t> similars;
  for (std::size_t record = 0; record < records_.size(); ++record) {
    renumber(names, records_[record].nameNo);
    renumber(contents, records_[record].dataNo);
    if (!images_.empty()) renumber(similars, images_[record].similarNo);
  }
  nameCount_ = static_cast<int32_t>(names.size()) + 1;
  dataCount_ = static_cast<int32_t>(contents.size()) + 1;
  if (!images_.empty()) similarCount_ = static_cast<int32_t>(similars.size()) + 1;
  // recordsGeneration_ stays: rows that shared a number still share one, so the filter's stored
  // groups and matches hold.
  ++generation_;
}

void TResultRows::ProtectFolders(const std::vector<std::string>& folders) {
  // Dropped first, so that the new folders are looked up afresh and not from earlier answers.
  ForgetFolders();
  for (const std::string& folder : folders)
    protected_.Add(folder, Folders());
  MarkProtectedRows();
}

void TResultRows::SetProtectedFolders(TProtectedFolders folders) {
  protected_ = std::move(folders);
  ForgetFolders();
  MarkProtectedRows();
}

std::vector<std::string> TResultRows::ProtectedFolderPaths() const {
  std::vector<std::string> paths;
  for (const TProtectedFolder& folder : protected_.Entries())
    paths.push_back(WithTrailingDelimiter(folder.path));
  // Sorted after the delimiter is added, since it takes part in the byte order: "/a" comes before
  // "/a-b", but "/a/" comes after "/a-b/".
  std::sort(paths.begin(), paths.end());
  return paths;
}

void TResultRows::UseFolderLookups(TFolderLookups lookups) {
  lookups_ = std::move(lookups);
  ForgetFolders();
}

TFolderLookup& TResultRows::Folders() {
  // Made at first use after ForgetFolders and shared by the calls that follow. A source given to
  // UseFolderLookups has to return an object, as the result is dereferenced at once.
  if (!folders_) folders_ = lookups_ ? lookups_() : std::make_unique<TCachedFolderLookup>();
  return *folders_;
}

// Rows become free to be checked again, but marks lost through the protection do not come back.
void TResultRows::UnprotectAll() {
  protected_.Clear();
  MarkProtectedRows();
}

// Hidden rows too: they are protected when shown again.
void TResultRows::MarkProtectedRows() {
  // Refreshed before the loop, because InProtectedFolder answers from the folders found here.
  if (!protected_.Empty()) protected_.Refresh(Folders());
  for (Record& r : records_) {
    const bool isProtected = InProtectedFolder(PathOf(r), r.pathOffset);
    // The mark is cleared directly, not through SetChecked, because the totals are rebuilt once
    // after the loop.
    if (isProtected) r.checked = false;
    r.protectedRow = isProtected;
  }
  RebuildCheckedTotals();
}

// By any path of the file.
bool TResultRows::InProtectedFolder(std::string_view path, uint64_t pathOffset) {
  // The cheap tests come first: with no folder found, or no other paths recorded, a row costs no
  // further lookup.
  if (!protected_.AnyFound()) return false;
  if (protected_.Covers(path, Folders())) return true;
  if (otherPaths_.empty()) return false;
  const auto others = otherPaths_.find(pathOffset);
  return others != otherPaths_.end() &&
         std::any_of(others->second.begin(), others->second.end(),
                     [this](const std::string& other) { return protected_.Covers(other, Folders()); });
}

std::span<const std::string> TResultRows::OtherPaths(std::size_t row) const {
  if (otherPaths_.empty()) return {};
  const auto others = otherPaths_.find(At(row).pathOffset);
  return others == otherPaths_.end() ? std::span<const std::string>()
                                     : std::span<const std::string>(others->second);
}

int64_t TResultRows::FileSize(std::size_t row) const {
  const Record& r = At(row);
  return r.sizeShown ? r.identity.size : 0;
}

// Like Caption, the view points into paths_; an Add may move that buffer, so the view is to be
// used or copied before the next one.
std::string_view TResultRows::Extension(std::size_t row) const {
  const Record& r = At(row);
  const std::string_view path = PathOf(r);
  return path.substr(path.size() - r.extLength);
}

std::string_view TResultRows::Caption(std::size_t row) const {
  return PathOf(At(row));
}

std::string TResultRows::SubItem(std::size_t row, int32_t subItem) const {
  return SubItemOf(RecordOf(row), subItem);
}

std::string TResultRows::ColumnText(std::size_t row, int32_t column) const {
  if (column == 0) return std::string(Caption(row));
  return SubItem(row, column - 1);
}

// Takes a record number, not a row number, so sorting can read hidden records; SubItem does the
// mapping for callers outside.
std::string TResultRows::SubItemOf(std::size_t record, int32_t subItem) const {
  const Record& r = records_[record];
  const ImageFacts image = ImageOf(record);
  switch (subItem) {
    case 0:
      return r.nameNo != 0 ? PadNumber(r.nameNo, nameCount_, true) : std::string();
    case 1:
      return r.sizeShown ? PadNumber(r.identity.size, sizeMax_, false).append(kBytes) : std::string();
    case 2:
      return r.dataNo != 0 ? PadNumber(r.dataNo, dataCount_, true) : std::string();
    case 3:
      return r.hasFileDate ? DateText(r.fileDate) : std::string();
    case 4: {
      const std::string_view path = PathOf(r);
      return std::string(path.substr(path.size() - r.extLength));
    }
    case 5:
      return image.similarNo != 0 ? PadNumber(image.similarNo, similarCount_, true) : std::string();
    case 6:
      // Distance 0 is a real value, so the group number decides whether the text is empty.
      return image.similarNo != 0 ? std::to_string(image.distance) : std::string();
    case 7:
      if (image.width == 0 || image.height == 0) return {};
      return std::to_string(image.width).append(kTimes).append(std::to_string(image.height));
    default:
      return {};
  }
}

std::vector<std::string> TResultRows::SortTexts() const {
  std::vector<std::string> texts;
  texts.reserve(records_.size());
  for (std::size_t record = 0; record < records_.size(); ++record)
    texts.push_back(SubItemOf(record, SortColumn - 1));
  return texts;
}

// Gives a number that orders like the column, or false when the value fits no key. Numbers are
// read back from the text, so a change to SubItemOf's format has to be matched here.
bool TResultRows::SortKeyOf(std::size_t record, TSortKey& key) const {
  const ImageFacts image = ImageOf(record);
  switch (SortColumn) {
    case 1:
      return NumberSortKey(SubItemOf(record, 0), false, key);
    case 2: {
      const std::string text = SubItemOf(record, 1);
      // The suffix is three characters but nine bytes in UTF-8, hence size() and not a character
      // count. An empty text has no suffix to cut.
      return NumberSortKey(std::string_view(text).substr(0, text.size() - (text.empty() ? 0 : kBytes.size())),
                           true, key);
    }
    case 3:
      return NumberSortKey(SubItemOf(record, 2), false, key);
    case kSimilarColumn:
      return NumberSortKey(SubItemOf(record, 5), false, key);
    // Adding one keeps 0 free for rows without a group: distance 0 gives key 1.
    case kDistanceColumn:
      // By the number (its text is not padded); an empty one first.
      key = image.similarNo != 0 ? TSortKey{1} + static_cast<TSortKey>(image.distance) : 0;
      return true;
    case kPixelsColumn: {
      // By the pixels, then the width; an empty one first.
      const uint64_t pixels = uint64_t{image.width} * image.height;
      // For 4000 by 3000 the key is 12,000,001 shifted up 32 bits, with 4000 below it; 3000 by
      // 4000 has the same upper part and comes first by its width. The 64-bit product of two
      // 32-bit sides cannot overflow, and the 128-bit key has room for the shift.
      key = pixels != 0 ? ((TSortKey{pixels} + 1) << 32) | image.width : 0;
      return true;
    }
    default:
      return TextSortKey(SubItemOf(record, SortColumn - 1), key);
  }
}

bool TResultRows::SortKeys(std::vector<TSortKey>& keys) const {
  keys.resize(records_.size());
  for (std::size_t i = 0; i < records_.size(); ++i) {
    // One value without a key gives up the whole set, since keys and texts cannot be compared with
    // each other.
    if (!SortKeyOf(i, keys[i])) return false;
  }
  return true;
}

// Changes nothing itself: entry i of the result is the record that belongs at place i, counted
// over all records.
std::vector<uint32_t> TResultRows::SortedOrder() const {
  std::vector<uint32_t> order(records_.size());
  std::iota(order.begin(), order.end(), 0u);
  // Captions are compared where they lie in paths_, with no copies made.
  if (SortColumn == 0) {
    std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
      return CompareText(PathOf(records_[a]), PathOf(records_[b])) < 0;
    });
    return order;
  }
  std::vector<TSortKey> keys;
  if (SortKeys(keys)) {
    // Stable, so rows with equal keys keep their order: sorting by one column and then another
    // leaves the first order inside equal values of the second.
    std::stable_sort(order.begin(), order.end(),
                     [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    return order;
  }
  // Swapping with an empty vector gives the memory back before the texts are built; clear() would
  // keep it.
  std::vector<TSortKey>().swap(keys);
  const std::vector<std::string> texts = SortTexts();  // a text too long for a key: compare the texts
  std::stable_sort(order.begin(), order.end(),
                   [&texts](uint32_t a, uint32_t b) { return CompareText(texts[a], texts[b]) < 0; });
  return order;
}

void TResultRows::Sort() {
  SortAndTellOrder();
}

std::vector<uint32_t> TResultRows::SortAndTellOrder() {
  // The limit depends on RunMode: a picture column chosen in another mode leaves the list as it
  // is. An empty result tells the caller that no row moved.
  if (SortColumn < 0 || SortColumn >= ColumnCount()) return {};
  sortedColumn_ = SortColumn;
  if (records_.size() < 2) return {};
  ++generation_;
  if (filtered_) return SortFiltered();
  std::vector<uint32_t> sorted = SortedOrder();
  PermuteRecords(sorted);
  return sorted;
}

// Record i takes the record at order[i]; what the filter knows of each record goes with it.
void TResultRows::PermuteRecords(std::vector<uint32_t> order) {
  // Runs before recordsGeneration_ is raised, because the test asks whether the stored groups and
  // matches belong to the present order.
  if (cacheGeneration_ == recordsGeneration_) {
    std::vector<uint32_t> groups(order.size());
    // The matches may be empty although the groups are valid, as GroupOfRecords fills in the
    // groups alone.
    std::vector<uint8_t> matched(matched_.empty() ? 0 : order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      groups[i] = recordGroups_[order[i]];
      if (!matched.empty()) matched[i] = matched_[order[i]];
    }
    recordGroups_.swap(groups);
    matched_.swap(matched);
    // Raised along with recordsGeneration_ below, so the two stay equal and the filter need not
    // read the paths again after a sort.
    ++cacheGeneration_;
  }
  ++recordsGeneration_;
  // Follow each cycle of the permutation, in place.
  for (uint32_t start = 0; start < order.size(); ++start) {
    // Setting order[at] to at marks a place as done, which is why the order is taken by value.
    // With order {2, 0, 1}, records A B C become C A B: A is set aside, C goes to place 0, B to
    // place 2, and A to place 1, closing the cycle.
    if (order[start] == start) continue;
    const Record first = records_[start];
    const ImageFacts firstImage = ImageOf(start);
    uint32_t at = start;
    while (order[at] != start) {
      const uint32_t from = order[at];
      records_[at] = records_[from];
      if (!images_.empty()) images_[at] = images_[from];
      order[at] = at;
      at = from;
    }
    records_[at] = first;
    if (!images_.empty()) images_[at] = firstImage;
    order[at] = at;
  }
}

// The whole list is sorted, so that it stays sorted when the filter goes; the rows shown keep
// their place among themselves by the same order. Returns where each row shown came from.
std::vector<uint32_t> TResultRows::SortFiltered() {
  // Filled before the records move, while view_ still holds the old record numbers.
  std::vector<uint32_t> shownAt(records_.size(), kNotShown);
  for (uint32_t row = 0; row < view_.size(); ++row)
    shownAt[view_[row]] = row;
  const std::vector<uint32_t> sorted = SortedOrder();
  PermuteRecords(sorted);
  std::vector<uint32_t> order;
  order.reserve(view_.size());
  view_.clear();
  for (uint32_t record = 0; record < sorted.size(); ++record) {
    // With view {1, 3} and sorted {3, 2, 1, 0}, new record 0 was shown row 1 and new record 2 was
    // shown row 0, so the view becomes {0, 2} and the returned order {1, 0}.
    if (shownAt[sorted[record]] == kNotShown) continue;
    view_.push_back(record);
    order.push_back(shownAt[sorted[record]]);
  }
  return order;
}

void TResultRows::RemoveIf(const std::function<bool(std::size_t row)>& remove) {
  // The loops below take marks off one file at a time, which needs to know which rows share a
  // file. Done while the rows are still there; without marks there is nothing to take off.
  if (checkedTotals_.Count() > 0 && !checkedTotals_.LinksKnown()) RebuildCheckedTotals();
  if (filtered_) {
    RemoveFilteredIf(remove);
    return;
  }
  std::size_t kept = 0;
  for (std::size_t row = 0; row < records_.size(); ++row) {
    // The callback gets the row's number from before the removal. Records are closed up during the
    // loop, so it may read this row and later ones, while places before it may already hold other
    // rows.
    if (!remove(row)) {
      // Moved before the record, because the next statement advances kept.
      if (!images_.empty()) images_[kept] = images_[row];
      records_[kept++] = records_[row];
    } else if (records_[row].checked) {
      checkedTotals_.Unchecked(CheckedFileOf(records_[row]));
    }
  }
  records_.resize(kept);
  if (!images_.empty()) images_.resize(kept);
  // Bytes of removed paths stay in paths_, as the remaining records hold offsets into it. Once no
  // record is left the buffer starts again at offset 0, so otherPaths_ has to go with it, or a new
  // row would take over the other paths of an old one.
  if (records_.empty()) {
    paths_.clear();
    otherPaths_.clear();
    images_.clear();
    checkedTotals_.Clear();
  }
  ++generation_;
  ++recordsGeneration_;
}

// Only rows shown are asked about; the hidden ones stay.
void TResultRows::RemoveFilteredIf(const std::function<bool(std::size_t row)>& remove) {
  // All questions are asked before any record moves, so here the callback sees the list unchanged
  // throughout.
  std::vector<uint8_t> gone(records_.size(), 0);
  for (std::size_t row = 0; row < view_.size(); ++row) {
    if (!remove(row)) continue;
    Record& r = records_[view_[row]];
    gone[view_[row]] = 1;
    if (r.checked) checkedTotals_.Unchecked(CheckedFileOf(r));
  }
  // With four records, view {1, 3} and row 0 removed, record 1 goes, the new numbers are {0, none,
  // 1, 2}, and the view becomes {2}.
  std::vector<uint32_t> newIndex(records_.size(), kNotShown);
  std::size_t kept = 0;
  for (std::size_t record = 0; record < records_.size(); ++record) {
    if (gone[record]) continue;
    newIndex[record] = static_cast<uint32_t>(kept);
    if (!images_.empty()) images_[kept] = images_[record];
    records_[kept++] = records_[record];
  }
  records_.resize(kept);
  if (!images_.empty()) images_.resize(kept);
  std::size_t shown = 0;
  for (const uint32_t record : view_)
    if (!gone[record]) view_[shown++] = newIndex[record];
  view_.resize(shown);
  if (records_.empty()) {
    paths_.clear();
    otherPaths_.clear();
    images_.clear();
    checkedTotals_.Clear();
  }
  ++generation_;
  ++recordsGeneration_;
}

void TResultRows::SetFilter(std::string_view text) {
  filter_ = std::string(text);
  std::string needle = FoldWidthAndCase(text);
  // Compares the folded texts: "ABC" after "abc" changes filter_ but not the rows shown, so
  // nothing is worked out again.
  if (needle == needle_ && filtered_ == !needle.empty()) return;
  needle_ = std::move(needle);
  view_.clear();
  filtered_ = false;
  if (!needle_.empty()) {
    const std::vector<uint32_t>& groups = GroupOfRecords();
    const std::vector<uint8_t>& matched = MatchingRecords(needle_);
    std::vector<uint8_t> groupShown;
    for (std::size_t record = 0; record < records_.size(); ++record) {
      // First pass: notes the groups in which some path matches. Group 0 is left out, as rows
      // without a group would otherwise bring each other in.
      if (!matched[record] || groups[record] == 0) continue;
      if (groupShown.size() <= groups[record]) groupShown.resize(groups[record] + 1, 0);
      groupShown[groups[record]] = 1;
    }
    for (std::size_t record = 0; record < records_.size(); ++record) {
      const uint32_t group = groups[record];
      // Second pass, in list order, so view_ is ascending. The size test is needed because
      // groupShown reaches no further than the highest group with a match.
      if (matched[record] || (group != 0 && group < groupShown.size() && groupShown[group]))
        view_.push_back(static_cast<uint32_t>(record));
    }
    // Set even when nothing matched: an empty view then shows no rows.
    filtered_ = true;
  }
  FilterChanged();
}

// The totals of the rows shown now; which of them share files is looked for only once a check
// mark changes (the search over a million rows per keystroke does without it).
void TResultRows::FilterChanged() {
  // Only the outer counter is raised; the records did not move, so the next text can build on the
  // stored groups and matches.
  ++generation_;
  checkedTotals_.Recount(
      Count(), [this](std::size_t row) { return CheckedFileOf(At(row)); },
      [this](std::size_t row) { return At(row).checked != 0; });
}

// Each record's group over the whole list, worked out once while the records stay as they are.
// Asked only while every row is shown (SetFilter drops the view first), so that the rows are the
// records.
const std::vector<uint32_t>& TResultRows::GroupOfRecords() {
  if (cacheGeneration_ == recordsGeneration_) return recordGroups_;
  // No check point is passed, so the work is not stopped and the result holds a value.
  std::optional<TRowGroups> groups = GroupRows(*this);
  recordGroups_ = std::move(groups->groupOf);
  // The matches share the groups' generation number, so old ones have to go before that number is
  // set.
  matched_.clear();
  matchedNeedle_.clear();
  cacheGeneration_ = recordsGeneration_;
  return recordGroups_;
}

// Whether each record's path holds needle. Typing on narrows the rows that held the text before;
// taking letters back widens them: only the others are looked at again.
const std::vector<uint8_t>& TResultRows::MatchingRecords(const std::string& needle) {
  // Called for its effect: it drops matches of an older list before they are taken as known below.
  GroupOfRecords();
  const TFoldedFinder finder(needle);
  const bool known = !matched_.empty() && !matchedNeedle_.empty();
  // Going from "ab" to "abc", rows without "ab" cannot match and are skipped; going back to "a",
  // rows that held "abc" still match and are skipped. In both cases the mark already stored is the
  // right answer.
  const bool narrower = known && Holds(needle, matchedNeedle_);
  const bool wider = known && !narrower && Holds(matchedNeedle_, needle);
  matched_.resize(records_.size(), 0);
  matchedNeedle_.clear();  // until every record is looked at
  // On worker threads: each record, its mark and its path kind belong to the one piece it is in.
  WorkInPieces(records_.size(), 16384, [&](std::size_t begin, std::size_t end) {
    for (std::size_t record = begin; record < end; ++record) {
      if ((narrower && !matched_[record]) || (wider && matched_[record])) continue;
      // Matches are whole bytes, not packed bits, so threads can write neighbouring ones at the
      // same time.
      matched_[record] = RecordMatches(records_[record], finder);
    }
  });
  matchedNeedle_ = needle;
  return matched_;
}

bool TResultRows::RecordMatches(Record& r, const TFoldedFinder& finder) const {
  const std::string_view path = PathOf(r);
  // Stored in the record, so it moves along in a sort and the path is examined once, not at each
  // new filter text.
  if (r.pathKind == pkUnread) r.pathKind = KindOf(path);
  switch (r.pathKind) {
    case pkPlain:
      // Searched in place, without the folded copy the other kinds need.
      return finder.FoundIn(path);
    case pkWidthForms:
      return finder.FoundIn(FoldWidthAndCase(path));
    default: {
      // Held in a variable because the view passed to the folding points into its bytes.
      const QByteArray shown = DisplayText(path).toUtf8();
      return finder.FoundIn(FoldWidthAndCase(std::string_view(shown.constData(), shown.size())));
    }
  }
}

// Moves all records of other, hidden ones included, and shows them unfiltered.
void TResultRows::TakeRowsOf(TResultRows& other) {
  paths_ = std::move(other.paths_);
  records_ = std::move(other.records_);
  images_ = std::move(other.images_);
  nameCount_ = other.nameCount_;
  sizeMax_ = other.sizeMax_;
  dataCount_ = other.dataCount_;
  similarCount_ = other.similarCount_;
  RunMode = other.RunMode;
  OneFilePerInode = other.OneFilePerInode;
  RunWholeFile = other.RunWholeFile;
  RunBlockSize = other.RunBlockSize;
  GroupsFromFile = other.GroupsFromFile;
  SortColumn = other.SortColumn;
  sortedColumn_ = other.sortedColumn_;
  sharedBytes_ = std::move(other.sharedBytes_);
  otherPaths_ = std::move(other.otherPaths_);
  filter_.clear();
  needle_.clear();
  filtered_ = false;
  view_.clear();
  ++generation_;
  // The stored groups and matches still describe the rows replaced here; this makes them count as
  // outdated.
  ++recordsGeneration_;
  ForgetFolders();
  // Adds to the folders already protected here, then marks the rows by both sets. This has to come
  // before other is cleared, since Clear refreshes its folders.
  for (const TProtectedFolder& folder : other.protected_.Entries())
    protected_.Add(folder.path, Folders());
  MarkProtectedRows();
  other.Clear();
}

// Taken from the creation time in the identity, not from FileDate, so it does not depend on
// whether the date column is filled.
std::string FullTimeText(const TResultRows& rows, std::size_t row) {
  const FileIdentity& file = rows.Identity(row);
  if (!file.regular) return {};
  const FileTimeStamp created = StampOfNanoseconds(file.created);
  return DateTimeText(created.seconds, created.nanoseconds);
}

}  // namespace ombrell
