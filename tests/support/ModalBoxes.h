#pragma once
// Answers real modal message boxes from a test: the press happens from the event loop that the
// box itself runs, once the box is the active modal window.
#include <QAbstractButton>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>

#include "tests/support/WhenModalShown.h"

namespace ombrell::test {

struct SeenBox {
  QString title;
  QString text;
  QStringList buttons;
  QObject looking;  // the looking for the box stops when the record goes
};

// Presses the button captioned `caption` of the next modal message box that has one, noting what
// that box showed.
inline void pressWhenShown(const QString& caption, SeenBox& seen) {
  detail::whenModalShown(seen.looking, [caption, &seen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    QAbstractButton* pressed = nullptr;
    if (box && box->isVisible())
      for (QAbstractButton* button : box->buttons())
        if (button->text() == caption) pressed = button;
    if (!pressed) return false;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.buttons.clear();
    for (QAbstractButton* button : box->buttons())
      seen.buttons << button->text();
    pressed->click();
    return true;
  });
}

}  // namespace ombrell::test
