#include "platform/widgets/AccessibleCheckTable.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <QVariant>
#include <QWindow>

namespace ombrell {

namespace {

// Dynamic properties of the view: that it takes our interface, and the cell offering the toggle.
constexpr char kOursProperty[] = "ombrellAccessibleCheckTable";
constexpr char kOfferProperty[] = "ombrellToggleOffer";

// The table's children as the view numbers them in its own events: the row of column headers
// first (where the view has a horizontal header), then the rows of cells, each led by its row
// header (where it has a vertical one; the first of these places is the corner).
struct Layout {
  int headerRows = 0;
  int headerColumns = 0;
  int rows = 0;
  int columns = 0;

  explicit Layout(const QTableView& view)
      : headerRows(view.horizontalHeader() ? 1 : 0), headerColumns(view.verticalHeader() ? 1 : 0) {
    if (const QAbstractItemModel* model = view.model()) {
      rows = model->rowCount(view.rootIndex());
      columns = model->columnCount(view.rootIndex());
    }
  }
  int Width() const { return columns + headerColumns; }
  int Count() const { return (rows + headerRows) * Width(); }
  int OfCell(int row, int column) const { return (row + headerRows) * Width() + column + headerColumns; }
  int OfColumnHeader(int column) const { return column + headerColumns; }
  int OfRowHeader(int row) const { return (row + headerRows) * Width(); }
};

QWindow* WindowOf(const QWidget* widget) {
  return widget ? widget->window()->windowHandle() : nullptr;
}

QAccessibleInterface* TableOf(QTableView* view) {
  return view ? QAccessible::queryAccessibleInterface(view) : nullptr;
}

// A cell that is neither a header nor the corner.
class TableCell final : public QAccessibleInterface,
                        public QAccessibleTableCellInterface,
                        public QAccessibleActionInterface {
 public:
  TableCell(QTableView* view, const QModelIndex& index) : view_(view), index_(index) {}

  const QTableView* View() const { return view_.data(); }
  QModelIndex Index() const { return index_; }

  bool isValid() const override { return view_ && view_->model() && index_.isValid(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return WindowOf(view_); }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return TableOf(view_); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::Role role() const override { return QAccessible::Cell; }

  QString text(QAccessible::Text kind) const override {
    if (!isValid()) return {};
    if (kind == QAccessible::Description) return index_.data(Qt::AccessibleDescriptionRole).toString();
    if (kind != QAccessible::Name) return {};
    const QString spoken = index_.data(Qt::AccessibleTextRole).toString();
    return spoken.isEmpty() ? index_.data(Qt::DisplayRole).toString() : spoken;
  }

  QRect rect() const override {
    if (!isValid()) return {};
    const QRect area = view_->visualRect(index_);
    return area.isNull() ? QRect() : QRect(view_->viewport()->mapToGlobal(area.topLeft()), area.size());
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) return state;
    state.invisible = !QRect(view_->mapToGlobal(QPoint(0, 0)), view_->size()).intersects(rect());
    state.selected = isSelected();
    state.focused = view_->currentIndex() == index_;
    const QVariant check = index_.data(Qt::CheckStateRole);
    state.checked = check.isValid() && check.toInt() == Qt::Checked;
    state.checkStateMixed = check.isValid() && check.toInt() == Qt::PartiallyChecked;
    const Qt::ItemFlags flags = index_.flags();
    state.checkable = (flags & Qt::ItemIsUserCheckable) && check.isValid();
    if (flags & Qt::ItemIsSelectable) {
      state.selectable = true;
      state.focusable = true;
      state.multiSelectable = view_->selectionMode() == QAbstractItemView::MultiSelection;
      state.extSelectable = view_->selectionMode() == QAbstractItemView::ExtendedSelection;
    }
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  bool isSelected() const override {
    return isValid() && view_->selectionModel() && view_->selectionModel()->isSelected(index_);
  }
  // The header interfaces are the table's own children: asked again, the same ones.
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    if (!isValid() || !view_->horizontalHeader()) return {};
    return HeaderAt(Layout(*view_).OfColumnHeader(index_.column()));
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override {
    if (!isValid() || !view_->verticalHeader()) return {};
    return HeaderAt(Layout(*view_).OfRowHeader(index_.row()));
  }
  int columnIndex() const override { return index_.column(); }
  int rowIndex() const override { return index_.row(); }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  QStringList actionNames() const override {
    if (!OffersToggle()) return {};
    return {kToggleCheckAction};
  }
  void doAction(const QString& action) override {
    if (action != kToggleCheckAction || !OffersToggle()) return;
    const bool checked = index_.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    view_->model()->setData(index_, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QList<QAccessibleInterface*> HeaderAt(int index) const {
    QAccessibleInterface* table = parent();
    QAccessibleInterface* header = table ? table->child(index) : nullptr;
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
  }

  bool OffersToggle() const {
    if (!isValid() || !(index_.flags() & Qt::ItemIsUserCheckable) ||
        !index_.data(Qt::CheckStateRole).isValid())
      return false;
    const auto offered = view_->property(kOfferProperty).value<QPersistentModelIndex>();
    return offered == index_ && view_->currentIndex() == index_;
  }

  QPointer<QTableView> view_;
  QPersistentModelIndex index_;
};

// A header's section, or (kCorner) the corner where the two headers meet.
class HeaderCell final : public QAccessibleInterface {
 public:
  static constexpr int kCorner = -1;

  HeaderCell(QTableView* view, Qt::Orientation orientation, int section)
      : view_(view), orientation_(orientation), section_(section) {}

  const QTableView* View() const { return view_.data(); }
  Qt::Orientation Orientation() const { return orientation_; }
  int Section() const { return section_; }

  bool isValid() const override {
    if (!view_ || !view_->model()) return false;
    const Layout layout(*view_);
    return section_ == kCorner || (section_ >= 0 && section_ < (Horizontal() ? layout.columns : layout.rows));
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return WindowOf(view_); }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return TableOf(view_); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}

  QAccessible::Role role() const override {
    if (section_ == kCorner) return QAccessible::Pane;
    return Horizontal() ? QAccessible::ColumnHeader : QAccessible::RowHeader;
  }

  QString text(QAccessible::Text kind) const override {
    if (!isValid() || section_ == kCorner) return {};
    const QAbstractItemModel* model = view_->model();
    if (kind == QAccessible::Description)
      return model->headerData(section_, orientation_, Qt::AccessibleDescriptionRole).toString();
    if (kind != QAccessible::Name) return {};
    const QString spoken = model->headerData(section_, orientation_, Qt::AccessibleTextRole).toString();
    return spoken.isEmpty() ? model->headerData(section_, orientation_, Qt::DisplayRole).toString() : spoken;
  }

  QRect rect() const override {
    const QHeaderView* header = Header();
    if (!header || !isValid() || section_ == kCorner) return {};
    const int start = header->sectionViewportPosition(section_);
    const int size = header->sectionSize(section_);
    const QRect area =
        Horizontal() ? QRect(start, 0, size, header->height()) : QRect(0, start, header->width(), size);
    return QRect(header->viewport()->mapToGlobal(area.topLeft()), area.size());
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    if (section_ == kCorner) {
      state.invisible =
          !view_ || !view_->horizontalHeader()->isVisible() || !view_->verticalHeader()->isVisible();
      return state;
    }
    const QHeaderView* header = Header();
    state.invisible = !header || !isValid() || !header->isVisible() || header->isSectionHidden(section_);
    return state;
  }

 private:
  bool Horizontal() const { return orientation_ == Qt::Horizontal; }
  const QHeaderView* Header() const {
    if (!view_) return nullptr;
    return Horizontal() ? view_->horizontalHeader() : view_->verticalHeader();
  }

  QPointer<QTableView> view_;
  Qt::Orientation orientation_;
  int section_;
};

class CheckTable final : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit CheckTable(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}
  ~CheckTable() override { DropAll(); }
  CheckTable(const CheckTable&) = delete;
  CheckTable& operator=(const CheckTable&) = delete;

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  int childCount() const override { return View().model() ? Layout(View()).Count() : 0; }
  int indexOfChild(const QAccessibleInterface* child) const override { return IndexOf(child); }

  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    if (const auto known = children_.constFind(index); known != children_.constEnd()) {
      QAccessibleInterface* kept = QAccessible::accessibleInterface(*known);
      if (kept && IndexOf(kept) == index) return kept;
      // Its row went or moved while nobody listened to the view's news.
      if (kept) QAccessible::deleteAccessibleInterface(*known);
      children_.remove(index);
    }
    QAccessibleInterface* made = Make(index);
    if (made) children_.insert(index, QAccessible::registerAccessibleInterface(made));
    return made;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex index = View().indexAt(View().viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
  }

  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = View().currentIndex();
    return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
  }

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    const Layout layout(View());
    if (row < 0 || column < 0 || row >= layout.rows || column >= layout.columns) return nullptr;
    return child(layout.OfCell(row, column));
  }
  int columnCount() const override { return Layout(View()).columns; }
  int rowCount() const override { return Layout(View()).rows; }
  QString columnDescription(int column) const override { return HeaderText(column, Qt::Horizontal); }
  QString rowDescription(int row) const override { return HeaderText(row, Qt::Vertical); }

