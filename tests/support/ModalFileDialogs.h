#pragma once
// Answers the toolkit's real file dialog from a test, as a person would: the keys go to it from
// the event loop that the dialog itself runs, once it is the active modal window.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>

#include "tests/support/WhenModalShown.h"

namespace ombrell::test {

struct SeenFileDialog {
  QString title;
  QStringList filters;
  QString filter;   // chosen when it opened
  QString name;     // in the file name box when it opened
  QObject looking;  // the looking for the dialog stops when the record goes
};

namespace detail {

inline void whenFileDialogShown(const std::function<void(QFileDialog&)>& act, SeenFileDialog& seen) {
  whenModalShown(seen.looking, [act, &seen](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!dialog || !dialog->isVisible() || !name) return false;
    seen.title = dialog->windowTitle();
    seen.filters = dialog->nameFilters();
    seen.filter = dialog->selectedNameFilter();
    seen.name = name->text();
    act(*dialog);
    return true;
  });
}

}  // namespace detail

// Picks the type captioned `filter` (empty: the one chosen), puts `path` in the file name box in
// place of what is there, and presses the save button.
inline void saveWhenShown(const QString& path, const QString& filter, SeenFileDialog& seen) {
  detail::whenFileDialogShown(
      [path, filter](QFileDialog& dialog) {
        if (!filter.isEmpty()) {
          auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
          const int index = types ? types->findText(filter) : -1;
          if (index >= 0) {
            types->setCurrentIndex(index);
            emit types->activated(index);  // as a choice with the mouse tells it
          }
        }
        // Set at once rather than key by key: the box's completer would open its list over it.
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        buttons->button(QDialogButtonBox::Save)->click();
      },
      seen);
}

// Puts `path` in the file name box of the next file dialog and presses its open button.
inline void openWhenShown(const QString& path, SeenFileDialog& seen) {
  detail::whenFileDialogShown(
      [path](QFileDialog& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        buttons->button(QDialogButtonBox::Open)->click();
      },
      seen);
}

// Puts `folder` in the folder box of the next folder dialog and presses its accept button.
inline void chooseFolderWhenShown(const QString& folder, SeenFileDialog& seen) {
  openWhenShown(folder, seen);
}

// Presses Escape in the next file dialog.
inline void cancelWhenShown(SeenFileDialog& seen) {
  detail::whenFileDialogShown([](QFileDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }, seen);
}

}  // namespace ombrell::test
