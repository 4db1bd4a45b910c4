// The target list: drops, folder expansion with its question and stop, and the selection commands.
#include <unistd.h>
#include <QAction>
#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>

#include "components/widgets/STSPRBAR.h"
#include "platform/core/DirectoryReader.h"
#include "platform/core/DisplayText.h"
#include "platform/widgets/FolderTree.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/DeepChain.h"
#include "tests/support/MessageScript.h"
#include "tests/support/TempDir.h"
#include "tests/support/UserAnswers.h"

namespace ombrell::test {
namespace {

using TModalResult::mrNo;
using TModalResult::mrYes;

// Drives the window through drops, button and toolbar actions and direct calls, then checks the
// entries, the messages shown and whether the window is idle or busy. An expansion runs to its end
// inside the call that starts it, so a test that must act in the middle of a walk hooks the list's
// Added signal or the moment the question is shown. Answers to questions are scripted before the
// call that asks them and are taken in order. The selection tests build on the same fixture and
// start from five ready entries.
const QString kQuestion = QStringLiteral("フォルダの中の全ファイルをリストに追加しますか？\nフォルダ名：");

class TargetListTest : public WindowTest {
 protected:
  QListView* list() const { return control<QListView>("ListBox1"); }
  // Add and Stop trade places, so both are checked along with the list and the cursor. isHidden()
  // looks at the control's own hidden state, not at whether the window is on screen, so this still
  // holds after the window has closed.
  bool idle() const {
    return !control<QPushButton>("btnAdd")->isHidden() && control<QPushButton>("btnStop")->isHidden() &&
           list()->isEnabled() && QApplication::overrideCursor() == nullptr;
  }
  // Not the plain opposite of idle(): a half-restored window, say with Stop hidden but the wait
  // cursor left on, fails both. The cursor pointer is tested before its shape is read because it
  // is null when no override is set.
  bool busy() const {
    return control<QPushButton>("btnAdd")->isHidden() && !control<QPushButton>("btnStop")->isHidden() &&
           !list()->isEnabled() && QApplication::overrideCursor() &&
           QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  }
  // Runs `action` once, when the list reaches `count` entries.
  void whenCountReaches(int count, std::function<void()> action) {
    // The flag is shared because the connection outlives this function and the handler, being a
    // const lambda, could not change a bool it had captured by value.
    auto fired = std::make_shared<bool>(false);
    // The form is the context object, so the connection ends with it. The action runs inside the
    // signal, that is, while the walk that added the entry is still under way.
    QObject::connect(&form->TargetList(), &TargetListModel::Added, form.get(),
                     [count, action, fired](int now) {
                       // The flag is set before the action runs, since the action may add entries
                       // itself and come back here through the same signal.
                       if (*fired || now != count) return;
                       *fired = true;
                       action();
                     });
  }
  std::vector<std::string> sortedEntries() const {
    std::vector<std::string> all = entries();
    std::sort(all.begin(), all.end());
    return all;
  }
  TempDir dir;
};

TEST_F(TargetListTest, DroppedFileComesFirstAndEachFolderIsAskedAbout) {
  const std::string file = dir.writeFile("single.txt", "x");
  dir.writeFile("one/a.txt", "a");
  dir.writeFile("one/sub/b.txt", "b");
  dir.writeFile("two/c.txt", "c");
  MessageScript messages;
  // Yes belongs to the folder "one" and No to "two", in the order of the drop.
  messages.answer({mrYes, mrNo});
  ASSERT_TRUE(dropOn(list()->viewport(), {file, dir / "one", dir / "two"}));
  // An ASSERT, because the loop below indexes both messages.
  ASSERT_EQ(messages.shown().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(messages.shown()[i].title, "確認");
    EXPECT_EQ(messages.shown()[i].buttons, mbYes | mbNo);
    EXPECT_FALSE(messages.shown()[i].plain);
  }
  EXPECT_EQ(messages.shown()[0].text, kQuestion + QString::fromStdString(dir / "one"));
  EXPECT_EQ(messages.shown()[1].text, kQuestion + QString::fromStdString(dir / "two"));
  const std::vector<std::string> all = entries();
  ASSERT_EQ(all.size(), 3u) << "the folder answered No adds nothing";
  EXPECT_EQ(all[0], file);
  // The order in which a directory is read is not fixed, so the expanded part is sorted before
  // comparing. The dropped file is left out of the sort, which keeps its first place a real check.
  std::vector<std::string> expanded(all.begin() + 1, all.end());
  std::sort(expanded.begin(), expanded.end());
  EXPECT_EQ(expanded, (std::vector<std::string>{dir / "one/a.txt", dir / "one/sub/b.txt"}));
  // Rows reach the view in batches, so the row count can lag behind the entries until the model is
  // flushed. Equal numbers here show that nothing is left waiting.
  EXPECT_EQ(list()->model()->rowCount(), 3) << "the view is told of every entry when the walk ends";
  EXPECT_TRUE(idle());
}

TEST_F(TargetListTest, NoEntryTwiceButLetterCaseCounts) {
  const std::string lower = dir.writeFile("a.txt");
  const std::string upper = dir.writeFile("A.txt");
  // The same path twice in one drop; the next drop then repeats it across drops, and on another
  // control than the list.
  ASSERT_TRUE(dropOn(list()->viewport(), {lower, lower}));
  ASSERT_TRUE(dropOn(control<QWidget>("Panel1"), {lower, upper}));
  EXPECT_EQ(entries(), (std::vector<std::string>{lower, upper}));
  MessageScript messages;
  messages.answer({mrYes});
  // The folder holds just the two files already listed, so answering Yes walks over both and must
  // leave the count at 2.
  form->AddFolderToList(dir.path());
  EXPECT_EQ(entries().size(), 2u) << "expanding the same folder again adds nothing new";
}

TEST_F(TargetListTest, NameThatCannotBeReadIsReportedOnceAndTheRestGoesOn) {
  const std::string kept = dir.writeFile("kept.txt");
  MessageScript messages;
  // gone.txt is never created and stands first, so kept.txt is reached only if the failure does
  // not end the loop over the names.
  form->WMDropFiles({dir / "gone.txt", kept});
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_TRUE(messages.shown()[0].plain);
  EXPECT_EQ(messages.shown()[0].title, "Ombrell");
  EXPECT_EQ(messages.shown()[0].text, "ファイルまたはフォルダ情報が取得できません");
  EXPECT_EQ(entries(), std::vector<std::string>{kept});
}

TEST_F(TargetListTest, AFolderDeeperThanTheDescriptorsLeftIsAddedAsFarAsTheyReachAndSaysSo) {
  std::string folder;
  // Each level nests one folder deeper and holds two files, one directly and one in the side
  // folder "s". Forty levels make 80 files, the number the final count is compared with.
  for (int level = 0; level < 40; ++level) {
    folder += "d" + std::to_string(level) + "/";
    dir.writeFile(folder + "f", "x");
    dir.writeFile(folder + "s/f", "x");
  }
  MessageScript messages;
  messages.answer({mrYes});
  {
    // The block ends the shortage before the checks run, so they do not work under it themselves.
    const RunOutOfFolderDescriptors runOut(8);
    form->AddFolderToList(dir.path());
  }
  // The first message is the question, the second the error.
  ASSERT_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(messages.shown()[1].title, QStringLiteral("エラー"));
  EXPECT_TRUE(messages.shown()[1].text.startsWith(
      QStringLiteral("開いているファイルが多すぎるため、フォルダの追加を中止しました。\n") +
      QString::fromStdString(dir.path())))
      << messages.shown()[1].text.toStdString();
  // The system's own text for EMFILE closes the message, after the folder's path.
  EXPECT_TRUE(messages.shown()[1].text.endsWith(QStringLiteral("\nToo many open files")));
  // Fewer than 80 shows that the walk was cut short; the exact number depends on how many folders
  // it holds open at once.
  EXPECT_LT(entries().size(), 80u);
  EXPECT_TRUE(control<QListView>("ListBox1")->isEnabled()) << "the window is usable again";
}

TEST_F(TargetListTest, LinksAreNotTargets) {
  const std::string target = dir.writeFile("real.txt");
  ASSERT_EQ(::symlink(target.c_str(), (dir / "link.txt").c_str()), 0);
  MessageScript messages;
  // A link is passed over in silence, unlike a name that cannot be read, which brings a message.
  form->WMDropFiles({dir / "link.txt"});
  EXPECT_TRUE(entries().empty());
  EXPECT_TRUE(messages.shown().empty());
}

TEST_F(TargetListTest, ALinkedFolderWithATrailingDelimiterIsStillALink) {
  dir.writeFile("real/a.txt");
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "linked").c_str()), 0);
  MessageScript messages;
  messages.answer({mrYes});
  // With a trailing slash the system resolves "linked/" to the folder behind it, even for lstat.
  // The link is recognised only if the delimiter is taken off before the check.
  ASSERT_TRUE(dropOn(list()->viewport(), {dir / "linked/", dir / "real/"}));
  ASSERT_EQ(messages.shown().size(), 1u) << "asked about the real folder only";
  // The question shows the path as it was dropped, delimiter included, while the entry below has a
  // single slash at the join.
  EXPECT_EQ(messages.shown()[0].text, kQuestion + QString::fromStdString(dir / "real/"));
  EXPECT_EQ(entries(), std::vector<std::string>{dir / "real/a.txt"});
}

