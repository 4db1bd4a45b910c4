#include "platform/fileop/FileOperationWidgetDialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/DisplayText.h"

namespace ombrell::fileop {

namespace {

// Short runs finish without a progress window.
constexpr int kProgressDelayMs = 500;

QString shown(const std::string& bytes) {
  return DisplayText(bytes);
}

}  // namespace

// The progress window of one run. It shows itself once the run has worked for a while; while a
// box of the run is open it stays as it is, since a modal window coming up over the box would
// take the user's input from it.
class FileOperationProgressWindow : public QDialog {
 public:
  FileOperationProgressWindow(const QString& title, int total) {
    setObjectName(QStringLiteral("FileOperationProgress"));
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    FName = new QLabel(this);
    FName->setObjectName(QStringLiteral("lblName"));
    FName->setMinimumWidth(360);
    FName->setTextFormat(Qt::PlainText);
    FBar = new QProgressBar(this);
    FBar->setObjectName(QStringLiteral("barProgress"));
    FBar->setRange(0, total);
    FBar->setValue(0);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    layout->addWidget(FName);
    layout->addWidget(FBar);
    layout->addLayout(buttons);
    FDelay.setSingleShot(true);
    connect(&FDelay, &QTimer::timeout, this, [this] { ShowWhenFree(); });
    FDelay.start(kProgressDelayMs);
  }

  void Step(int done, const QString& name) {
    FName->setText(name);
    FBar->setValue(done);
  }
  bool Cancelled() const { return FCancelled; }

  // A box of the run opens; the window stays hidden or shown as it is until the box closes.
  void Hold() { ++FHeld; }
  // The box has closed: a window still waiting for its delay waits it anew, so that it comes
  // up only when the work after the box takes long.
  void Release() {
    if (--FHeld == 0 && FDue) {
      FDue = false;
      FDelay.start(kProgressDelayMs);
    }
  }

  void reject() override {
    FCancelled = true;  // the cancel button, Escape or the close box
    hide();
  }

 private:
  void ShowWhenFree() {
    if (FCancelled) return;
    if (FHeld > 0) {
      FDue = true;
      return;
    }
    show();
  }

  QLabel* FName;
  QProgressBar* FBar;
  QTimer FDelay;
  int FHeld = 0;
  bool FDue = false;
  bool FCancelled = false;
};

// Holds the run's progress window while a box is open, and gives the box the window as its
// parent when it is shown, so that the box stands over it.
class WidgetFileOperationDialogs::BoxOverProgress {
 public:
  explicit BoxOverProgress(const QPointer<FileOperationProgressWindow>& progress) : FProgress(progress) {
    if (FProgress) FProgress->Hold();
  }
  ~BoxOverProgress() {
    if (FProgress) FProgress->Release();
  }
  BoxOverProgress(const BoxOverProgress&) = delete;
  BoxOverProgress& operator=(const BoxOverProgress&) = delete;

  QWidget* parent() const { return FProgress && FProgress->isVisible() ? FProgress.data() : nullptr; }

 private:
  QPointer<FileOperationProgressWindow> FProgress;
};

namespace {

bool askYesNo(const QString& text, QWidget* parent) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), text, QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

class WidgetFileOperationProgress : public FileOperationProgress {
 public:
  WidgetFileOperationProgress(const std::string& title, int total) : FWindow(shown(title), total) {}

  FileOperationProgressWindow* window() { return &FWindow; }
  void step(int done, const std::string& name) override {
    FWindow.Step(done, shown(name));
    QCoreApplication::processEvents();
  }
  bool cancelled() override { return FWindow.Cancelled(); }

 private:
  FileOperationProgressWindow FWindow;
};

}  // namespace

bool WidgetFileOperationDialogs::confirm(const std::string& text) {
  const BoxOverProgress over(FProgress);
  return askYesNo(shown(text), over.parent());
}

CollisionAnswer WidgetFileOperationDialogs::askReplace(const std::string& target) {
  const BoxOverProgress over(FProgress);
  QMessageBox box(QMessageBox::Question, QStringLiteral("確認"),
                  QStringLiteral("「%1」は既にあります。置き換えますか？").arg(shown(target)),
                  QMessageBox::NoButton, over.parent());
  QPushButton* replace = box.addButton(QStringLiteral("置き換える(&R)"), QMessageBox::YesRole);
  QPushButton* skip = box.addButton(QStringLiteral("スキップ(&S)"), QMessageBox::NoRole);
  QPushButton* cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
  box.setDefaultButton(skip);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == replace) return CollisionAnswer::Replace;
  return box.clickedButton() == skip ? CollisionAnswer::Skip : CollisionAnswer::Cancel;
}

bool WidgetFileOperationDialogs::confirmCreateFolder(const std::string& folder) {
  const BoxOverProgress over(FProgress);
  return askYesNo(QStringLiteral("フォルダ「%1」はありません。作成しますか？").arg(shown(folder)),
                  over.parent());
}

std::unique_ptr<FileOperationProgress> WidgetFileOperationDialogs::openProgress(const std::string& title,
                                                                                int total) {
  auto progress = std::make_unique<WidgetFileOperationProgress>(title, total);
  FProgress = progress->window();
  return progress;
}

void WidgetFileOperationDialogs::showError(const std::string& path, const std::string& message) {
  const BoxOverProgress over(FProgress);
  QMessageBox box(QMessageBox::Critical, QStringLiteral("エラー"), shown(path) + "\n\n" + shown(message),
                  QMessageBox::NoButton, over.parent());
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.exec();
}

FileOperationDialogs& CurrentFileOperationDialogs() {
  static WidgetFileOperationDialogs windows;
  FileOperationDialogs* installed = ScopedFileOperationDialogs::Installed();
  return installed ? *installed : windows;
}

}  // namespace ombrell::fileop
