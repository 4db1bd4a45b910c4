// The drop-down その他の操作 and its export command, the checked totals in the status bar, opening
// a row by double-click or Return, and the paths given on the command line.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "components/widgets/STSPRBAR.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/FileDialogScript.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/ModalFileDialogs.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell::test {
namespace {

// The box of a failed save: the system's reason, then the file.
QString saveFailed(const char* reason, const std::string& path) {
  // Both markers are filled by one arg() call, so a percent sign followed by a digit in the path
  // is kept as it stands. Two chained calls would take it for a marker.
  return QStringLiteral("検索結果をファイルに保存できませんでした: %1\n%2")
      .arg(reason, QString::fromStdString(path));
}

// Lists one level only, folders as well as files, and hidden names too, so a temporary file left
// beside an export shows up in the comparison. A folder that does not exist throws.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // The iterator gives names in no fixed order; sorting lets the tests compare with a literal
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// Window tests that each start with an empty temporary folder. The helpers give two rows that
// differ in size and check, and mouse positions measured from the view's own layout, so no test
// depends on fixed pixel columns.
class MoreTest : public WindowTest {
 protected:
  // Two rows of files in the name group 1, the second checked.
  void addTwoRows() {
    // Set before the rows are added; the JSON export later reports this mode as "name".
    rows().RunMode = smNameMatch;
    // The contents are one and two bytes long, so the size column tells the rows apart in every
    // export: 1 here, 2 for the checked row.
    addRow(dir.writeFile("one.txt", "1"));
    addRow(dir.writeFile("sub/one.txt", "22"), true);
  }
  // As the window system delivers a double-click: press, release, the double-click, release.
  void doubleClick(QPoint at) const {
    // An item view takes its mouse events through its viewport, and visualRect() gives viewport
    // coordinates, so the points passed in need no conversion.
    QWidget* viewport = view()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
  }
  // A cell of the first column, away from its check box.
  QPoint textOfRow(int row) const {
    // Valid only for a row scrolled into view. The box sits at the left end of the cell, where
    // other tests click at left() + 10, so this point keeps to the right end.
    const QRect cell = view()->visualRect(rows().index(row, 0));
    return QPoint(cell.right() - 10, cell.center().y());
  }