TEST_F(TargetListTest, DropsOnTheFolderTreeDoNothing) {
  const std::string file = dir.writeFile("a.txt");
  MessageScript messages;
  auto* tree = control<QAbstractItemView>("ItoShTreeView1");
  EXPECT_FALSE(dropOn(tree->viewport(), {file}));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
  // Sent straight to the window, past the drag events that would have refused it, so the drop
  // handler has to judge the position itself. The point is therefore mapped into the form's
  // coordinates.
  QDropEvent drop(tree->mapTo(form.get(), tree->rect().center()), Qt::CopyAction, &data, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(form.get(), &drop);
  // The handling of a drop may be put off until after the event; pumping once gives a wrongly
  // accepted one the chance to show.
  QCoreApplication::processEvents();
  EXPECT_TRUE(entries().empty());
  EXPECT_TRUE(messages.shown().empty());
}

TEST_F(TargetListTest, ADragThatEntersOverTheTreeIsTakenOnceItReachesTheList) {
  // From the tree to the list, or from a file manager on the left across the tree.
  const std::string file = dir.writeFile("a.txt");
  QWidget* tree = control<QAbstractItemView>("ItoShTreeView1")->viewport();
  QWidget* listArea = list()->viewport();
  MessageScript messages;
  // One answer for each widget passed: refused over the tree, taken over the list. A refusal on
  // entry must not settle the rest of the drag.
  EXPECT_EQ(dragThroughTheWindow(tree, {tree, listArea}, {file}), (std::vector<bool>{false, true}));
  EXPECT_EQ(entries(), std::vector<std::string>{file});
  // Moving back over the tree is refused there, and nothing is dropped on it.
  const std::string other = dir.writeFile("b.txt");
  EXPECT_EQ(dragThroughTheWindow(listArea, {listArea, tree}, {other}), (std::vector<bool>{true, false}));
  EXPECT_EQ(entries(), std::vector<std::string>{file});
  EXPECT_TRUE(messages.shown().empty());
}

TEST_F(TargetListTest, TheRealQuestionAboutADropStandsOverTheWindow) {
  // The drag came from another program: no window of ours is active when the question comes.
  dir.writeFile("folder/a.txt");
  // A small window in the corner has its centre far from that of a larger screen, so a box centred
  // on the screen instead of the window would miss the tolerance below.
  form->resize(360, 300);
  form->move(0, 0);
  QApplication::setActiveWindow(nullptr);
  UserAnswers user({"いいえ(&N)"}, 50);
  QWidget* listArea = list()->viewport();
  dragThroughTheWindow(listArea, {listArea}, {dir / "folder"});
  // The box opens only after the drop has returned, so the test has to wait for it before reading
  // what was shown.
  EXPECT_TRUE(user.waitForBoxesClosed(1)) << "the question comes after the drop, and is answered";
  ASSERT_EQ(user.boxes().size(), 1u);
  EXPECT_TRUE(user.allAnswered());
  EXPECT_EQ(user.boxes()[0].title.toStdString(), "確認");
  EXPECT_EQ(user.boxes()[0].text, kQuestion + QString::fromStdString(dir / "folder"));
  const QPoint offset = user.boxes()[0].frame.center() - form->frameGeometry().center();
  // The two centres may differ by 4 pixels, horizontal and vertical distance added together.
  EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
  EXPECT_TRUE(entries().empty());
}

TEST_F(TargetListTest, NoControlTakesADropForItself) {
  // A control that accepts drops (an edit box does by default) would swallow a dropped path as
  // text; every drop must reach the window, which adds the files.
  form->RadioButton5->click();  // enables Edit1
  for (QWidget* child : form->findChildren<QWidget*>()) {
    // Disabled controls are passed over, which is why Edit1 has to be enabled first.
    if (child->isEnabled()) {
      EXPECT_FALSE(child->acceptDrops()) << child->objectName().toStdString();
    }
  }
}

TEST_F(TargetListTest, NamesThatAreNotUtf8KeepTheirBytes) {
  const std::string name = "\x83\x41.txt";  // "ア.txt" in code page 932
  const std::string file = dir.writeFile(name);
  ASSERT_TRUE(dropOn(list()->viewport(), {file}));
  // The entry holds the raw bytes, which are needed to open the file; only the text for display,
  // checked below, is converted.
  ASSERT_EQ(entries(), std::vector<std::string>{file});
  QCoreApplication::processEvents();
  EXPECT_EQ(list()->model()->index(0, 0).data().toString(), QString::fromStdString(dir.path()) + "/ア.txt");
}

TEST_F(TargetListTest, NamesShowAsUtf8ThenCodePage932ThenWithReplacementMarks) {
  struct Case {
    std::string bytes;
    QString shown;
  };
  // The first two cases give the same text from different bytes. In the third, only the unreadable
  // byte becomes a mark and the rest of the name stays.
  const Case cases[] = {{"写真.jpg", QStringLiteral("写真.jpg")},
                        {"\x8e\xca\x90\x5e.jpg", QStringLiteral("写真.jpg")},
                        {"\xff.jpg", QStringLiteral("\uFFFD.jpg")}};
  for (const Case& c : cases)
    EXPECT_EQ(DisplayText(c.bytes), c.shown) << c.bytes;
}

TEST_F(TargetListTest, TheListShowsItsEntriesWhileAFolderIsExpanded) {
  form->AddFileToList(dir.writeFile("first.txt"));
  for (int i = 0; i < 3000; ++i)
    dir.writeFile("many/f" + std::to_string(i));
  // Pixels of the entries' text in the list (greyed while it is disabled), as the screen shows it now.
  const auto inkShown = [this] {
    const QImage image = list()->viewport()->grab().toImage();
    // The corner pixel stands for the background: the names are short and do not reach the right
    // edge. For the same reason only the left half is counted.
    const QRgb paper = image.pixel(image.width() - 1, image.height() - 1);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width() / 2; ++x)
        if (image.pixel(x, y) != paper) ++ink;
    return ink;
  };
  QCoreApplication::processEvents();
  const int before = inkShown();
  ASSERT_GT(before, 20) << "the first entry shows";
  std::vector<int> during;
  QObject::connect(&form->TargetList(), &TargetListModel::Added, form.get(), [&](int count) {
    // The list ends at 3001 entries, first.txt included, so samples fall at 500, 1000 and so on up
    // to 3000.
    if (count % 500 == 0) {
      form->TargetList().Flush();  // a batch reaches the view, and the screen is painted next
      during.push_back(inkShown());
    }
  });
  MessageScript messages;
  messages.answer({mrYes});
  form->AddFolderToList(dir / "many");
  ASSERT_FALSE(during.empty());
  // Half of the first entry's ink is a loose bound that allows for greyed text, yet a list painted
  // blank would fall below it.
  for (const int ink : during)
    EXPECT_GT(ink, before / 2) << "the entries stay visible during the expansion";
}

