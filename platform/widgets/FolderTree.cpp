/*
 * Shows the folder tree and keeps the home folder in view while QFileSystemModel fills in rows in
 * the background. Model changes queue one RevealHome per pass of the event loop, and this goes on
 * until FFollowHome is cleared. User input and SelectFolder clear it, and nothing sets it again.
 */
#include "platform/widgets/FolderTree.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>

namespace ombrell {

TItoShTreeView::TItoShTreeView(QWidget* parent) : QTreeView(parent), FModel(new QFileSystemModel(this)) {
  FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  FModel->setReadOnly(true);
  FModel->setRootPath(QDir::rootPath());
  setModel(FModel);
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
  connect(FModel, &QAbstractItemModel::rowsInserted, this, &TItoShTreeView::RevealHomeSoon);
  connect(FModel, &QAbstractItemModel::layoutChanged, this, &TItoShTreeView::RevealHomeSoon);
  // QScrollBar emits actionTriggered for the user's scrolling but not for setValue, so the
  // scrolling done by RevealHome does not end the following.
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TItoShTreeView::StopFollowingHome);
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, &TItoShTreeView::StopFollowingHome);
  RevealHome();
}

std::string TItoShTreeView::SelectedFolder() const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return {};
  return QFile::encodeName(FModel->filePath(selected.front())).toStdString();
}

bool TItoShTreeView::SelectFolder(const std::string& path) {
  const QModelIndex index = FModel->index(QFile::decodeName(QByteArray::fromStdString(path)));
  if (!index.isValid()) return false;
  // Without this, rows that arrive later would pull the view back to the home folder. An unknown
  // path returns earlier and leaves the following as it was.
  StopFollowingHome();
  setCurrentIndex(index);
  scrollTo(index);
  return true;
}

void TItoShTreeView::showEvent(QShowEvent* event) {
  QTreeView::showEvent(event);
  RevealHome();
}

void TItoShTreeView::mousePressEvent(QMouseEvent* event) {
  StopFollowingHome();
  QTreeView::mousePressEvent(event);
}

void TItoShTreeView::wheelEvent(QWheelEvent* event) {
  StopFollowingHome();
  QTreeView::wheelEvent(event);
}

void TItoShTreeView::keyPressEvent(QKeyEvent* event) {
  StopFollowingHome();
  QTreeView::keyPressEvent(event);
}

// QTreeView::startDrag returns only when the drag has ended, so auto-scroll is off for the whole
// drag and then gets its former setting back.
void TItoShTreeView::startDrag(Qt::DropActions supportedActions) {
  const bool autoScrolled = hasAutoScroll();
  setAutoScroll(false);
  QTreeView::startDrag(supportedActions);
  setAutoScroll(autoScrolled);
}

// Rows arrive in bursts; FRevealQueued folds the signals of one burst into a single call, made
// once the model has finished its change.
void TItoShTreeView::RevealHomeSoon() {
  if (!FFollowHome || FRevealQueued) return;
  FRevealQueued = true;
  QTimer::singleShot(0, this, [this] {
    FRevealQueued = false;
    // The user may have moved the tree between the queuing and this call.
    if (FFollowHome) RevealHome();
  });
}

// Opens the folders down to the home folder and scrolls it into the middle of the view, without
// choosing it: the add button still asks about nothing until the user chooses a folder.
void TItoShTreeView::RevealHome() {
  const QModelIndex home = FModel->index(QDir::homePath());
  if (!home.isValid()) return;
  // Starts at the parent, so the home folder itself is not expanded.
  for (QModelIndex up = home.parent(); up.isValid(); up = up.parent())
    expand(up);
  scrollTo(home, QAbstractItemView::PositionAtCenter);
}

}  // namespace ombrell
