#pragma once
// TfrmIgnoreList: the window "無視リスト", the groups that every search leaves out, each with its
// files. 削除 takes the selected groups off the list, すべて削除 (after a question) every group.
// Each change is made at once through the changer it is given, on the list as its file holds it
// then; a change that cannot be written leaves the list as it was.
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
  // A change of the list.
  using TChange = std::function<void(TIgnoreList&)>;
  // Makes the change on the list as its file holds it now and writes it; the list written, or
  // nothing (the user told why) when it could not be.
  using TChanger = std::function<std::shared_ptr<const TIgnoreList>(const TChange&)>;

  // editable false: the list is shown, but its file cannot be written (the buttons are off).
  TfrmIgnoreList(std::shared_ptr<const TIgnoreList> list, bool editable, TChanger change, QWidget* parent);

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
  void Change(const TChange& change);

  std::shared_ptr<const TIgnoreList> FList;
  bool FEditable;
  TChanger FChange;
};

// The caption of a mode's radio button: "ファイル内容一致" for smContentMatch.
QString ModeCaption(TSearchMode mode);

}  // namespace ombrell
