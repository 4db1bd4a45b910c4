#pragma once
// Answers real modal message boxes from a test: the press happens from the event loop that the
// box itself runs, once the box is the active modal window.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace ombrell::test {

struct SeenBox {
  QString title;
  QString text;
  QStringList buttons;
};

// Presses the button captioned `caption` of the next modal message box that has one, noting what
// that box showed.
inline void pressWhenShown(const QString& caption, SeenBox& seen) {
  QTimer::singleShot(0, [caption, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QAbstractButton* pressed = nullptr;
    if (box && box->isVisible())
      for (QAbstractButton* button : box->buttons())
        if (button->text() == caption) pressed = button;
    if (!pressed) {
      pressWhenShown(caption, seen);
      return;
    }
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.buttons.clear();
    for (QAbstractButton* button : box->buttons())
      seen.buttons << button->text();
    pressed->click();
  });
}

}  // namespace ombrell::test
