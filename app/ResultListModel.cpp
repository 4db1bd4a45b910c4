#include "app/ResultListModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStringList>
#include <QSvgRenderer>
#include <array>

#include "app/ToolbarSkin.h"
#include "engine/ResultGroups.h"
#include "platform/core/DisplayText.h"
#include "platform/core/FileIdentity.h"

namespace ombrell {

namespace {

const std::array<QString, TResultRows::kImageColumnCount> kCaptions = {
    QStringLiteral("ファイル名"),       QStringLiteral("ファイル名重複番号"),
    QStringLiteral("ファイルサイズ"),   QStringLiteral("ファイル内容重複番号"),
    QStringLiteral("ファイル作成日時"), QStringLiteral("ファイル拡張子"),
    QStringLiteral("類似画像番号"),     QStringLiteral("距離"),
    QStringLiteral("画像サイズ")};

const QString kProtectedTip = QStringLiteral("保護されたフォルダ内のファイルです");
const QString kSymLinkTip = QStringLiteral("同じ内容のファイルへのシンボリックリンクに置き換えました");
const QString kFromCacheTip = QStringLiteral("前回の検索の結果を使いました");
const QString kChangedTip =
    QStringLiteral("保存された後に変更されたファイルです（新しい検索まで操作できません）");
const QString kSharedTip = QStringLiteral("共有済み");

}  // namespace
}  // namespace ombrell

// The pictures live in a static library; their registration must be pulled in by hand.
static void LoadMarkResources() {
  // The macro declares the registration function where it is used, and that function is a global
  // one. Inside a namespace the name would not link, so the namespaces are closed around this
  // function.
  Q_INIT_RESOURCE(marks);
}

namespace ombrell {
namespace {

// A mark drawn before the path of a row, from its picture.
QIcon RowMark(const QString& picture) {
  LoadMarkResources();
  QSvgRenderer renderer(picture);
  QIcon icon;
  for (const int side : {16, 32}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    // In its colours on the greyed row too: the mark is what tells the row apart.
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
  }
  return icon;
}

// The lock drawn before the path of a protected row.
QIcon LockMark() {
  static const QIcon lock = RowMark(QStringLiteral(":/marks/lock.svg"));
  return lock;
}

// The link drawn before the path of a row replaced by a symbolic link.
QIcon LinkMark() {
  static const QIcon link = RowMark(QStringLiteral(":/marks/link.svg"));
  return link;
}

}  // namespace

ResultListModel::ResultListModel(QObject* parent) : QAbstractTableModel(parent) {}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  // Counts announced rows, not stored ones: a view must not meet a row before beginInsertRows has
  // named it. A table's cells have no children, hence 0 for a valid parent.
  return parent.isValid() ? 0 : notified_;
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= RowCount() || index.column() >= columns_) return {};
  const auto row = static_cast<std::size_t>(index.row());
  if (role == Qt::DisplayRole) return DisplayText(ColumnText(row, index.column()));
  // On every cell, for assistive technology, which reads one cell at a time; the view draws
  // the box in the first column only.
  if (role == Qt::CheckStateRole) return Checked(row) ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::AccessibleDescriptionRole) return AccessibleDescription(row);
  if (role == kProtectedRole) return Protected(row);
  if (role == kChangedRole) return Changed(row);
  if (role == Qt::DecorationRole && index.column() == 0) {
    if (Protected(row)) return LockMark();
    if (IsSymLink(row)) return LinkMark();
    return {};
  }
  if (role == Qt::BackgroundRole && Shaded(row)) return QBrush(GroupShade(QGuiApplication::palette()));
  if (role == Qt::FontRole && index.column() == kContentGroupColumn && FromCache(row)) {
    // The group number of a group taken from an earlier search stands apart.
    QFont font;
    font.setItalic(true);
    return font;
  }
  if (role == Qt::ToolTipRole) {
    const QString tip = ToolTip(row, index.column());
    return tip.isEmpty() ? QVariant() : QVariant(tip);
  }
  return {};
}

QString ResultListModel::ToolTip(std::size_t row, int column) const {
  QStringList lines;
  const FileIdentity& file = Identity(row);
  if (Protected(row)) lines << kProtectedTip;
  if (IsSymLink(row)) lines << kSymLinkTip;
  if (FromCache(row)) lines << kFromCacheTip;
  if (Changed(row)) lines << kChangedTip;
  // The column shows the day only: the time the keep rules compare, to the hundredth of a second.
  if (column == kDateColumn && HasFileDate(row)) lines << QString::fromStdString(FullTimeText(*this, row));
  if (file.regular && file.links > 1) lines << QStringLiteral("ハードリンク（%1 個の名前）").arg(file.links);
  if (BlocksShared(row)) lines << kSharedTip;
  return lines.join(QLatin1Char('\n'));
}

QString ResultListModel::AccessibleDescription(std::size_t row) const {
  const QString check = Checked(row) ? QStringLiteral("チェック済み") : QStringLiteral("未チェック");
  return Protected(row) ? check + QStringLiteral("、保護") : check;
}

bool ResultListModel::Shaded(std::size_t row) const {
  // Shading needs each group's rows side by side, which only sorting by the mode's own column
  // gives.
  if (!HasGroups(RunMode) || SortedColumn() != SortColumnOf(RunMode)) return false;
  // Relies on the generation moving when the rows or their order change; otherwise old shades
  // would be drawn.
  if (!shadesValid_ || shadesGeneration_ != Generation() || shadesMode_ != RunMode) ComputeShades();
  return row < shades_.size() && shades_[row];
}

