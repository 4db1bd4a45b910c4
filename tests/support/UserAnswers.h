#pragma once
// Answers the real message boxes that open while a test runs, as a user does: each box, once it
// has been open for a while, gets a click on one of the given buttons through its window, where
// a window blocked by another modal one takes no input. A box that takes no click is closed by
// force after a few tries (so the test ends) and noted as unanswerable.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <vector>

namespace ombrell::test {

class UserAnswers {
 public:
  struct Box {
    QString title;
    QString text;
    bool answered = false;                  // by the click; false when it had to be closed by force
    bool otherModalShownMeanwhile = false;  // another modal window showed while the box was open
    QRect frame;                            // where it stood on the screen
  };

  // Clicks the first of `captions` that the box offers, once it has been open `waitMs`.
  UserAnswers(QStringList captions, int waitMs) : FCaptions(std::move(captions)), FWait(waitMs) {
    FTimer.setInterval(20);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    FTimer.start();
  }

  // Runs once as each box is first seen, before it is answered: lets a test act meanwhile.
  std::function<void(const Box&)> whenShown;

  const std::vector<Box>& boxes() const { return FBoxes; }
  // Waits until `count` boxes have come and none is open any longer, so that what opened the
  // last one has gone on past it; false when that does not happen within timeoutMs.
  bool waitForBoxesClosed(std::size_t count, int timeoutMs = 10000) const {
    return QTest::qWaitFor([this, count] { return FBoxes.size() >= count && OpenBox() == nullptr; },
                           timeoutMs);
  }
  bool allAnswered() const {
    for (const Box& box : FBoxes)
      if (!box.answered) return false;
    return true;
  }

  // Clicks the button the way the pointer does, through the window system.
  static void ClickAsTheUser(QAbstractButton* button) {
    QWidget* window = button->window();
    const QPoint at = button->mapTo(window, button->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
  }

 private:
  static constexpr int kTries = 10;

  static QMessageBox* OpenBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
  }

  static bool OtherModalVisible(const QWidget* box) {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget != box && widget->isVisible() && widget->isModal()) return true;
    return false;
  }

  void Tick() {
    QMessageBox* box = OpenBox();
    if (!box) {
      FCurrent = nullptr;
      return;
    }
    if (box != FCurrent) {
      FCurrent = box;
      FBoxes.push_back({box->windowTitle(), box->text(), false, false, box->frameGeometry()});
      FOpenSince.restart();
      FTries = 0;
      FOthersAtStart = OtherModalVisible(box);
      if (whenShown) whenShown(FBoxes.back());
    }
    Box& seen = FBoxes.back();
    if (!FOthersAtStart && OtherModalVisible(box)) seen.otherModalShownMeanwhile = true;
    if (FOpenSince.elapsed() < FWait) return;
    if (FTries++ < kTries) {
      for (const QString& caption : FCaptions)
        for (QAbstractButton* button : box->buttons())
          if (button->text() == caption) {
            seen.answered = true;  // taken back below if the box is still open next time
            ClickAsTheUser(button);
            return;
          }
      return;
    }
    seen.answered = false;
    box->done(QDialog::Rejected);
  }

  QStringList FCaptions;
  int FWait;
  QTimer FTimer;
  QPointer<QMessageBox> FCurrent;
  std::vector<Box> FBoxes;
  QElapsedTimer FOpenSince;
  int FTries = 0;
  bool FOthersAtStart = false;
};

}  // namespace ombrell::test
