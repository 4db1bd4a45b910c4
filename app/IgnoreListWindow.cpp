/*
 * Shows a snapshot of the ignore list as a tree, one top item per group with its files below, and
 * deletes groups through the changer function handed to the constructor. Fill builds the tree from
 * the snapshot and stores each group's index in its item. A delete turns those indices back into
 * groups and asks for their removal by value from the list that the changer supplies. What the
 * changer returns becomes the new snapshot and the tree is built again, so the indices and the
 * snapshot stay in step.
 */
#include "app/IgnoreListWindow.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/MessageTexts.h"
#include "platform/core/DisplayText.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

namespace {

// The item data role that holds a group's index in FList->Groups(); it is good until FList is
// replaced, which is why Change refills the tree at once.
constexpr int kGroupIndexRole = Qt::UserRole + 1;

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  // In a dialog Enter presses an auto-default button; without this a stray Enter could set off a
  // delete.
  button->setAutoDefault(false);
  return button;
}

// Takes nanoseconds since the epoch and drops what is below a millisecond: 1,500,000,000 becomes
// 1500 ms. The result is shown in local time.
QString AddedText(int64_t nanoseconds) {
  return QDateTime::fromMSecsSinceEpoch(nanoseconds / 1'000'000, Qt::LocalTime)
      .toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

}  // namespace

QString ModeCaption(TSearchMode mode) {
  switch (mode) {
    case smNameMatch:
      return QStringLiteral("ファイル名一致");
    case smSizeMatch:
      return QStringLiteral("ファイルサイズ一致");
    case smContentMatch:
      return QStringLiteral("ファイル内容一致");
    case smDateMatch:
      return QStringLiteral("ファイル作成日一致");
    case smNameGiven:
      return QStringLiteral("ファイル名指定");
    case smExtMatch:
      return QStringLiteral("ファイル拡張子一致");
    case smDateGiven:
      return QStringLiteral("ファイル作成日指定");
    case smSimilarImage:
      return QStringLiteral("類似画像");
  }
  // Reached for a value outside the enumerators; the switch has no default, so the compiler can
  // warn of a mode without a caption.
  return {};
}