  int selectedCellCount() const override { return Selection() ? Selection()->selectedIndexes().size() : 0; }
  int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    if (!Selection()) return cells;
    for (const QModelIndex& index : Selection()->selectedIndexes())
      if (QAccessibleInterface* cell = cellAt(index.row(), index.column())) cells.append(cell);
    return cells;
  }
  QList<int> selectedColumns() const override {
    QList<int> columns;
    if (Selection())
      for (const QModelIndex& index : Selection()->selectedColumns())
        columns.append(index.column());
    return columns;
  }
  QList<int> selectedRows() const override {
    QList<int> rows;
    if (Selection())
      for (const QModelIndex& index : Selection()->selectedRows())
        rows.append(index.row());
    return rows;
  }
  bool isColumnSelected(int column) const override {
    return Selection() && Selection()->isColumnSelected(column, View().rootIndex());
  }
  bool isRowSelected(int row) const override {
    return Selection() && Selection()->isRowSelected(row, View().rootIndex());
  }
  bool selectRow(int row) override { return ChangeLine(row, Qt::Horizontal, true); }
  bool selectColumn(int column) override { return ChangeLine(column, Qt::Vertical, true); }
  bool unselectRow(int row) override { return ChangeLine(row, Qt::Horizontal, false); }
  bool unselectColumn(int column) override { return ChangeLine(column, Qt::Vertical, false); }