  TempDir dir;
};

TEST_F(MoreTest, EachCommandIsInTheDropDownAndThePopupAndEnabledOnlyWhereItCanAct) {
  auto* exportCommand = control<QAction>("TB_ListView_Export");
  auto* popup = control<QMenu>("TBPopupMenu1");
  // Called directly so that the enabled states are brought up to date here, without waiting for
  // the running timer.
  form->Timer1Timer();
  EXPECT_FALSE(exportCommand->isEnabled()) << "no rows to save";
  EXPECT_FALSE(control<QToolButton>("TB_ListView_More")->isEnabled());
  // The popup and the drop-down hold the same QAction object, so a single enabled state serves
  // both places.
  EXPECT_TRUE(popup->actions().contains(exportCommand));
  EXPECT_TRUE(control<QAction>("TB_ListView_More")->menu()->actions().contains(exportCommand));
  addTwoRows();
  form->TBPopupMenu1Popup();  // the popup may open before the next tick
  EXPECT_TRUE(exportCommand->isEnabled());
  form->TB_ListViewClearClick();
  form->Timer1Timer();
  EXPECT_FALSE(exportCommand->isEnabled());
}

TEST_F(MoreTest, ExportOffersCsvFirstAndWritesTheTypeChosenOrNamed) {
  addTwoRows();
  FileDialogScript dialogs;
  // Answers are queued before the command runs and used in order, one for each dialog. The number
  // is the index into the offered types: 0 CSV, 1 TSV, 2 JSON.
  dialogs.answer(TSaveFileChoice{dir / "rows.csv", 0});
  dialogs.answer(TSaveFileChoice{dir / "rows.tsv", 1});
  dialogs.answer(TSaveFileChoice{dir / "rows.json", 0});  // the name says JSON, whatever the type
  dialogs.answer(std::nullopt);                           // cancelled: nothing written
  for (int i = 0; i < 4; ++i)
    trigger("TB_ListView_Export");
  ASSERT_EQ(dialogs.asked().size(), 4u);
  const AskedSaveFile& first = dialogs.asked()[0];
  EXPECT_EQ(first.title, QStringLiteral("検索結果をファイルに保存"));
  EXPECT_EQ(first.types, (std::vector<QString>{QStringLiteral("CSV ファイル (*.csv)"),
                                               QStringLiteral("TSV ファイル (*.tsv)"),
                                               QStringLiteral("JSON ファイル (*.json)")}));
  EXPECT_EQ(first.type, 0);
  // With no export made yet, the suggestion falls back to the home folder.
  EXPECT_EQ(first.suggested, QFile::encodeName(QDir::homePath()).toStdString() + "/検索結果.csv");
  EXPECT_EQ(dialogs.asked()[1].suggested, dir / "検索結果.csv") << "the folder of the last export";
  // The third export was answered with type 0 but named rows.json. What is remembered is the type
  // really written, JSON, and not the type picked in the dialog.
  EXPECT_EQ(dialogs.asked()[3].type, 2) << "the type of the last export";

  const std::string csv = fileContents(dir / "rows.csv");
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: the UTF-8 byte order mark, then the header line.
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBF"
                      "ファイル名,",
                      0),
            0u)
      << csv;
  // The full creation time, as the date column's tip shows it.
  const std::string firstTime = FullTimeText(rows(), 0);
  const std::string secondTime = FullTimeText(rows(), 1);
  // The expected lines below are built with this same text, so an empty time would match itself
  // unnoticed. The length check rules that out.
  ASSERT_EQ(firstTime.size(), 22u) << firstTime;
  // The leading line break pins the path to the start of a line. After it come 1, four empty
  // fields, the size 1, the time, and 1,0,0. CSV lines end in CR LF.
  EXPECT_NE(csv.find("\r\n" + dir / "one.txt" + ",1,,,,,1," + firstTime + ",1,0,0\r\n"), std::string::npos)
      << csv;
  // Compared as a whole, which also fixes what TSV leaves out: no byte order mark, no header line,
  // and a plain LF at each line end. The second row differs in path, size, time and in its
  // next-to-last field, which is 1 because that row is checked.
  EXPECT_EQ(fileContents(dir / "rows.tsv"), dir / "one.txt" + "\t1\t\t\t\t\t1\t" + firstTime + "\t1\t0\t0\n" +
                                                dir / "sub/one.txt" + "\t1\t\t\t\t\t2\t" + secondTime +
                                                "\t1\t1\t0\n");
  const QJsonDocument json =
      QJsonDocument::fromJson(QByteArray::fromStdString(fileContents(dir / "rows.json")));
  ASSERT_TRUE(json.isObject());
  EXPECT_EQ(json.object().value("mode").toString(), "name");
  const QJsonArray list = json.object().value("rows").toArray();
  ASSERT_EQ(list.size(), 2);
  EXPECT_FALSE(list[0].toObject().value("checked").toBool());
  EXPECT_TRUE(list[1].toObject().value("checked").toBool());
  EXPECT_EQ(list[1].toObject().value("size_bytes").toInt(), 2);
  EXPECT_FALSE(list[1].toObject().value("protected").toBool());
}

TEST_F(MoreTest, AFileIsReplacedOnlyAfterAYes) {
  addTwoRows();
  const std::string target = dir.writeFile("old.csv", "keep");
  FileDialogScript dialogs;
  MessageScript messages;
  dialogs.answer(TSaveFileChoice{target, 0});
  // The No below brings the file dialog up a second time; this cancel ends the command.
  dialogs.answer(std::nullopt);
  messages.answer({TModalResult::mrNo});
  trigger("TB_ListView_Export");
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].title, QStringLiteral("確認"));
  EXPECT_EQ(messages.shown()[0].text, QString::fromStdString(target + " は既にあります。置き換えますか？"));
  ASSERT_EQ(dialogs.asked().size(), 2u) << "a No asks for another name";
  EXPECT_EQ(dialogs.asked()[1].suggested, target);
  EXPECT_EQ(fileContents(target), "keep");

  dialogs.answer(TSaveFileChoice{target, 0});
  messages.answer({TModalResult::mrYes});
  trigger("TB_ListView_Export");
  // The mark at the start shows that the old text "keep" has given way to a CSV.
  EXPECT_EQ(fileContents(target).rfind("\xEF\xBB\xBF", 0), 0u);
  // Beside the two row files there is only the target, so replacing it left no temporary file.
  // "sub" comes from addTwoRows().
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"old.csv", "one.txt", "sub"}));
}

