#pragma once
// A shown main window for the window tests, plus drag-and-drop and lookup helpers.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QRadioButton>
#include <QTableView>
#include <QUrl>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "app/ResultListModel.h"
#include "app/TargetListModel.h"
#include "app/Unit1.h"
#include "components/widgets/STSPRBAR.h"
#include "platform/core/FileIdentity.h"
#include "platform/widgets/DesktopServices.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell::test {

// The real message boxes while it lives, in place of a test's script.
class RealMessageBoxes {
 private:
  WidgetMessageDialogs boxes_;
  ScopedMessageDialogs installed_{boxes_};
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm1>();
    form->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    form.reset();
    while (QApplication::overrideCursor())
      QApplication::restoreOverrideCursor();
  }

  template <typename T>
  T* control(const char* name) const {
    T* found = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // As a person would: with the items enabled as the timer leaves them.
  void trigger(const char* item) const {
    form->Timer1Timer();
    control<QAction>(item)->trigger();
  }
  // The same, for an item that must be enabled then.
  void triggerEnabled(const char* item) const {
    form->Timer1Timer();
    QAction* action = control<QAction>(item);
    ASSERT_TRUE(action->isEnabled()) << item;
    action->trigger();
  }
  ResultListModel& rows() const { return form->ResultList(); }
  QTableView* view() const { return control<QTableView>("ListView1"); }
  TStatusBar* statusBar() const { return control<TStatusBar>("StatusBar1"); }
  // The list's row of a path.
  int rowOf(const std::string& path) const {
    for (std::size_t row = 0; row < rows().Count(); ++row)
      if (rows().Caption(row) == path) return static_cast<int>(row);
    ADD_FAILURE() << path << " is not in the list";
    return 0;
  }
  bool checked(const std::string& path) const {
    return rows().Checked(static_cast<std::size_t>(rowOf(path)));
  }
  // A search from the window over the files, in the mode of the radio button named; in the
  // content mode, whole files are compared where wholeFile is set.
  void searchFromWindow(const char* mode, const std::vector<std::string>& files, bool wholeFile = false) {
    for (const std::string& file : files)
      form->AddFileToList(file);
    control<QRadioButton>(mode)->click();
    if (wholeFile) control<QComboBox>("ComboBox1")->setCurrentText(QStringLiteral("全体"));
    form->btnSearchStartClick();
  }

  std::vector<std::string> entries() const { return form->TargetList().Items(); }
  // The result rows' paths and check marks, in the list's order.
  std::vector<std::string> captions() const {
    std::vector<std::string> texts;
    for (std::size_t row = 0; row < form->ResultList().Count(); ++row)
      texts.emplace_back(form->ResultList().Caption(row));
    return texts;
  }
  std::vector<bool> checks() const {
    std::vector<bool> marks;
    for (std::size_t row = 0; row < form->ResultList().Count(); ++row)
      marks.push_back(form->ResultList().Checked(row));
    return marks;
  }

  // A result row for path, as a search would add it (in the name group 1), with the file as it is
  // now recorded as what the search found; the list's views know of it at once.
  void addRow(const std::string& path, bool checked = false) {
    ResultListModel& rows = form->ResultList();
    TResultRow row;
    row.FilePath = path;
    row.NameNo = 1;
    row.Identity = CurrentIdentity(path).value_or(FileIdentity{});
    rows.Add(row);
    rows.SetChecked(rows.Count() - 1, checked);
    rows.Flush();  // the views hear of it now, not at the next event processing
  }

  // A drag from a file manager over `target` (at its centre), then the drop if the window took it.
  // Returns whether the drag was accepted; the drop's work runs before it returns.
  bool dropOn(QWidget* target, const std::vector<std::string>& paths) {
    QMimeData data;
    QByteArray list;
    for (const std::string& path : paths)
      list += LocalFileUrl(path).toEncoded() + "\r\n";
    data.setData(QStringLiteral("text/uri-list"), list);
    const QPoint local = target->rect().center();
    QDragEnterEvent enter(local, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    const QPoint at = target->mapTo(form.get(), local);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    QCoreApplication::processEvents();
    return drop.isAccepted();
  }

  // A drag as the window system delivers it: it enters the window over `enterOver`, moves over
  // each of `movesOver` and, if the last move was taken, drops there. Every event goes to the
  // window, which hands it to the widget under the pointer. Returns whether each move was taken.
  std::vector<bool> dragThroughTheWindow(QWidget* enterOver, const std::vector<QWidget*>& movesOver,
                                         const std::vector<std::string>& paths) {
    QMimeData data;
    QByteArray list;
    for (const std::string& path : paths)
      list += LocalFileUrl(path).toEncoded() + "\r\n";
    data.setData(QStringLiteral("text/uri-list"), list);
    QWindow* window = form->windowHandle();
    const auto at = [this](QWidget* widget) { return widget->mapTo(form.get(), widget->rect().center()); };
    QDragEnterEvent enter(at(enterOver), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    std::vector<bool> taken;
    for (QWidget* over : movesOver) {
      QDragMoveEvent move(at(over), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(window, &move);
      taken.push_back(move.isAccepted());
    }
    if (!taken.empty() && taken.back()) {
      QDropEvent drop(at(movesOver.back()), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(window, &drop);
    } else {
      QDragLeaveEvent leave;
      QApplication::sendEvent(window, &leave);
    }
    QCoreApplication::processEvents();
    return taken;
  }

  std::unique_ptr<TForm1> form;
};

}  // namespace ombrell::test
