#pragma once
// The folder tree of the target area: the file system's folders, read-only. Drags out of it carry
// file URLs; it takes no drops itself.
#include <QTreeView>
#include <string>

class QFileSystemModel;

namespace ombrell {

class TItoShTreeView : public QTreeView {
  Q_OBJECT
 public:
  explicit TItoShTreeView(QWidget* parent = nullptr);

  // The selected folder's path as raw bytes; empty when no folder is selected.
  std::string SelectedFolder() const;
  // Selects the folder (and shows it); false when the tree has no such folder.
  bool SelectFolder(const std::string& path);

 protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // A folder dragged out of the tree on its way to the target list passes its edges: the tree
  // stays where it is meanwhile.
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  void RevealHome();
  void RevealHomeSoon();
  void StopFollowingHome() { FFollowHome = false; }

  QFileSystemModel* FModel;
  // The folders are read in the background and rows read above the home folder push it down:
  // it is kept in view until the user first moves the tree.
  bool FFollowHome = true;
  bool FRevealQueued = false;
};

}  // namespace ombrell