TEST_F(TargetListTest, StopAddsExactlyOneMoreFile) {
  for (int i = 0; i < 6; ++i)
    dir.writeFile("many/f" + std::to_string(i) + ".txt");
  MessageScript messages;
  messages.answer({mrYes});
  bool busyDuringWalk = false;
  // Stop is clicked while the second file is being added. The third file is still added and only
  // then is the stop passed on, so 3 of the 6 files arrive.
  whenCountReaches(2, [&] {
    busyDuringWalk = busy();
    control<QPushButton>("btnStop")->click();
  });
  form->AddFolderToList(dir / "many");
  EXPECT_TRUE(busyDuringWalk);
  EXPECT_EQ(entries().size(), 3u);
  EXPECT_TRUE(idle());
}

TEST_F(TargetListTest, NestedExpansionLeavesTheBusyStateOnlyWithTheOutermost) {
  for (int i = 0; i < 3; ++i)
    dir.writeFile("outer/o" + std::to_string(i) + ".txt");
  dir.writeFile("inner/i.txt");
  MessageScript messages;
  messages.answer({mrYes, mrYes});
  bool busyAfterInner = false;
  // The inner drop runs from start to end inside the outer walk's first file. The list counts 1
  // outer, 1 inner and then the 2 remaining outer files, 4 in all. If the inner walk restored the
  // window by itself, busy() would already be false here.
  whenCountReaches(1, [&] {
    form->WMDropFiles({dir / "inner"});
    busyAfterInner = busy();
  });
  form->AddFolderToList(dir / "outer");
  EXPECT_TRUE(busyAfterInner);
  EXPECT_EQ(entries().size(), 4u) << "the outer walk goes on to its end";
  EXPECT_TRUE(idle());
}

