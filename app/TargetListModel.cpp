/*
 * Keeps the target list in order and free of duplicates, and tells the attached views of growth in
 * batches. Add looks the path up in a set of row numbers that reads its texts from items_, appends
 * it with its folder number, and queues one Flush that announces the rows from notified_ up to
 * Count(). Whatever removes rows does so inside a model reset and leaves known_ and notified_
 * matching items_.
 */
#include "app/TargetListModel.h"

#include <algorithm>

#include "platform/core/DisplayText.h"
#include "platform/core/PathInfo.h"

namespace ombrell {

// known_ points to items_ itself, not to its strings, so it stays valid while the vector grows.
TargetListModel::TargetListModel(QObject* parent)
    : QAbstractListModel(parent), known_(0, RowHash{&items_}, RowEqual{&items_}) {}

int TargetListModel::rowCount(const QModelIndex& parent) const {
  // The views know only the rows they were told of; the rest arrive with the next Flush.
  return parent.isValid() ? 0 : notified_;
}

QVariant TargetListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= notified_) return {};
  return DisplayText(At(index.row()));
}

bool TargetListModel::Add(const std::string& path, uint32_t root) {
  if (known_.find(std::string_view(path)) != known_.end()) return false;
  const int row = Count();
  items_.push_back(path);
  itemRoots_.push_back(root);
  // After the push_back: hashing a row number reads its text from items_.
  known_.insert(static_cast<uint32_t>(row));
  // One notice per batch: a view told of every single row would cost more than the walk itself.
  if (!flushQueued_) {
    flushQueued_ = true;
    QMetaObject::invokeMethod(this, &TargetListModel::Flush, Qt::QueuedConnection);
  }
  emit Added(Count());
  return true;
}

uint32_t TargetListModel::AddRoot(const std::string& folder) {
  const std::string root(WithoutTrailingDelimiters(folder));
  const auto known = std::find(roots_.begin(), roots_.end(), root);
  if (known != roots_.end()) return static_cast<uint32_t>(known - roots_.begin()) + 1;
  roots_.push_back(root);
  return static_cast<uint32_t>(roots_.size());
}

void TargetListModel::Flush() {
  flushQueued_ = false;
  // A removal since Flush was queued may already have brought the views up to date.
  if (notified_ >= Count()) return;
  beginInsertRows({}, notified_, Count() - 1);
  notified_ = Count();
  endInsertRows();
}

void TargetListModel::RebuildKnown() {
  known_.clear();
  for (std::size_t row = 0; row < items_.size(); ++row)
    known_.insert(static_cast<uint32_t>(row));
}

void TargetListModel::Clear() {
  ClearEntries();
  sources_.clear();
  forgotten_.clear();
}

void TargetListModel::ClearEntries() {
  beginResetModel();
  items_.clear();
  itemRoots_.clear();
  roots_.clear();
  known_.clear();
  notified_ = 0;
  endResetModel();
}

void TargetListModel::AddSource(const std::string& path, bool folder) {
  // With the delimiter, /a/b covers /a/b/c but not /a/bc.
  const std::string below = WithTrailingDelimiter(path);
  std::erase_if(forgotten_, [&](const std::string& entry) {
    return entry == path || (folder && entry.starts_with(below));
  });
  const bool known =
      std::any_of(sources_.begin(), sources_.end(), [&path](const Source& s) { return s.path == path; });
  if (!known) sources_.push_back({path, folder});
}

std::vector<std::string> TargetListModel::SourcePaths() const {
  std::vector<std::string> paths;
  for (const Source& source : sources_)
    paths.push_back(source.path);
  return paths;
}

void TargetListModel::RemoveIf(const std::function<bool(int row)>& remove) {
  beginResetModel();
  std::vector<std::string> kept;
  std::vector<uint32_t> keptRoots;
  kept.reserve(items_.size());
  keptRoots.reserve(items_.size());
  for (int row = 0; row < Count(); ++row) {
    // Kept entries before this row are already moved out of items_, so remove may read its own row
    // or later ones, not earlier ones.
    if (remove(row)) continue;
    kept.push_back(std::move(items_[static_cast<std::size_t>(row)]));
    keptRoots.push_back(itemRoots_[static_cast<std::size_t>(row)]);
  }
  items_ = std::move(kept);
  itemRoots_ = std::move(keptRoots);
  // The rows have new numbers now; the old ones in known_ would stand for other paths.
  RebuildKnown();
  notified_ = Count();
  endResetModel();
}

}  // namespace ombrell
