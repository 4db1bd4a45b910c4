#include "app/TargetListModel.h"

#include "platform/DisplayText.h"

namespace ombrell {

TargetListModel::TargetListModel(QObject* parent)
    : QAbstractListModel(parent), FKnown(0, RowHash{&FItems}, RowEqual{&FItems}) {}

int TargetListModel::rowCount(const QModelIndex& parent) const {
  // The views know only the rows they were told of; the rest arrive with the next Flush.
  return parent.isValid() ? 0 : FNotified;
}

QVariant TargetListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= FNotified) return {};
  return DisplayText(At(index.row()));
}

bool TargetListModel::Add(const std::string& path) {
  if (FKnown.find(std::string_view(path)) != FKnown.end()) return false;
  const int row = Count();
  FItems.push_back(path);
  FKnown.insert(static_cast<uint32_t>(row));
  // One notice per batch: a view told of every single row would cost more than the walk itself.
  if (!FFlushQueued) {
    FFlushQueued = true;
    QMetaObject::invokeMethod(this, &TargetListModel::Flush, Qt::QueuedConnection);
  }
  emit Added(Count());
  return true;
}

void TargetListModel::Flush() {
  FFlushQueued = false;
  if (FNotified >= Count()) return;
  beginInsertRows({}, FNotified, Count() - 1);
  FNotified = Count();
  endInsertRows();
}

void TargetListModel::RebuildKnown() {
  FKnown.clear();
  for (std::size_t row = 0; row < FItems.size(); ++row)
    FKnown.insert(static_cast<uint32_t>(row));
}

void TargetListModel::Clear() {
  beginResetModel();
  FItems.clear();
  FKnown.clear();
  FNotified = 0;
  endResetModel();
}

void TargetListModel::RemoveIf(const std::function<bool(int row)>& remove) {
  beginResetModel();
  std::vector<std::string> kept;
  kept.reserve(FItems.size());
  for (int row = 0; row < Count(); ++row) {
    if (!remove(row)) kept.push_back(std::move(FItems[static_cast<std::size_t>(row)]));
  }
  FItems = std::move(kept);
  RebuildKnown();
  FNotified = Count();
  endResetModel();
}

}  // namespace ombrell