TEST_F(TargetListTest, ExpansionLeavesARunningSearchAlone) {
  dir.writeFile("f/a.txt");
  // Set by hand to stand for a search in progress. An expansion that used this flag for its own
  // stop would clear it.
  form->SearchRun().ScanFlag = true;
  MessageScript messages;
  messages.answer({mrYes});
  form->AddFolderToList(dir / "f");
  EXPECT_TRUE(form->SearchRun().ScanFlag);
}

TEST_F(TargetListTest, AnsweringNoAddsNothingAndStaysIdle) {
  dir.writeFile("f/a.txt");
  MessageScript messages;
  messages.answer({mrNo});
  form->AddFolderToList(dir / "f");
  EXPECT_TRUE(entries().empty());
  EXPECT_TRUE(idle());
}

TEST_F(TargetListTest, AddWithNoFolderChosenStillAsksAndAddsNothing) {
  MessageScript messages;
  messages.answer({mrYes});
  control<QPushButton>("btnAdd")->click();
  ASSERT_EQ(messages.shown().size(), 1u);
  // With no folder chosen, the question ends right after its label, with no path.
  EXPECT_EQ(messages.shown()[0].text, kQuestion);
  EXPECT_TRUE(entries().empty());
  EXPECT_TRUE(idle());
}

