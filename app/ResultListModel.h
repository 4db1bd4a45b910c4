#pragma once
// The result list as a Qt model over the engine's row store: six columns (nine for a run of the
// similar-picture mode), a check box in the first, each row's caption kept as the path's raw bytes.
// Rows added are told to the views in batches, at the next event processing or at Flush: a view
// told of every single row costs more than the row phase itself. A protected row has a lock mark
// and no check box that can be set; so has a row whose file changed since a saved list recorded
// it, drawn greyed. A row of a group shown from an earlier search's verdicts has its group number
// in italics and says so in its tip; a row whose file was replaced by a symbolic link has a link
// mark. Every cell carries its row's check (state, and a description for assistive technology),
// and setting it on any cell sets the row's.
#include <QAbstractTableModel>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ResultRows.h"

namespace ombrell {

class ResultListModel : public QAbstractTableModel, public TResultRows {
  Q_OBJECT
 public:
  // Data role: whether the row is protected (a bool), for the view to draw it greyed.
  static constexpr int kProtectedRole = Qt::UserRole + 1;
  // Data role: whether the row's file changed since the list recorded it (a bool), drawn greyed.
  static constexpr int kChangedRole = Qt::UserRole + 2;
  // The roles a change of a row's check changes, on every cell of the row.
  static inline const QList<int> kCheckRoles = {Qt::CheckStateRole, Qt::AccessibleDescriptionRole};

  explicit ResultListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void Clear() override;
  void Add(const TResultRow& row) override;
  void Sort() override;
  void RemoveIf(const std::function<bool(std::size_t row)>& remove) override;
  void ProtectFolders(const std::vector<std::string>& folders) override;
  void SetProtectedFolders(TProtectedFolders folders) override;
  void UnprotectAll() override;
  void MarkAsSymLinks(const std::vector<bool>& marks) override;
  void SetFilter(std::string_view text) override;
  void TakeRowsOf(TResultRows& other) override;

  // Every row, including those the views have not heard of yet.
  int RowCount() const { return static_cast<int>(Count()); }
  // Tells the views of every row added so far.
  void Flush();
  // Sets the check boxes of every row to check(row) and tells the views once.
  void SetAllChecked(const std::function<bool(std::size_t row)>& check);
  // Whether a row is drawn shaded: while the list is sorted by the run's mode column, every other
  // group is, so that the groups stand apart.
  bool Shaded(std::size_t row) const;

 private:
  static constexpr int kContentGroupColumn = 3;
  static constexpr int kDateColumn = 4;

  // Tells the views of the columns the rows' mode has, where they changed.
  void MatchColumns();

  // Whether the row is protected or its file changed, the file's full creation time over the date
  // column, its other names where it has any, and whether its blocks are shared.
  QString ToolTip(std::size_t row, int column) const;
  // "チェック済み" or "未チェック", and "保護" for a protected row.
  QString AccessibleDescription(std::size_t row) const;
  // Every row may look different now.
  void AllRowsChanged();
  // Other rows are shown now.
  void RowsReplaced(const std::function<void()>& change);
  void ComputeShades() const;

  int notified_ = 0;            // rows the views know of
  int columns_ = kColumnCount;  // columns the views know of
  bool flushQueued_ = false;
  mutable std::vector<bool> shades_;
  mutable uint64_t shadesGeneration_ = 0;
  mutable TSearchMode shadesMode_ = smNameGiven;
  mutable bool shadesValid_ = false;
};

}  // namespace ombrell
