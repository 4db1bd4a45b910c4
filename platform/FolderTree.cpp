/*
 * Shows the file system as a tree of folders only, which can be dragged out as copies but neither
 * edited nor dropped on. The model belongs to the view and fills the tree; paths cross between
 * bytes and QString through QFile's encodeName and decodeName.
 */
#include "platform/FolderTree.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>

namespace ombrell {

TItoShTreeView::TItoShTreeView(QWidget* parent) : QTreeView(parent), FModel(new QFileSystemModel(this)) {
  FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  FModel->setReadOnly(true);
  FModel->setRootPath(QDir::rootPath());
  setModel(FModel);
  // Leaves only the name column. This has to follow setModel, since the view has no columns to
  // hide before it.
  for (int column = 1; column < FModel->columnCount(); ++column)
    hideColumn(column);
  header()->hide();
  setIndentation(19);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::CopyAction);
  setAcceptDrops(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  const QModelIndex home = FModel->index(QDir::homePath());
  if (home.isValid()) {
    // Opens the level that holds the home folder without expanding or selecting the folder itself.
    expand(home.parent());
    scrollTo(home);
  }
}

std::string TItoShTreeView::SelectedFolder() const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return {};
  // The selected indexes are cells of a single row, and filePath gives the same folder for each of
  // them, so the first will do.
  return QFile::encodeName(FModel->filePath(selected.front())).toStdString();
}

bool TItoShTreeView::SelectFolder(const std::string& path) {
  const QModelIndex index = FModel->index(QFile::decodeName(QByteArray::fromStdString(path)));
  if (!index.isValid()) return false;
  // Under single selection this also selects the row, so SelectedFolder then reports it. An
  // unknown path has returned earlier, with the selection untouched.
  setCurrentIndex(index);
  scrollTo(index);
  return true;
}

}  // namespace ombrell
