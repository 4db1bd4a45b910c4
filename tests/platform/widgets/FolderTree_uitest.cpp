#include "platform/widgets/FolderTree.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileSystemModel>
#include <QTest>

#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

TEST(FolderTree, OpensScrolledToTheHomeFolder) {
  test::TempDir dir;
  const std::string home = dir.makeDir("deep/er/home");
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n"})
    dir.makeDir(std::string("deep/er/") + name);  // siblings enough to push it out of a short view
  const QByteArray savedHome = qgetenv("HOME");
  qputenv("HOME", QByteArray::fromStdString(home));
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
  qputenv("HOME", savedHome);
}

}  // namespace
}  // namespace ombrell
