#include "platform/widgets/FolderTree.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QDragMoveEvent>
#include <QFileSystemModel>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

TEST(FolderTree, OpensScrolledToTheHomeFolder) {
  test::TempDir dir;
  const std::string home = dir.makeDir("deep/er/home");
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n"})
    dir.makeDir(std::string("deep/er/") + name);  // siblings enough to push it out of a short view
  const test::ScopedEnv scopedHome("HOME", home);
  {
    TItoShTreeView tree;
    tree.resize(193, 100);
    tree.show();
    auto* model = qobject_cast<QFileSystemModel*>(tree.model());
    ASSERT_NE(model, nullptr);
    const QModelIndex index = model->index(QString::fromStdString(home));
    ASSERT_TRUE(index.isValid());
    const auto inView = [&] {
      const QRect place = tree.visualRect(model->index(QString::fromStdString(home)));
      return place.isValid() && tree.viewport()->rect().contains(place.center());
    };
    EXPECT_TRUE(QTest::qWaitFor(inView, 5000)) << "the home folder is in view once its folders are read";
    // Its siblings are read later and come in above and below it (a to h sort before "home"):
    // once all fifteen are in, it must be in view again, scrolled back after they pushed it.
    const QModelIndex parent = model->index(QString::fromStdString(dir / "deep/er"));
    const auto allSiblingsInAndHomeInView = [&] { return model->rowCount(parent) == 15 && inView(); };
    EXPECT_TRUE(QTest::qWaitFor(allSiblingsInAndHomeInView, 5000))
        << model->rowCount(parent) << " of 15 folders read; in view: " << inView();
    EXPECT_TRUE(tree.SelectedFolder().empty()) << "nothing is chosen for the add button";
  }
}

// A drag that passes over the tree (one of its own folders on the way to the target list, or files
// from a file manager) never scrolls it: near its edges the view would otherwise scroll on its own.
TEST(FolderTree, ADragPassingOverItDoesNotScrollIt) {
  test::TempDir dir;
  for (int i = 0; i < 60; ++i)
    dir.makeDir("many/folder" + std::to_string(100 + i));
  TItoShTreeView tree;
  tree.resize(193, 120);
  tree.show();
  auto* model = qobject_cast<QFileSystemModel*>(tree.model());
  const QModelIndex many = model->index(QString::fromStdString(dir / "many"));
  ASSERT_TRUE(many.isValid());
  ASSERT_TRUE(tree.SelectFolder(dir / "many"));
  tree.expand(many);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(many) == 60; }, 5000));
  tree.scrollTo(model->index(0, 0, many), QAbstractItemView::PositionAtTop);
  QCoreApplication::processEvents();
  QScrollBar* bar = tree.verticalScrollBar();
  ASSERT_LT(bar->value(), bar->maximum()) << "there is room to scroll down";
  const int before = bar->value();
  EXPECT_FALSE(tree.viewport()->acceptDrops()) << "the window, not the tree, sees drags over it";

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "many"))});
  const QPoint nearBottom(tree.viewport()->width() / 2, tree.viewport()->height() - 3);
  QDragEnterEvent enter(nearBottom, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree.viewport(), &enter);
  QDragMoveEvent move(nearBottom, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree.viewport(), &move);
  // The view steps an auto-scroll every 50 ms: 600 ms is a dozen steps that did not come.
  QTest::qWait(600);
  EXPECT_EQ(bar->value(), before);
  QDragLeaveEvent leave;
  QApplication::sendEvent(tree.viewport(), &leave);
}

}  // namespace
}  // namespace ombrell