TEST_F(TargetListTest, AddExpandsTheFolderChosenInTheTree) {
  const std::string file = dir.writeFile("chosen/a.txt");
  auto* tree = control<TItoShTreeView>("ItoShTreeView1");
  // An ASSERT, since without a selection Add would ask about no folder and the test would fail for
  // another reason.
  ASSERT_TRUE(tree->SelectFolder(dir / "chosen"));
  MessageScript messages;
  messages.answer({mrYes});
  control<QPushButton>("btnAdd")->click();
  EXPECT_EQ(entries(), std::vector<std::string>{file});
}

TEST_F(TargetListTest, FoundFilesJoinTheirFolderWithOneDelimiter) {
  struct Case {
    const char* path;
    const char* name;
    const char* entry;
  };
  // Covers the root, a path with its delimiter and paths without or beyond ASCII. "/" with "a.txt"
  // must give "/a.txt", not "//a.txt".
  const Case cases[] = {{"/", "a.txt", "/a.txt"},
                        {"/data/", "b.txt", "/data/b.txt"},
                        {"/data", "c.txt", "/data/c.txt"},
                        {"/写真/", "ア.jpg", "/写真/ア.jpg"}};
  for (const Case& c : cases) {
    // Starts as true so that false afterwards proves the handler wrote it.
    bool cancel = true;
    form->FindFile1Find(c.name, c.path, TSearchRec{}, cancel);
    EXPECT_FALSE(cancel) << "no stop was asked for";
  }
  std::vector<std::string> expected;
  for (const Case& c : cases)
    expected.push_back(c.entry);
  EXPECT_EQ(entries(), expected);
}