TEST_F(MoreTest, AFolderThatRefusesTheFileGetsNothingAndSaysSo) {
  if (test::rerunWithoutRootRights()) return;  // root writes into every folder
  addTwoRows();
  const std::string locked = dir.makeDir("locked");
  // Read and search rights stay, so namesIn() can still list the folder, but no entry can be
  // created in it.
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  FileDialogScript dialogs;
  MessageScript messages;
  dialogs.answer(TSaveFileChoice{locked + "/rows.csv", 0});
  trigger("TB_ListView_Export");
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].title, QStringLiteral("エラー"));
  EXPECT_EQ(messages.shown()[0].text, saveFailed("Permission denied", locked + "/rows.csv"));
  EXPECT_TRUE(namesIn(locked).empty());
  // Null means that no override cursor is still set: the failure path has to restore it just as
  // success does.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MoreTest, AFullDiskLeavesNoPartOfTheFileAndTheOldOneWhole) {
  const std::string small = dir.makeDir("small");
  // Mounting needs rights that a plain test run may lack, so a refusal skips the test instead of
  // failing it.
  const ScopedMount tmpfs("ombrell-test", small, "tmpfs", 0, "size=64k");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  // Written after the mount; a file put there earlier would be hidden beneath it.
  const std::string old = dir.writeFile("small/rows.json", "old");
  // Far more than the 64 KB: 300 rows with paths of 1 KB.
  const std::string folder = dir.makeDir(std::string(250, 'd') + "/" + std::string(250, 'e') + "/" +
                                         std::string(250, 'f') + "/" + std::string(200, 'g'));
  for (int i = 0; i < 300; ++i)
    addRow(folder + "/" + std::to_string(i));
  FileDialogScript dialogs;
  MessageScript messages;
  dialogs.answer(TSaveFileChoice{old, 2});
  messages.answer({TModalResult::mrYes});
  trigger("TB_ListView_Export");
  // The target exists, so the question about replacing it comes first and the error is the second
  // box.
  ASSERT_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(messages.shown()[1].title, QStringLiteral("エラー"));
  EXPECT_EQ(messages.shown()[1].text, saveFailed("No space left on device", old));
  EXPECT_EQ(namesIn(small), std::vector<std::string>{"rows.json"}) << "no temporary file left";
  EXPECT_EQ(fileContents(old), "old");
}

TEST_F(MoreTest, AShortListIntoAFullDiskSaysSoAndLeavesTheOldFileWhole) {
  addTwoRows();
  const std::string small = dir.makeDir("small");
  const ScopedMount tmpfs("ombrell-test", small, "tmpfs", 0, "size=64k");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  // Has to be written while there is still room, before the filler takes the rest.
  const std::string old = dir.writeFile("small/rows.csv", "the old list, every row of it\n");
  // The disk full to the last block: two rows are far less than any write buffer holds, so the
  // failure comes only when the bytes go out at the end.
  {
    // The inner block closes the filler before the export begins.
    std::ofstream filler(small + "/filler");
    const std::string block(4096, 'f');
    // Each block is flushed at once, so the loop ends at the first one the disk refuses. Without
    // the flush the stream's buffer could hide the refusal for a while. Where pages are 4 KB, the
    // disk holds 16 blocks and the old file already uses one.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  FileDialogScript dialogs;
  MessageScript messages;
  dialogs.answer(TSaveFileChoice{old, 0});
  messages.answer({TModalResult::mrYes});
  trigger("TB_ListView_Export");
  ASSERT_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(messages.shown()[1].title, QStringLiteral("エラー"));
  EXPECT_EQ(messages.shown()[1].text, saveFailed("No space left on device", old));
  EXPECT_EQ(fileContents(old), "the old list, every row of it\n");
  // The filler is still there, so the disk was full throughout the export, and nothing else was
  // left behind.
  EXPECT_EQ(namesIn(small), (std::vector<std::string>{"filler", "rows.csv"}));
}

TEST_F(MoreTest, TheRealDialogsSaveAndAskBeforeReplacing) {
  addTwoRows();
  const std::string target = dir.writeFile("chosen.json", "old");
  SeenFileDialog seen;
  SeenBox question;
  // Arranged before the command, because trigger() returns only after the dialogs have closed. The
  // name is typed without an extension: the JSON type adds it, so the question about replacing
  // must be asked for chosen.json, not for chosen.
  saveWhenShown(QString::fromStdString(dir / "chosen"), QStringLiteral("JSON ファイル (*.json)"), seen);
  // Runs only once an event loop turns, which here is the one the command starts. With a member of
  // the question as its context, the call is dropped if that object is gone.
  QTimer::singleShot(0, &question.looking,
                     [&question] { pressWhenShown(QStringLiteral("はい(&Y)"), question); });
  trigger("TB_ListView_Export");
  EXPECT_EQ(seen.title, QStringLiteral("検索結果をファイルに保存"));
  EXPECT_EQ(seen.filter, QStringLiteral("CSV ファイル (*.csv)"));
  EXPECT_EQ(seen.name, QStringLiteral("検索結果.csv"));
  EXPECT_EQ(question.text, QString::fromStdString(target + " は既にあります。置き換えますか？"));
  const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(fileContents(target)));
  EXPECT_EQ(json.object().value("rows").toArray().size(), 2);
}

