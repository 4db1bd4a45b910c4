#include "platform/fileop/widgets/FileOperationWidgetDialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/core/DisplayText.h"
#include "platform/widgets/ProgressPacing.h"

namespace ombrell::fileop {

namespace {

// Short runs finish without a progress window.
constexpr int kProgressDelayMs = 500;
// The failed items a run's last box names; the rest are counted, and listed in its details.
constexpr int kListedFailures = 10;

QString ShownText(const std::string& bytes) {
  return DisplayText(bytes);
}

}  // namespace

// The progress window of one run. It shows itself once the run has worked for a while; while a
// box of the run is open it stays as it is, since a modal window coming up over the box would
// take the user's input from it.
class FileOperationProgressWindow : public QDialog {
 public:
  FileOperationProgressWindow(const QString& title, int total) : pacing_([this](int) { ShowLatestStep(); }) {
    setObjectName(QStringLiteral("FileOperationProgress"));
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("lblName"));
    name_->setMinimumWidth(360);
    name_->setTextFormat(Qt::PlainText);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("barProgress"));
    bar_->setRange(0, total);
    bar_->setValue(0);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    layout->addWidget(name_);
    layout->addWidget(bar_);
    layout->addLayout(buttons);
    delay_.setSingleShot(true);
    connect(&delay_, &QTimer::timeout, this, [this] { ShowWhenFree(); });
    delay_.start(kProgressDelayMs);
  }

  // The name and the count change together, at the pace a screen reader can follow: every step
  // counts as a change, also one that leaves the count as it was.
  void Step(int done, const QString& name) {
    latestDone_ = done;
    latestName_ = name;
    pacing_.SetValue(++steps_);
  }
  bool Cancelled() const { return cancelled_; }

  // A box of the run opens; the window stays hidden or shown as it is until the box closes.
  void Hold() { ++held_; }
  // The box has closed: a window still waiting for its delay waits it anew, so that it comes
  // up only when the work after the box takes long.
  void Release() {
    if (--held_ == 0 && due_) {
      due_ = false;
      delay_.start(kProgressDelayMs);
    }
  }

  void reject() override {
    cancelled_ = true;  // the cancel button, Escape or the close box
    hide();
  }

 private:
  void ShowLatestStep() {
    name_->setText(latestName_);
    bar_->setValue(latestDone_);
  }

  void ShowWhenFree() {
    if (cancelled_) return;
    if (held_ > 0) {
      due_ = true;
      return;
    }
    show();
  }

  QLabel* name_;
  QProgressBar* bar_;
  int steps_ = 0;
  int latestDone_ = 0;
  QString latestName_;
  ProgressPacing pacing_;
  QTimer delay_;
  int held_ = 0;
  bool due_ = false;
  bool cancelled_ = false;
};

// Holds the run's progress window while a box is open, and gives the box the window as its
// parent when it is shown, so that the box stands over it.
class WidgetFileOperationDialogs::BoxOverProgress {
 public:
  explicit BoxOverProgress(const QPointer<FileOperationProgressWindow>& progress) : progress_(progress) {
    if (progress_) progress_->Hold();
  }
  ~BoxOverProgress() {
    if (progress_) progress_->Release();
  }
  BoxOverProgress(const BoxOverProgress&) = delete;
  BoxOverProgress& operator=(const BoxOverProgress&) = delete;

  QWidget* parent() const { return progress_ && progress_->isVisible() ? progress_.data() : nullptr; }

 private:
  QPointer<FileOperationProgressWindow> progress_;
};

namespace {

bool AskYesNo(const QString& text, QWidget* parent) {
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
  WidgetFileOperationProgress(const std::string& title, int total) : window_(ShownText(title), total) {}

  FileOperationProgressWindow* window() { return &window_; }
  void Step(int done, const std::string& name) override {
    window_.Step(done, ShownText(name));
    QCoreApplication::processEvents();
  }
  bool Cancelled() override { return window_.Cancelled(); }

 private:
  FileOperationProgressWindow window_;
};

}  // namespace

bool WidgetFileOperationDialogs::Confirm(const std::string& text) {
  const BoxOverProgress over(progress_);
  return AskYesNo(ShownText(text), over.parent());
}

CollisionAnswer WidgetFileOperationDialogs::AskReplace(const std::string& target) {
  const BoxOverProgress over(progress_);
  QMessageBox box(QMessageBox::Question, QStringLiteral("確認"),
                  QStringLiteral("「%1」は既にあります。置き換えますか？").arg(ShownText(target)),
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

bool WidgetFileOperationDialogs::ConfirmCreateFolder(const std::string& folder) {
  const BoxOverProgress over(progress_);
  return AskYesNo(QStringLiteral("フォルダ「%1」はありません。作成しますか？").arg(ShownText(folder)),
                  over.parent());
}

std::unique_ptr<FileOperationProgress> WidgetFileOperationDialogs::OpenProgress(const std::string& title,
                                                                                int total) {
  auto progress = std::make_unique<WidgetFileOperationProgress>(title, total);
  progress_ = progress->window();
  return progress;
}

ErrorAnswer WidgetFileOperationDialogs::ShowError(const std::string& path, const std::string& message) {
  const BoxOverProgress over(progress_);
  QMessageBox box(QMessageBox::Critical, QStringLiteral("エラー"),
                  ShownText(path) + "\n\n" + ShownText(message), QMessageBox::NoButton, over.parent());
  box.setObjectName(QStringLiteral("FileOperationError"));
  QPushButton* skip = box.addButton(QStringLiteral("スキップ"), QMessageBox::AcceptRole);
  skip->setObjectName(QStringLiteral("btnSkip"));
  QPushButton* skipAll = box.addButton(QStringLiteral("すべてスキップ"), QMessageBox::AcceptRole);
  skipAll->setObjectName(QStringLiteral("btnSkipAll"));
  QPushButton* abort = box.addButton(QStringLiteral("中止"), QMessageBox::RejectRole);
  abort->setObjectName(QStringLiteral("btnAbort"));
  box.setDefaultButton(skip);
  box.setEscapeButton(abort);  // Escape and the close box stop the run: nothing more is done unasked
  box.exec();
  if (box.clickedButton() == skip) return ErrorAnswer::Skip;
  return box.clickedButton() == skipAll ? ErrorAnswer::SkipAll : ErrorAnswer::Abort;
}

void WidgetFileOperationDialogs::ShowFailed(const std::string& heading,
                                            const std::vector<FailedItem>& items) {
  const BoxOverProgress over(progress_);
  QStringList lines;
  for (const FailedItem& item : items)
    lines << ShownText(item.path) + QStringLiteral(": ") + ShownText(item.reason);
  QStringList shown = lines.mid(0, kListedFailures);
  if (lines.size() > kListedFailures)
    shown << QStringLiteral("ほか %1 件")
                 .arg(QLocale(QLocale::Japanese).toString(lines.size() - kListedFailures));
  QMessageBox box(QMessageBox::Warning, QStringLiteral("エラー"),
                  ShownText(heading) + "\n" + shown.join(QLatin1Char('\n')), QMessageBox::NoButton,
                  over.parent());
  box.setObjectName(QStringLiteral("FileOperationFailures"));
  // Every item, for a list longer than the box shows.
  if (lines.size() > kListedFailures) box.setDetailedText(lines.join(QLatin1Char('\n')));
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.exec();
}

FileOperationDialogs& CurrentFileOperationDialogs() {
  static WidgetFileOperationDialogs windows;
  FileOperationDialogs* installed = ScopedFileOperationDialogs::Installed();
  return installed ? *installed : windows;
}

}  // namespace ombrell::fileop
