#include "engine/ResultRows.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "engine/PadNumber.h"
#include "engine/SortKey.h"
#include "engine/TextCompare.h"

namespace ombrell {
namespace {

constexpr std::string_view kBytes = "バイト";
constexpr std::string_view kTimes = "×";
constexpr uint64_t kMaxPathOffset = (uint64_t{1} << 40) - 1;
constexpr std::size_t kMaxPathLength = (std::size_t{1} << 24) - 1;
constexpr uint32_t kMaxExtLength = (uint32_t{1} << 27) - 1;

}  // namespace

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
  ++generation_;
  sortedColumn_ = -1;
  checkedTotals_.Clear();
}

void TResultRows::SetReferences(int32_t nameCount, int64_t sizeMax, int32_t dataCount, int32_t similarCount) {
  nameCount_ = nameCount;
  sizeMax_ = sizeMax;
  dataCount_ = dataCount;
  similarCount_ = similarCount;
}

void TResultRows::Reserve(std::size_t rows, std::size_t pathBytes) {
  records_.reserve(records_.size() + rows);
  if (RunMode == smSimilarImage) images_.reserve(records_.capacity());
  paths_.reserve(paths_.size() + pathBytes);
}

void TResultRows::Add(const TResultRow& row) {
  if (row.FilePath.size() > kMaxPathLength || paths_.size() > kMaxPathOffset - row.FilePath.size())
    throw std::length_error("TResultRows: path too long");
  Record r{};
  r.pathOffset = paths_.size();
  r.pathLength = row.FilePath.size();
  r.extLength = std::min<uint32_t>({row.ExtLength, static_cast<uint32_t>(r.pathLength), kMaxExtLength});
  r.nameNo = row.NameNo;
  r.dataNo = row.DataNo;
  // The size the run shows is the size it looked up, so one field holds both.
  r.identity = row.Identity;
  r.sizeShown = row.FileSize != 0;
  if (r.sizeShown) r.identity.size = row.FileSize;
  r.fileDate = row.FileDate;
  r.hasFileDate = row.HasFileDate;
  r.checked = false;
  r.protectedRow = protected_.Covers(row.FilePath);
  r.root = row.Root <= roots_.size() ? row.Root : 0;
  const bool hasImage = row.SimilarNo != 0 || row.PixelWidth != 0 || row.PixelHeight != 0;
  if (hasImage || !images_.empty()) {
    images_.reserve(records_.capacity());
    images_.resize(records_.size());  // the rows before it had none
    images_.push_back(ImageFacts{row.SimilarNo, row.PixelWidth, row.PixelHeight, row.Distance});
  }
  paths_.insert(paths_.end(), row.FilePath.begin(), row.FilePath.end());
  records_.push_back(r);
  ++generation_;
  sortedColumn_ = -1;
  checkedTotals_.RowAdded();
}

void TResultRows::SetChecked(std::size_t row, bool checked) {
  Record& r = records_[row];
  if (r.checked == checked || (checked && r.protectedRow)) return;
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

void TResultRows::RebuildCheckedTotals() {
  checkedTotals_.Rebuild(
      records_.size(), [this](std::size_t row) { return CheckedFileOf(records_[row]); },
      [this](std::size_t row) { return records_[row].checked != 0; });
}

void TResultRows::SetIdentities(const std::vector<std::pair<std::size_t, FileIdentity>>& identities) {
  if (identities.empty()) return;
  for (const auto& [row, identity] : identities)
    records_[row].identity = identity;
  // Which rows name one file may have changed.
  RebuildCheckedTotals();
}

std::string_view TResultRows::Root(std::size_t row) const {
  const uint32_t root = records_[row].root;
  return root == 0 ? std::string_view() : std::string_view(roots_[root - 1]);
}

void TResultRows::MarkAsSymLinks(const std::vector<bool>& marks) {
  bool any = false;
  for (std::size_t row = 0; row < records_.size() && row < marks.size(); ++row) {
    if (!marks[row] || records_[row].symLink) continue;
    records_[row].symLink = true;
    any = true;
  }
  if (any) RebuildCheckedTotals();
}

void TResultRows::ProtectFolders(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders)
    protected_.Add(folder);
  MarkProtectedRows();
}

void TResultRows::UnprotectAll() {
  protected_.Clear();
  MarkProtectedRows();
}

void TResultRows::MarkProtectedRows() {
  for (std::size_t row = 0; row < records_.size(); ++row) {
    const bool isProtected = protected_.Covers(PathOf(records_[row]));
    if (isProtected) SetChecked(row, false);
    records_[row].protectedRow = isProtected;
  }
}

int64_t TResultRows::FileSize(std::size_t row) const {
  const Record& r = records_[row];
  return r.sizeShown ? r.identity.size : 0;
}

std::string_view TResultRows::Extension(std::size_t row) const {
  const Record& r = records_[row];
  const std::string_view path = PathOf(r);
  return path.substr(path.size() - r.extLength);
}

