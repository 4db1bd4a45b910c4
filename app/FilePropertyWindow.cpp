/*
 * Shows the facts about one file, first by asking the desktop's file manager and, through the
 * callback handed to RequestFileManager, in a window built here. That fallback looks for a visible
 * window on the same absolute path before it reads the file and builds a new one. The constructor
 * works from a FileProperties snapshot and chooses between the fact rows and a single error text,
 * so the window itself reads no file. The helper functions turn the raw values into display text;
 * names and paths go through DisplayText because they are raw bytes.
 */
#include "app/FilePropertyWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/core/DisplayText.h"
#include "platform/core/FileManagerService.h"
#include "platform/core/PathInfo.h"

namespace ombrell {

namespace {

// There is no default case, so a compiler that checks enum switches can point out a kind added
// later. Unknown leaves the switch and shares the last return with values outside the enum.
QString KindText(FileKind kind) {
  switch (kind) {
    case FileKind::Regular:
      return QStringLiteral("ファイル");
    case FileKind::Directory:
      return QStringLiteral("フォルダー");
    case FileKind::SymbolicLink:
      return QStringLiteral("シンボリックリンク");
    case FileKind::Fifo:
      return QStringLiteral("名前付きパイプ (FIFO)");
    case FileKind::Socket:
      return QStringLiteral("ソケット");
    case FileKind::CharacterDevice:
      return QStringLiteral("キャラクターデバイス");
    case FileKind::BlockDevice:
      return QStringLiteral("ブロックデバイス");
    case FileKind::Unknown:
      break;
  }
  return QStringLiteral("不明");
}

// "1,234,567 バイト（1234567）"; the plain number only when grouping changed it.
QString SizeText(uint64_t size) {
  // The locale is fixed, so the grouping does not follow the user's settings. For 999 both strings
  // are "999" and the parentheses are left out.
  const QString plain = QString::number(size);
  const QString grouped = QLocale(QLocale::Japanese, QLocale::Japan).toString(static_cast<qulonglong>(size));
  QString text = grouped + QStringLiteral(" バイト");
  if (grouped != plain) text += QStringLiteral("（") + plain + QStringLiteral("）");
  return text;
}

// The present flag marks a missing time, not a zero: seconds 0 with present set is shown as the
// start of 1970 in local time.
QString TimeText(const FileTimeStamp& time) {
  if (!time.present) return QStringLiteral("記録されていません");
  return QDateTime::fromSecsSinceEpoch(time.seconds, Qt::LocalTime)
      .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// "name (1000)", or the bare id when the system has no name for it.
QString IdText(const std::string& name, uint32_t id) {
  const QString number = QString::number(id);
  return name.empty() ? number : DisplayText(name) + QStringLiteral(" (") + number + QStringLiteral(")");
}

QString PermissionsText(uint32_t mode) {
  return QString::fromLatin1(PermissionText(mode)) + QStringLiteral(" (") +
         QString::fromLatin1(OctalPermissionText(mode)) + QStringLiteral(")");
}

// Called when the facts are not readable. The two known causes get their own sentence; the others
// leave the switch and show the system's error number.
QString FailureText(const FileProperties& facts) {
  const QString lead = QStringLiteral("このファイルは読み取れません: ");
  switch (facts.failure) {
    case FileReadFailure::NotFound:
      return lead + QStringLiteral("ファイルが見つかりません。");
    case FileReadFailure::AccessDenied:
      return lead + QStringLiteral("アクセスが拒否されました。");
    case FileReadFailure::Other:
    case FileReadFailure::None:
      break;
  }
  return lead + QStringLiteral("エラー番号 %1。").arg(facts.errorNumber);
}

// Without a last path part the title is the bare word, so it never begins with a dangling "の".
QString WindowTitle(const std::string& path) {
  const std::string_view name = LastPathPart(path);
  const QString suffix = QStringLiteral("プロパティ");
  return name.empty() ? suffix : DisplayText(name) + QStringLiteral("のプロパティ");
}

// Made without a parent: the layout it is added to gives it one. The text can be selected so that
// values can be copied.
QLabel* ReadOnlyLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);  // a file name is never markup
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

QLabel* CaptionLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

// FPath is made absolute for comparison with other requests, while the path row shows the path as
// it was given. An empty path stays empty.
FilePropertyWindow::FilePropertyWindow(const FileProperties& facts, QWidget* parent)
    : QDialog(parent), FPath(facts.path.empty() ? std::string() : AbsolutePath(facts.path)) {
  setObjectName(QStringLiteral("frmFileProperty"));
  setWindowTitle(WindowTitle(facts.path));
  setModal(false);
  auto* outer = new QVBoxLayout(this);
  // Must exist before AddPathRow and AddFactRows, which both add to it.
  form_ = new QFormLayout;
  form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  outer->addLayout(form_);
  AddPathRow(facts.path);
  if (facts.Readable()) {
    AddFactRows(facts);
  } else {
    auto* error = ReadOnlyLabel(FailureText(facts));
    error->setObjectName(QStringLiteral("lblError"));
    error->setWordWrap(true);
    outer->addWidget(error);
  }
  auto* buttons = new QDialogButtonBox;
  QPushButton* close = buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("btnClose"));
  close->setDefault(true);
  // Closing goes through reject, which also deletes the window when WA_DeleteOnClose is set.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);
  // Comes last because the height hint depends on the rows added above.
  resize(480, sizeHint().height());
}

void FilePropertyWindow::AddPathRow(const std::string& path) {
  // A line of its own so that a long path scrolls instead of widening the window.
  auto* field = new QLineEdit(DisplayText(path));
  field->setObjectName(QStringLiteral("edtPath"));
  field->setReadOnly(true);
  // A line edit leaves its cursor at the end of the text; moving it back shows the start of a long
  // path.
  field->setCursorPosition(0);
  form_->addRow(CaptionLabel(QStringLiteral("パス:")), field);
}

void FilePropertyWindow::AddRow(const QString& caption, const char* objectName, const QString& value) {
  QLabel* label = ReadOnlyLabel(value);
  label->setObjectName(QString::fromLatin1(objectName));
  form_->addRow(CaptionLabel(caption), label);
}

// The link target row appears just for symbolic links; the other rows are the same for all kinds,
// including Unknown.
void FilePropertyWindow::AddFactRows(const FileProperties& facts) {
  AddRow(QStringLiteral("種類:"), "lblKind", KindText(facts.kind));
  if (facts.kind == FileKind::SymbolicLink)
    AddRow(QStringLiteral("リンク先:"), "lblLinkTarget", DisplayText(facts.linkTarget));
  AddRow(QStringLiteral("サイズ:"), "lblSize", SizeText(facts.size));
  AddRow(QStringLiteral("作成日時:"), "lblCreated", TimeText(facts.birthTime));
  AddRow(QStringLiteral("更新日時:"), "lblModified", TimeText(facts.modificationTime));
  AddRow(QStringLiteral("アクセス日時:"), "lblAccessed", TimeText(facts.accessTime));
  AddRow(QStringLiteral("所有者:"), "lblOwner", IdText(facts.ownerName, facts.ownerId));
  AddRow(QStringLiteral("グループ:"), "lblGroup", IdText(facts.groupName, facts.groupId));
  AddRow(QStringLiteral("アクセス権:"), "lblPermissions", PermissionsText(facts.mode));
}

FilePropertyWindow* ShowOwnFilePropertyWindow(const std::string& rawPath, QWidget* parent) {
  // Clicks on the same row bring back its window: identical windows stacked up say nothing more.
  const std::string path = AbsolutePath(rawPath);
  FilePropertyWindow* window = nullptr;
  for (QWidget* open : QApplication::topLevelWidgets()) {
    auto* shown = qobject_cast<FilePropertyWindow*>(open);
    // Both paths are absolute, so a relative and an absolute spelling can match. A closed window
    // may still be listed until its deferred deletion runs; the visibility test passes over it.
    if (shown && shown->Path() == path && shown->isVisible()) window = shown;
  }
  if (!window) {
    // The file is read here, for a new window; one that is brought back keeps its earlier facts
    // and its own parent.
    window = new FilePropertyWindow(ReadFileProperties(rawPath), parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
  }
  window->show();
  window->raise();
  window->activateWindow();
  // The window deletes itself on closing, so a caller that keeps this pointer must watch for that.
  return window;
}

void ShowFileProperties(const std::string& rawPath, QWidget* parent) {
  ShowFileProperties(rawPath, parent, DefaultFileManagerCaller());
}

void ShowFileProperties(const std::string& rawPath, QWidget* parent, FileManagerCaller& caller) {
  const QPointer<QWidget> owner(parent);
  // A QPointer is null both when no parent was given and when the parent has been destroyed; this
  // flag tells the two apart in the callback.
  const bool owned = parent != nullptr;
  // The callback holds its own copy of rawPath, since it may run after this function has returned.
  RequestFileManager(kShowItemProperties, rawPath, caller, [rawPath, owner, owned] {
    if (owned && !owner) return;  // the owner closed while the file manager was asked
    ShowOwnFilePropertyWindow(rawPath, owner.data());
  });
}

}  // namespace ombrell