  void modelChange(QAccessibleTableModelChangeEvent* event) override {
    switch (event->modelChangeType()) {
      case QAccessibleTableModelChangeEvent::DataChanged:
        return;
      case QAccessibleTableModelChangeEvent::ModelReset:
        DropAll();
        return;
      default:  // rows or columns came or went
        DropMisplaced();
    }
  }

 private:
  QTableView& View() const { return *static_cast<QTableView*>(widget()); }
  QItemSelectionModel* Selection() const { return View().selectionModel(); }

  QString HeaderText(int section, Qt::Orientation orientation) const {
    const QAbstractItemModel* model = View().model();
    return model ? model->headerData(section, orientation, Qt::DisplayRole).toString() : QString();
  }

  QAccessibleInterface* Make(int index) const {
    const Layout layout(View());
    int row = index / layout.Width();
    int column = index % layout.Width();
    if (layout.headerColumns) {
      if (column == 0) {
        const int section = layout.headerRows && row == 0 ? HeaderCell::kCorner : row - layout.headerRows;
        return new HeaderCell(&View(), Qt::Vertical, section);
      }
      --column;
    }
    if (layout.headerRows) {
      if (row == 0) return new HeaderCell(&View(), Qt::Horizontal, column);
      --row;
    }
    const QModelIndex cell = View().model()->index(row, column, View().rootIndex());
    return cell.isValid() ? new TableCell(&View(), cell) : nullptr;
  }