TEST_F(TargetListTest, ExitDuringAnExpansionStopsItAndClosesWhenItHasReturned) {
  for (int i = 0; i < 4; ++i)
    dir.writeFile("f/" + std::to_string(i) + ".txt");
  MessageScript messages;
  messages.answer({mrYes});
  bool visibleAfterExit = false;
  // Exit comes while the walk is still on the stack, so the window has to stay until
  // AddFolderToList returns. One file is in and the next still follows, which makes 2 of the 4.
  whenCountReaches(1, [&] {
    control<QAction>("TB_end")->trigger();
    visibleAfterExit = form->isVisible();
  });
  form->AddFolderToList(dir / "f");
  EXPECT_TRUE(visibleAfterExit);
  EXPECT_EQ(entries().size(), 2u) << "stopped as 停止 stops it: the next file still comes";
  EXPECT_FALSE(form->isVisible());
}

// A chain of twenty thousand folders with one file at its bottom gives FindFile1Find no chance to
// pass a stop on. A 停止 or 終了 pressed while the walk is on its way down (posted while the
// question stands, so that the walk's first pump takes it: a time slice of 15 ms into a walk that
// takes far longer) ends it at the next folder, long before the bottom; 終了 then closes the window.
TEST_F(TargetListTest, StopOrExitDuringADeepChainOfFoldersEndsTheExpansionAtTheNextFolder) {
  struct Case {
    const char* control;
    bool closes;
  };
  const DeepChain chain(20000, DeepChain::Files::Bottom);  // the walk changes nothing in it
  // Stop comes first because the exit case closes the window that both cases share.
  for (const Case c : {Case{"btnStop", false}, Case{"TB_end", true}}) {
    SCOPED_TRACE(c.control);
    MessageScript messages;
    messages.answer({mrYes});
    messages.onShow = [this, c](const ShownMessage&) {
      // The zero timer is started while the question is up but cannot fire inside this handler; it
      // waits for the next time events are processed.
      QTimer::singleShot(0, form.get(), [this, c] {
        if (c.closes)
          control<QAction>("TB_end")->trigger();
        else
          control<QPushButton>("btnStop")->click();
      });
    };
    form->AddFolderToList(chain.root());
    // The only file lies at the bottom, so an empty list means the walk ended before reaching it.
    EXPECT_TRUE(entries().empty()) << "the walk got to the bottom";
    EXPECT_TRUE(idle());
    EXPECT_EQ(form->isVisible(), !c.closes);
  }
}