// The widgets are made first and Fill comes last, since it writes to the tree and the label and
// sets the state of the buttons. The changer is kept for the life of the window.
TfrmIgnoreList::TfrmIgnoreList(std::shared_ptr<const TIgnoreList> list, bool editable, TChanger change,
                               QWidget* parent)
    : QDialog(parent), FList(std::move(list)), FEditable(editable), FChange(std::move(change)) {
  setObjectName(QStringLiteral("frmIgnoreList"));
  setWindowTitle(QStringLiteral("無視リスト"));
  resize(600, 380);
  LabelIgnored = new QLabel(this);
  LabelIgnored->setObjectName(QStringLiteral("LabelIgnored"));
  LabelIgnored->setWordWrap(true);
  TreeIgnored = new QTreeWidget(this);
  TreeIgnored->setObjectName(QStringLiteral("TreeIgnored"));
  TreeIgnored->setAccessibleName(QStringLiteral("無視するグループ"));
  TreeIgnored->setHeaderLabels({QStringLiteral("グループ"), QStringLiteral("追加日時")});
  TreeIgnored->setSelectionMode(QAbstractItemView::ExtendedSelection);
  TreeIgnored->header()->setStretchLastSection(false);
  TreeIgnored->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  btnIgnoreDelete = MakeButton(this, "btnIgnoreDelete", QStringLiteral("削除"));
  btnIgnoreDeleteAll = MakeButton(this, "btnIgnoreDeleteAll", QStringLiteral("すべて削除"));
  btnIgnoreClose = MakeButton(this, "btnIgnoreClose", QStringLiteral("閉じる"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnIgnoreDelete);
  buttons->addWidget(btnIgnoreDeleteAll);
  buttons->addStretch(1);
  buttons->addWidget(btnIgnoreClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LabelIgnored);
  layout->addWidget(TreeIgnored, 1);
  layout->addLayout(buttons);
  connect(btnIgnoreDelete, &QPushButton::clicked, this, &TfrmIgnoreList::btnIgnoreDeleteClick);
  connect(btnIgnoreDeleteAll, &QPushButton::clicked, this, &TfrmIgnoreList::btnIgnoreDeleteAllClick);
  connect(btnIgnoreClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(TreeIgnored, &QTreeWidget::itemSelectionChanged, this, &TfrmIgnoreList::EnableButtons);
  Fill();
}

// Builds everything again from FList, so the selection is lost. It has to run after each
// replacement of FList, or the stored indices would point into another list.
void TfrmIgnoreList::Fill() {
  TreeIgnored->clear();
  const std::vector<TIgnoredGroup>& groups = FList->Groups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const TIgnoredGroup& group = groups[g];
    auto* item = new QTreeWidgetItem(TreeIgnored);
    item->setText(0, QStringLiteral("%1（%2 個のファイル）")
                         .arg(ModeCaption(group.mode), Grouped(static_cast<int64_t>(group.files.size()))));
    item->setText(1, AddedText(group.added));
    item->setData(0, kGroupIndexRole, static_cast<qulonglong>(g));
    for (const TIgnoredFile& file : group.files) {
      auto* child = new QTreeWidgetItem(item);
      child->setText(0, DisplayText(file.path));
      // Files can't be selected, so selectedItems holds group items alone, and each of those
      // carries an index.
      child->setFlags(child->flags() & ~Qt::ItemIsSelectable);
    }
  }
  TreeIgnored->resizeColumnToContents(1);
  LabelIgnored->setText(
      groups.empty()
          ? QStringLiteral("無視するグループはありません。")
          : QStringLiteral("次の %1 グループは、ファイルが変わらない限り検索結果に表示されません。")
                .arg(Grouped(static_cast<int64_t>(groups.size()))));
  // Called here as well as on a selection change, because the state of すべて削除 depends on the list
  // and not on the selection.
  EnableButtons();
}

void TfrmIgnoreList::EnableButtons() {
  btnIgnoreDelete->setEnabled(FEditable && !TreeIgnored->selectedItems().isEmpty());
  btnIgnoreDeleteAll->setEnabled(FEditable && !FList->Empty());
}

// Indices are turned into copies of the groups before the change runs, since the changer may hand
// over a list in which the same index means another group.
void TfrmIgnoreList::btnIgnoreDeleteClick() {
  if (!FEditable) return;
  std::vector<std::size_t> chosen;
  for (const QTreeWidgetItem* item : TreeIgnored->selectedItems())
    chosen.push_back(static_cast<std::size_t>(item->data(0, kGroupIndexRole).toULongLong()));
  if (chosen.empty()) return;
  // By what they are: another window may have changed the list's order since.
  std::vector<TIgnoredGroup> groups;
  for (const std::size_t index : chosen)
    groups.push_back(FList->Groups()[index]);
  // The lambda refers to a local variable, so the changer must run it before it returns.
  Change([&groups](TIgnoreList& list) {
    for (const TIgnoredGroup& group : groups)
      list.Remove(group);
  });
}

void TfrmIgnoreList::btnIgnoreDeleteAllClick() {
  if (!FEditable || FList->Empty()) return;
  const QString question = QStringLiteral("無視リストの %1 グループをすべて削除しますか？")
                               .arg(Grouped(static_cast<int64_t>(FList->Count())));
  // Any answer but mrYes leaves the list as it is.
  if (CurrentMessageDialogs().MessageDlg(question, TMsgDlgType::mtConfirmation, mbYes | mbNo) !=
      TModalResult::mrYes)
    return;
  // The groups the question counted: one another window has added since stays.
  const std::shared_ptr<const TIgnoreList> asked = FList;
  Change([&asked](TIgnoreList& list) {
    for (const TIgnoredGroup& group : asked->Groups())
      list.Remove(group);
  });
}

// Both deletes end here. The changer does the writing; this takes over its result and shows it.
void TfrmIgnoreList::Change(const TChange& change) {
  std::shared_ptr<const TIgnoreList> changed = FChange(change);
  // Nothing was written: the old snapshot, the tree and its selection stay, so the user can try
  // again.
  if (!changed) return;
  FList = std::move(changed);
  Fill();
}

}  // namespace ombrell