  // Where the child stands among ours now; -1 for one that is not ours or no longer there.
  int IndexOf(const QAccessibleInterface* child) const {
    if (!child || !child->isValid()) return -1;
    const Layout layout(View());
    if (const auto* cell = dynamic_cast<const TableCell*>(child)) {
      const QModelIndex index = cell->Index();
      if (cell->View() != &View() || index.parent() != View().rootIndex()) return -1;
      return layout.OfCell(index.row(), index.column());
    }
    const auto* header = dynamic_cast<const HeaderCell*>(child);
    if (!header || header->View() != &View()) return -1;
    if (header->Section() == HeaderCell::kCorner) return layout.headerRows && layout.headerColumns ? 0 : -1;
    if (header->Orientation() == Qt::Horizontal)
      return layout.headerRows ? layout.OfColumnHeader(header->Section()) : -1;
    return layout.headerColumns ? layout.OfRowHeader(header->Section()) : -1;
  }

  // Selects or unselects a whole row (Qt::Horizontal) or column, as the view's selection allows:
  // where it holds one item or one run, the line selected replaces what was.
  bool ChangeLine(int line, Qt::Orientation orientation, bool select) {
    QItemSelectionModel* selection = Selection();
    const bool row = orientation == Qt::Horizontal;
    const QModelIndex first = View().model()
                                  ? View().model()->index(row ? line : 0, row ? 0 : line, View().rootIndex())
                                  : QModelIndex();
    const QAbstractItemView::SelectionMode mode = View().selectionMode();
    const QAbstractItemView::SelectionBehavior behavior = View().selectionBehavior();
    if (!selection || !first.isValid() || mode == QAbstractItemView::NoSelection ||
        behavior == (row ? QAbstractItemView::SelectColumns : QAbstractItemView::SelectRows) ||
        (mode == QAbstractItemView::SingleSelection && behavior == QAbstractItemView::SelectItems))
      return false;
    const QItemSelectionModel::SelectionFlags lines =
        row ? QItemSelectionModel::Rows : QItemSelectionModel::Columns;
    const bool oneRun =
        mode == QAbstractItemView::SingleSelection || mode == QAbstractItemView::ContiguousSelection;
    if (select) {
      selection->select(first,
                        (oneRun ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) | lines);
    } else if (!oneRun) {
      selection->select(first, QItemSelectionModel::Deselect | lines);
    } else if (row ? isRowSelected(line) : isColumnSelected(line)) {
      selection->clearSelection();
    }
    return true;
  }

  void DropAll() {
    for (const QAccessible::Id id : std::as_const(children_))
      QAccessible::deleteAccessibleInterface(id);
    children_.clear();
  }

  void DropMisplaced() {
    for (auto kept = children_.begin(); kept != children_.end();) {
      QAccessibleInterface* child = QAccessible::accessibleInterface(kept.value());
      if (child && IndexOf(child) == kept.key()) {
        ++kept;
        continue;
      }
      if (child) QAccessible::deleteAccessibleInterface(kept.value());
      kept = children_.erase(kept);
    }
  }

  mutable QHash<int, QAccessible::Id> children_;  // made as they are asked for
};

// Asked once for each class of the object, most derived first: answered for Qt's class.
QAccessibleInterface* MakeCheckTable(const QString& className, QObject* object) {
  if (className != QLatin1String("QTableView")) return nullptr;
  auto* view = qobject_cast<QTableView*>(object);
  return view && view->property(kOursProperty).toBool() ? new CheckTable(view) : nullptr;
}

}  // namespace

void UseAccessibleCheckTable(QTableView& view) {
  static const bool installed = [] {
    QAccessible::installFactory(MakeCheckTable);
    return true;
  }();
  (void)installed;
  if (view.property(kOursProperty).toBool()) return;
  view.setProperty(kOursProperty, true);
  // Qt's own interface, made before, would go on being asked.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&view);
  if (made && !dynamic_cast<CheckTable*>(made))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void OfferToggleOnCurrentCell(QTableView& view) {
  const bool offering = view.property(kOfferProperty).isValid();
  view.setProperty(kOfferProperty, QVariant::fromValue(QPersistentModelIndex(view.currentIndex())));
  if (offering || !view.selectionModel()) return;  // already withdrawn at the next move
  QObject::connect(
      view.selectionModel(), &QItemSelectionModel::currentChanged, &view,
      [&view] { view.setProperty(kOfferProperty, QVariant()); }, Qt::SingleShotConnection);
}

}  // namespace ombrell