TEST_F(MoreTest, TheRealErrorBoxTellsOfAFailedSave) {
  addTwoRows();
  FileDialogScript dialogs;
  dialogs.answer(TSaveFileChoice{dir / "no/such/folder/rows.csv", 0});
  SeenBox error;
  pressWhenShown(QStringLiteral("OK"), error);
  trigger("TB_ListView_Export");
  EXPECT_EQ(error.title, QStringLiteral("エラー"));
  EXPECT_EQ(error.text, saveFailed("No such file or directory", dir / "no/such/folder/rows.csv"));
  // Missing parent folders are not created on the way to the failure.
  EXPECT_FALSE(pathExists(dir / "no"));
}

TEST_F(MoreTest, TheStatusBarCountsTheCheckedRowsAndTheirBytesHardLinksOnce) {
  const std::string a = dir.writeFile("a", std::string(100, 'a'));
  const std::string link = dir / "a-link";
  // Two names for one inode: they are two rows, but their 100 bytes exist once on the disk.
  ASSERT_EQ(::link(a.c_str(), link.c_str()), 0);
  addRow(a);
  addRow(link);
  addRow(dir.writeFile("b", std::string(2000, 'b')));
  EXPECT_EVENTUALLY_EQ(statusBar()->PanelText(2), QStringLiteral("チェック: 0 件 / 0 バイト"));
  // A click on the check boxes, as a person checks rows; the running timer shows it.
  for (int row : {0, 1}) {
    const QRect cell = view()->visualRect(rows().index(row, 0));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
  }
  ASSERT_EQ(checks(), (std::vector<bool>{true, true, false}));
  // Both names count as rows, their bytes once: 2 rows and 100 bytes, not 200.
  EXPECT_EVENTUALLY_EQ(statusBar()->PanelText(2), QStringLiteral("チェック: 2 件 / 100 バイト"));
  EXPECT_EQ(statusBar()->PanelHint(2),
            QStringLiteral("チェックされたファイルの合計 100 バイト（ハードリンクは1つと数えます）"));
  form->TB_ListView_ChangeSelectClick();
  // Inverting leaves only b checked: 2000 / 1024 = 1.95, shown with one decimal as 2.0 KB.
  EXPECT_EVENTUALLY_EQ(statusBar()->PanelText(2), QStringLiteral("チェック: 1 件 / 2.0 KB"));
  form->TB_ListViewClearClick();
  // An empty list empties the panel; a zero count is shown only while there are rows, as at the
  // start of this test.
  EXPECT_EVENTUALLY_EQ(statusBar()->PanelText(2), QString());
}

TEST_F(MoreTest, LargeTotalsAreShownInTheirUnit) {
  // Units step by 1024: 1023 is the last size shown in bytes, and 1536 / 1024 = 1.5. The 64-bit
  // operands are needed because 5 << 30 does not fit a 32-bit int. The last case is 3 TB plus half
  // of one.
  const std::pair<int64_t, QString> cases[] = {{1023, "1023 バイト"},
                                               {1536, "1.5 KB"},
                                               {int64_t{5} << 30, "5.0 GB"},
                                               {(int64_t{3} << 40) + (int64_t{1} << 39), "3.5 TB"}};
  for (const auto& [size, text] : cases) {
    // Clearing first makes the new row number 0 and keeps the sizes of earlier cases out of the
    // total.
    form->TB_ListViewClearClick();
    TResultRow row;
    row.FilePath = "/x";
    // The size is put straight into the row, so no file of several terabytes is needed.
    row.FileSize = size;
    rows().Add(row);
    rows().SetChecked(0, true);
    form->Timer1Timer();
    EXPECT_EQ(statusBar()->PanelText(2), QStringLiteral("チェック: 1 件 / ") + text);
  }
}

