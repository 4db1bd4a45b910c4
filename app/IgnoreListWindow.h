#pragma once
// TfrmIgnoreList: the window "無視リスト", the groups that every search leaves out, each with its
// files. 削除 takes the selected groups off the list, すべて削除 (after a question) every group.
// Each change is written at once through the saver it is given; a change that cannot be written
// leaves the list as it was.
#include <QDialog>
#include <functional>
#include <memory>

#include "engine/IgnoreList.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace ombrell {

class TfrmIgnoreList : public QDialog {
  Q_OBJECT
 public:
  // Writes a new list and takes it; false (the user told why) when it could not be written.
  using TSaver = std::function<bool(std::shared_ptr<const TIgnoreList>)>;

  // editable false: the list is shown, but its file cannot be written (the buttons are off).
  TfrmIgnoreList(std::shared_ptr<const TIgnoreList> list, bool editable, TSaver save, QWidget* parent);

  const std::shared_ptr<const TIgnoreList>& List() const { return FList; }

  QLabel* LabelIgnored;
  QTreeWidget* TreeIgnored;
  QPushButton* btnIgnoreDelete;
  QPushButton* btnIgnoreDeleteAll;
  QPushButton* btnIgnoreClose;

  void btnIgnoreDeleteClick();
  void btnIgnoreDeleteAllClick();

 private:
  void Fill();
  void EnableButtons();
  void Change(std::shared_ptr<TIgnoreList> list);

  std::shared_ptr<const TIgnoreList> FList;
  bool FEditable;
  TSaver FSave;
};

// The caption of a mode's radio button: "ファイル内容一致" for smContentMatch.
QString ModeCaption(TSearchMode mode);

}  // namespace ombrell