std::string_view TResultRows::Caption(std::size_t row) const {
  return PathOf(records_[row]);
}

std::string TResultRows::SubItem(std::size_t row, int32_t subItem) const {
  return SubItemOf(row, subItem);
}

std::string TResultRows::ColumnText(std::size_t row, int32_t column) const {
  if (column == 0) return std::string(Caption(row));
  return SubItem(row, column - 1);
}

std::string TResultRows::SubItemOf(std::size_t row, int32_t subItem) const {
  const Record& r = records_[row];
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
      return SimilarNo(row) != 0 ? PadNumber(SimilarNo(row), similarCount_, true) : std::string();
    case 6:
      return SimilarNo(row) != 0 ? std::to_string(ImageDistance(row)) : std::string();
    case 7:
      if (PixelWidth(row) == 0 || PixelHeight(row) == 0) return {};
      return std::to_string(PixelWidth(row)).append(kTimes).append(std::to_string(PixelHeight(row)));
    default:
      return {};
  }
}

std::vector<std::string> TResultRows::SortTexts() const {
  std::vector<std::string> texts;
  texts.reserve(records_.size());
  for (std::size_t row = 0; row < records_.size(); ++row)
    texts.push_back(SubItemOf(row, SortColumn - 1));
  return texts;
}

bool TResultRows::SortKeyOf(std::size_t row, TSortKey& key) const {
  switch (SortColumn) {
    case 1:
      return NumberSortKey(SubItemOf(row, 0), false, key);
    case 2: {
      const std::string text = SubItemOf(row, 1);
      return NumberSortKey(std::string_view(text).substr(0, text.size() - (text.empty() ? 0 : kBytes.size())),
                           true, key);
    }
    case 3:
      return NumberSortKey(SubItemOf(row, 2), false, key);
    case kSimilarColumn:
      return NumberSortKey(SubItemOf(row, 5), false, key);
    case kDistanceColumn:
      // By the number (its text is not padded); an empty one first.
      key = SimilarNo(row) != 0 ? TSortKey{1} + static_cast<TSortKey>(ImageDistance(row)) : 0;
      return true;
    case kPixelsColumn:
      // By the pixels, then the width; an empty one first.
      key = Pixels(row) != 0 ? ((TSortKey{Pixels(row)} + 1) << 32) | PixelWidth(row) : 0;
      return true;
    default:
      return TextSortKey(SubItemOf(row, SortColumn - 1), key);
  }
}

bool TResultRows::SortKeys(std::vector<TSortKey>& keys) const {
  keys.resize(records_.size());
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (!SortKeyOf(i, keys[i])) return false;
  }
  return true;
}

std::vector<uint32_t> TResultRows::SortedOrder() const {
  std::vector<uint32_t> order(records_.size());
  std::iota(order.begin(), order.end(), 0u);
  if (SortColumn == 0) {
    std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
      return CompareText(PathOf(records_[a]), PathOf(records_[b])) < 0;
    });
    return order;
  }
  std::vector<TSortKey> keys;
  if (SortKeys(keys)) {
    std::stable_sort(order.begin(), order.end(),
                     [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    return order;
  }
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
  if (SortColumn < 0 || SortColumn >= ColumnCount()) return {};
  sortedColumn_ = SortColumn;
  if (records_.size() < 2) return {};
  ++generation_;
  const std::vector<uint32_t> sorted = SortedOrder();
  std::vector<uint32_t> order = sorted;
  // Row i takes the record at order[i]: follow each cycle of the permutation, in place.
  for (uint32_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    const Record first = records_[start];
    const ImageFacts firstImage = images_.empty() ? ImageFacts{} : images_[start];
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
  return sorted;
}

void TResultRows::RemoveIf(const std::function<bool(std::size_t row)>& remove) {
  if (checkedTotals_.Count() > 0 && !checkedTotals_.LinksKnown()) RebuildCheckedTotals();
  std::size_t kept = 0;
  for (std::size_t row = 0; row < records_.size(); ++row) {
    if (!remove(row)) {
      if (!images_.empty()) images_[kept] = images_[row];
      records_[kept++] = records_[row];
    } else if (records_[row].checked) {
      checkedTotals_.Unchecked(CheckedFileOf(records_[row]));
    }
  }
  records_.resize(kept);
  if (!images_.empty()) images_.resize(kept);
  if (records_.empty()) {
    paths_.clear();
    images_.clear();
    checkedTotals_.Clear();
  }
  ++generation_;
}

std::string FullTimeText(const TResultRows& rows, std::size_t row) {
  const FileIdentity& file = rows.Identity(row);
  if (!file.regular) return {};
  const FileTimeStamp created = StampOfNanoseconds(file.created);
  return DateTimeText(created.seconds, created.nanoseconds);
}

}  // namespace ombrell