TEST_F(MoreTest, ThePanelsMakeRoomForTheirTexts) {
  // A fixed width makes the remainder worked out for the third panel below exact.
  statusBar()->resize(805, statusBar()->height());
  addTwoRows();
  statusBar()->SetPanelText(1, QStringLiteral("12345 件 / 678 グループ"));
  form->Timer1Timer();
  const QFontMetrics metrics = statusBar()->fontMetrics();
  EXPECT_LT(statusBar()->PanelWidthAt(0), 644);
  EXPECT_GE(statusBar()->PanelWidthAt(1), metrics.horizontalAdvance(statusBar()->PanelText(1)) + 8);
  const int thirdWidth = 805 - statusBar()->PanelWidthAt(0) - statusBar()->PanelWidthAt(1) - 4;
  EXPECT_GE(thirdWidth, metrics.horizontalAdvance(statusBar()->PanelText(2)) + 8);
  // The progress bar lies over the first panel and has to shrink along with it.
  EXPECT_EQ(control<QWidget>("StatusProgressBar1")->width(), statusBar()->PanelWidthAt(0));
}

TEST_F(MoreTest, ADoubleClickOrReturnOpensTheRowsFile) {
  const std::string first = dir.writeFile("first.txt");
  const std::string second = dir.writeFile("second.txt");
  addRow(first);
  addRow(second);
  const RecordingOpener opener;
  doubleClick(textOfRow(1));
  EXPECT_EQ(opener.awaitCalls(1), (std::vector<RecordingOpener::Call>{{second}}));
  view()->setFocus();
  // Column 1, so Return is seen to work away from the first column too.
  view()->setCurrentIndex(rows().index(0, 1));
  QTest::keyClick(view(), Qt::Key_Return);
  std::vector<RecordingOpener::Call> calls = opener.awaitCalls(2);
  // Sorted because the test does not rely on the order in which the two openings are recorded.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<RecordingOpener::Call>{{first}, {second}}));
  // A double-click on a check box only works the box.
  const QRect cell = view()->visualRect(rows().index(0, 0));
  doubleClick(QPoint(cell.left() + 10, cell.center().y()));
  // Still the two calls from before: the double-click on the box added none.
  EXPECT_EQ(opener.callsSettled().size(), 2u);
}

TEST_F(MoreTest, PathsFromTheCommandLineComeInAsADrop) {
  const std::string file = dir.writeFile("file.txt", "f");
  dir.writeFile("folder/inner.txt", "i");
  const QString previous = QDir::currentPath();
  // Gives the relative path "folder" a known base.
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path())));
  MessageScript messages;
  messages.answer({TModalResult::mrYes});
  form->AddCommandLinePaths({file, "folder", dir / "missing"});
  // Restored before any event loop runs. The expected entries still lie in the temporary folder,
  // so relative paths must be resolved during the call itself and not when they are added later.
  QDir::setCurrent(previous);
  EXPECT_TRUE(entries().empty()) << "not before the window has shown";
  // The plain file goes in without a box; the folder brings the question and the missing path the
  // error.
  EXPECT_EVENTUALLY_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(messages.shown()[0].text,
            QString::fromStdString("フォルダの中の全ファイルをリストに追加しますか？\nフォルダ名：" +
                                   dir / "folder"));
  EXPECT_EQ(messages.shown()[1].text, QStringLiteral("ファイルまたはフォルダ情報が取得できません"));
  // The missing path, last of the three, does not undo what the others added.
  EXPECT_EQ(entries(), (std::vector<std::string>{file, dir / "folder/inner.txt"}));
}

TEST_F(MoreTest, TheRealBoxAsksAboutAFolderFromTheCommandLine) {
  dir.writeFile("folder/inner.txt", "i");
  SeenBox question;
  pressWhenShown(QStringLiteral("はい(&Y)"), question);
  form->AddCommandLinePaths({dir / "folder"});
  // The call only arranges the work; the box opens and is answered while this line keeps the event
  // loop running.
  EXPECT_EVENTUALLY_EQ(entries(), std::vector<std::string>{dir / "folder/inner.txt"});
  EXPECT_EQ(question.title, QStringLiteral("確認"));
  EXPECT_EQ(question.text,
            QString::fromStdString("フォルダの中の全ファイルをリストに追加しますか？\nフォルダ名：" +
                                   dir / "folder"));
}

}  // namespace
}  // namespace ombrell::test