void ResultListModel::ComputeShades() const {
  shades_.assign(Count(), false);
  bool shaded = true;  // the first group is drawn plain
  for (std::size_t row = 0; row < Count(); ++row) {
    // Comparing a row with itself asks whether it belongs to a group at all. For rows A A - B B C,
    // where - has no group, A stays plain, B is shaded and C is plain again; the ungrouped row is
    // plain and does not flip the shade.
    if (!SameGroup(*this, row, row)) continue;  // outside any group
    if (row == 0 || !SameGroup(*this, row - 1, row)) shaded = !shaded;
    shades_[row] = shaded;
  }
  shadesGeneration_ = Generation();
  shadesMode_ = RunMode;
  shadesValid_ = true;
}

bool ResultListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Any cell sets its row's check: Space toggles the row wherever the current cell is.
  if (role != Qt::CheckStateRole || !index.isValid()) return false;
  const auto row = static_cast<std::size_t>(index.row());
  if (row >= Count() || Protected(row) || Changed(row)) return false;
  SetChecked(row, value.toInt() == Qt::Checked);
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columns_ - 1), kCheckRoles);
  return true;
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags result = QAbstractTableModel::flags(index);
  if (index.isValid() && index.row() < RowCount() && !Protected(static_cast<std::size_t>(index.row())) &&
      !Changed(static_cast<std::size_t>(index.row())))
    result |= Qt::ItemIsUserCheckable;
  return result;
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns_) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  return kCaptions[static_cast<std::size_t>(section)];
}

void ResultListModel::Clear() {
  beginResetModel();
  TResultRows::Clear();
  notified_ = 0;
  columns_ = ColumnCount();
  endResetModel();
}

void ResultListModel::MatchColumns() {
  const int wanted = ColumnCount();
  if (wanted > columns_) {
    beginInsertColumns({}, columns_, wanted - 1);
    columns_ = wanted;
    endInsertColumns();
  } else if (wanted < columns_) {
    beginRemoveColumns({}, wanted, columns_ - 1);
    columns_ = wanted;
    endRemoveColumns();
  }
}

void ResultListModel::Add(const TResultRow& row) {
  TResultRows::Add(row);
  // One queued call serves all rows added before it runs: a thousand Adds in a row queue a single
  // Flush.
  if (!flushQueued_) {
    flushQueued_ = true;
    QMetaObject::invokeMethod(this, &ResultListModel::Flush, Qt::QueuedConnection);
  }
}

void ResultListModel::Flush() {
  flushQueued_ = false;
  MatchColumns();
  if (notified_ >= RowCount()) return;
  beginInsertRows({}, notified_, RowCount() - 1);
  notified_ = RowCount();
  endInsertRows();
}

void ResultListModel::Sort() {
  Flush();
  // A layout change rather than a reset: the views keep their sections, and the selection and
  // current row move with their rows.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Taken after the signal above, because views may create persistent indexes in answer to it, and
  // these have to be moved too.
  const QModelIndexList before = persistentIndexList();
  const std::vector<uint32_t> order = SortAndTellOrder();
  if (!order.empty() && !before.isEmpty()) {
    // order gives the old row for each new place, while the indexes need the reverse. With order
    // {2, 0, 1}, newRowOf becomes {1, 2, 0}: what was row 0 is now row 1.
    std::vector<uint32_t> newRowOf(order.size());
    for (uint32_t row = 0; row < order.size(); ++row)
      newRowOf[order[row]] = row;
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before)
      after.append(index(static_cast<int>(newRowOf[static_cast<std::size_t>(old.row())]), old.column()));
    changePersistentIndexList(before, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ResultListModel::RemoveIf(const std::function<bool(std::size_t row)>& remove) {
  beginResetModel();
  TResultRows::RemoveIf(remove);
  // The reset also covers rows not yet announced, so no Flush is needed before it.
  notified_ = RowCount();
  endResetModel();
}

void ResultListModel::ProtectFolders(const std::vector<std::string>& folders) {
  TResultRows::ProtectFolders(folders);
  AllRowsChanged();
}

void ResultListModel::SetProtectedFolders(TProtectedFolders folders) {
  TResultRows::SetProtectedFolders(std::move(folders));
  AllRowsChanged();
}

void ResultListModel::UnprotectAll() {
  TResultRows::UnprotectAll();
  AllRowsChanged();
}

void ResultListModel::MarkAsSymLinks(const std::vector<bool>& marks) {
  TResultRows::MarkAsSymLinks(marks);
  AllRowsChanged();
}

void ResultListModel::SetFilter(std::string_view text) {
  RowsReplaced([this, text] { TResultRows::SetFilter(text); });
}

void ResultListModel::TakeRowsOf(TResultRows& other) {
  RowsReplaced([this, &other] { TResultRows::TakeRowsOf(other); });
}

void ResultListModel::RowsReplaced(const std::function<void()>& change) {
  Flush();
  beginResetModel();
  change();
  notified_ = RowCount();
  endResetModel();
  MatchColumns();  // rows of another mode (a saved list) bring their own columns
}

void ResultListModel::AllRowsChanged() {
  Flush();  // the views must know every row the notice names
  if (Count() > 0) emit dataChanged(index(0, 0), index(RowCount() - 1, columns_ - 1));
}

void ResultListModel::SetAllChecked(const std::function<bool(std::size_t row)>& check) {
  Flush();
  if (Count() == 0) return;
  for (std::size_t row = 0; row < Count(); ++row)
    SetChecked(row, check(row));
  emit dataChanged(index(0, 0), index(RowCount() - 1, columns_ - 1), kCheckRoles);
}

}  // namespace ombrell