TEST_F(TargetListTest, ExitDuringADropAsksAboutNoFurtherFolder) {
  dir.writeFile("f/a.txt");
  dir.writeFile("g/b.txt");
  MessageScript messages;
  messages.answer({mrYes, mrYes});
  // The first folder holds one file, so its walk is over right after the exit. What is checked is
  // that the loop over the dropped names also stops: the second Yes stays unused.
  whenCountReaches(1, [&] { control<QAction>("TB_end")->trigger(); });
  form->WMDropFiles({dir / "f", dir / "g"});
  EXPECT_EQ(entries(), (std::vector<std::string>{dir / "f/a.txt"}));
  EXPECT_EQ(messages.shown().size(), 1u);
  EXPECT_FALSE(form->isVisible());
}

// Starts with the entries /e0 to /e4 in rows 0 to 4, so a row number and the digit in its name
// agree until something is removed.
class SelectionCommandTest : public TargetListTest {
 protected:
  void SetUp() override {
    TargetListTest::SetUp();
    for (int i = 0; i < 5; ++i)
      form->AddFileToList("/e" + std::to_string(i));
    // Rows must have reached the view before select() can form valid indexes for them.
    form->TargetList().Flush();
  }
  // Adds to the present selection without clearing it, so repeated calls accumulate.
  void select(std::initializer_list<int> rows) {
    for (int row : rows) {
      list()->selectionModel()->select(form->TargetList().index(row), QItemSelectionModel::Select);
    }
  }
  std::vector<int> selected() const {
    std::vector<int> rows;
    // The selection model promises no order for its indexes, hence the sort.
    for (const QModelIndex& index : list()->selectionModel()->selectedIndexes())
      rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  TStatusProgressBar* progress() const { return control<TStatusProgressBar>("StatusProgressBar1"); }
};

TEST_F(SelectionCommandTest, RemoveSelectedKeepsTheOthersInOrder) {
  select({1, 3});
  control<QAction>("TB_SelectDelete")->trigger();
  EXPECT_EQ(entries(), (std::vector<std::string>{"/e0", "/e2", "/e4"}));
  EXPECT_TRUE(selected().empty());
  // Removal must also clear the record used to refuse duplicates, or "/e1" would be turned away
  // and the count stay at 3.
  form->AddFileToList("/e1");
  EXPECT_EQ(entries().size(), 4u) << "a removed entry can come back";
}

TEST_F(SelectionCommandTest, InvertAndDeselectShowTheirProgress) {
  select({0, 2});
  control<QAction>("TB_ChangeSelect")->trigger();
  EXPECT_EQ(selected(), (std::vector<int>{1, 3, 4}));
  // The maximum is the last row's index, 4 for five entries, and the value is back at 0 once the
  // command is done.
  EXPECT_EQ(progress()->maximum(), 4);
  EXPECT_EQ(progress()->value(), 0);
  control<QAction>("TB_SelectClear")->trigger();
  EXPECT_TRUE(selected().empty());
  EXPECT_EQ(progress()->value(), 0);
}

TEST_F(SelectionCommandTest, InvertOnOneSelectedEntry) {
  form->TB_ListClearClick();
  form->AddFileToList("/only");
  form->TargetList().Flush();
  select({0});
  control<QAction>("TB_ChangeSelect")->trigger();
  // With one entry the last row is 0, so the range is empty; the inversion must still reach that
  // row.
  EXPECT_EQ(progress()->maximum(), 0);
  EXPECT_TRUE(selected().empty());
}

TEST_F(SelectionCommandTest, CommandsOnAnEmptyListDoNothing) {
  // This empties the five entries from the set-up, so the commands after it meet a list with no
  // rows.
  control<QAction>("TB_ListClear")->trigger();
  EXPECT_TRUE(entries().empty());
  control<QAction>("TB_SelectClear")->trigger();
  control<QAction>("TB_ChangeSelect")->trigger();
  control<QAction>("TB_SelectDelete")->trigger();
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace ombrell::test
