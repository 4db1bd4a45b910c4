// The result-list commands that act on files: properties, copy to the clipboard, delete and
// move to the trash, driven through the window's own items with scripted dialogs.
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <array>
#include <functional>

#include "app/FilePropertyWindow.h"
#include "app/ResultListModel.h"
#include "components/widgets/CP.h"
#include "components/widgets/ShfOperation.h"
#include "platform/core/FileManagerService.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/MessageScript.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/UserAnswers.h"

namespace ombrell::test {
namespace {

// Answers every property request itself and records the URIs it was given.
class RecordingPropertyCaller : public FileManagerCaller {
 public:
  // The value is handed to every done callback: true stands for a file manager that showed the
  // properties, false for one that did not.
  explicit RecordingPropertyCaller(bool handles) : FHandles(handles) {}
  // Calls done before returning, so the window has its answer by the time the triggering command
  // ends and a test can check the outcome on the next line.
  void Call(const char* method, const std::vector<std::string>& uris, const std::string&,
            FileManagerDone done) override {
    EXPECT_STREQ(method, kShowItemProperties);
    requests.push_back(uris);
    done(FHandles);
  }
  // One entry per request, each with the full URI list, so a test can tell two requests for one
  // file from one request for two files.
  std::vector<std::vector<std::string>> requests;

 private:
  bool FHandles;
};

// Scripted dialogs that let the test act while the delete's confirmation is open.
class InterruptingDialogs : public fileop::ScriptedFileOperationDialogs {
 public:
  // May be left empty; the confirmation is then answered exactly as the base class does it.
  std::function<void()> whileConfirming;
  bool Confirm(const std::string& text) override {
    // Runs before the base class gives the answer, so whatever the hook changes happens after the
    // request was made but before any file is deleted.
    if (whileConfirming) whileConfirming();
    return fileop::ScriptedFileOperationDialogs::Confirm(text);
  }
};

// Each test gets its own folder, trash location and message script on top of the shown window. The
// members are constructed before SetUp creates the window, so the window already starts with the
// changed XDG_DATA_HOME.
class CommandsTest : public WindowTest {
 protected:
  // Without the timer's turn first (unlike WindowTest::trigger): the items as the test left them.
  void triggerAsIs(const char* item) const { control<QAction>(item)->trigger(); }
  // Rows of three files, the first two checked; the first is made to vanish by the test.
  std::array<std::string, 3> addVanishingDeletableAndUnchecked() {
    const std::array<std::string, 3> paths = {dir.writeFile("vanished.txt", "v"),
                                              dir.writeFile("deletable.txt", "d"),
                                              dir.writeFile("unchecked.txt", "u")};
    // Rows are added in the order of the returned array, so paths[0] is the vanishing file,
    // paths[1] the deletable one and paths[2] the unchecked one.
    addRow(paths[0], true);
    addRow(paths[1], true);
    addRow(paths[2]);
    return paths;
  }

  // Files A B C D in the fixture folder as rows, A and C checked.
  std::vector<std::string> addFourFilesCheckingAandC() {
    std::vector<std::string> paths;
    for (const char* name : {"A.txt", "B.txt", "C.txt", "D.txt"}) {
      paths.push_back(dir.writeFile(name, name));
      // The size is read after the push, so it runs 1, 2, 3, 4 for A, B, C, D, and the odd values
      // check A and C.
      addRow(paths.back(), paths.size() % 2 == 1);
    }
    return paths;
  }
  void select(int row) const {
    // Select without Clear adds to the selection, so calling this for row 1 and then row 0 leaves
    // both rows selected.
    view()->selectionModel()->select(view()->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // The paths pass through QString, so only names that are valid UTF-8 can be compared byte for
  // byte with what comes back.
  static std::vector<std::string> clipboardPaths() {
    std::vector<std::string> paths;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Qt may return no mime data at all; that counts as an empty list here.
    if (!data) return paths;
    for (const QUrl& url : data->urls())
      paths.push_back(url.toLocalFile().toStdString());
    return paths;
  }
  // The buttons are a parameter because the errors differ in them: the one for nothing checked
  // carries mbYes, the one for a failed delete mbOK.
  static void expectError(const ShownMessage& shown, const char* text, TMsgDlgButtons buttons) {
    EXPECT_EQ(shown.title, QStringLiteral("エラー"));
    EXPECT_EQ(shown.text, QString::fromUtf8(text));
    EXPECT_EQ(shown.buttons, buttons);
  }

  // Must stay declared before dataHome, whose initializer builds its path from it. Destruction
  // runs in reverse, so the environment is restored before the folder object goes.
  TempDir dir;
  ScopedEnv dataHome{"XDG_DATA_HOME", dir / "data"};  // the trash, away from the user's
  fileop::ScriptedFileOperationDialogs fileDialogs;
  MessageScript messages;
};

// The list order is second.txt in row 0 and first.txt in row 1. Row 1 is selected before row 0, so
// the expected second.txt can come only from the row number, not from the selection order or the
// alphabet.
TEST_F(CommandsTest, PropertiesShowTheLowestSelectedRowOnly) {
  const std::string second = dir.writeFile("second.txt", "2");
  const std::string first = dir.writeFile("first.txt", "1");
  addRow(second);
  addRow(first);
  RecordingPropertyCaller fileManager(true);
  form->SetFileManagerCaller(&fileManager);
  triggerAsIs("TBItem9");
  EXPECT_TRUE(fileManager.requests.empty()) << "nothing selected";
  select(1);
  select(0);
  // Both items are expected to ask for the same thing, hence two requests with one identical URI
  // each.
  for (const char* item : {"TBItem9", "TBItem3"})
    triggerAsIs(item);
  ASSERT_EQ(fileManager.requests.size(), 2u);
  for (const std::vector<std::string>& uris : fileManager.requests)
    EXPECT_EQ(uris, std::vector<std::string>{FileManagerUri(second)});
  EXPECT_TRUE(messages.shown().empty());
  // The caller reported success, so the window must not open its own property window as well.
  EXPECT_EQ(form->findChild<FilePropertyWindow*>(), nullptr);
}

TEST_F(CommandsTest, PropertiesFallBackToOurOwnWindowWhenNoFileManagerAnswers) {
  const std::string path = dir.writeFile("only.txt", "x");
  addRow(path);
  RecordingPropertyCaller nobody(false);
  form->SetFileManagerCaller(&nobody);
  select(0);
  triggerAsIs("TBItem9");
  // The fallback window is looked up among the form's children right after the trigger, which
  // works because the caller answers within the call.
  auto* window = form->findChild<FilePropertyWindow*>();
  ASSERT_NE(window, nullptr);
  // The window shows the plain path, not the URI that was sent to the caller.
  EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("edtPath"))->text().toStdString(), path);
  EXPECT_TRUE(messages.shown().empty());
}

// A file manager that takes 3 s to start answers late: its window is the only one, the window
// stays alive meanwhile, and asking again while it starts does not ask twice.
TEST_F(CommandsTest, AFileManagerThatAnswersLateShowsTheOnlyPropertyWindow) {
  PrivateBus bus;
  // Only a missing daemon skips the test; any other failure to set up the bus fails it on the next
  // line.
  if (bus.daemonMissing()) GTEST_SKIP() << bus.failure();
  ASSERT_EQ(bus.failure(), "");
  FakeFileManager fileManager;
  fileManager.answer = FakeFileManager::Answer::Late;
  fileManager.lateMs = 3000;
  ASSERT_TRUE(fileManager.Offer(bus));
  DBusFileManagerCaller caller(bus.client());
  form->SetFileManagerCaller(&caller);
  // The leading bytes are not valid UTF-8, so the request must also carry such a name unharmed to
  // the file manager.
  const std::string path = dir.writeFile("\x8f\x64\x95\xa1 slow.txt", "x");
  addRow(path);
  select(0);
  // Both spies have to exist before the command is triggered, as a QSignalSpy counts only what is
  // emitted after its creation.
  QSignalSpy answered(&fileManager, &FakeFileManager::LateAnswerSent);
  QSignalSpy ticks(form->Timer1, &QTimer::timeout);

  triggerAsIs("TBItem9");
  EXPECT_TRUE(FileManagerRequestPending(kShowItemProperties, path))
      << "the command returned before the answer";
  // Waits until the request has reached the file manager, so the two triggers that follow fall
  // into the time in which it is still starting.
  EXPECT_EVENTUALLY_EQ(fileManager.calls, 1);
  triggerAsIs("TBItem3");
  triggerAsIs("TBItem9");
  // The wait runs the event loop, which lets the window's timer tick. Its 15 s limit leaves ample
  // room for the 3 s answer.
  ASSERT_TRUE(answered.wait(15000));
  // Twenty ticks in about 3 s means one every 150 ms on average; a command that blocked the window
  // until the answer came would leave far fewer.
  EXPECT_GE(ticks.count(), 20) << "the window's timer went on ticking while the file manager started";
  // The answer is in once nothing waits any more: our window would have been made right then.
  EXPECT_EVENTUALLY(!FileManagerRequestPending(kShowItemProperties, path));
  EXPECT_EQ(form->findChild<FilePropertyWindow*>(), nullptr);
  EXPECT_EQ(fileManager.calls, 1) << "the requests made while it started asked nothing";
  EXPECT_EQ(fileManager.uris, QStringList{QString::fromStdString(FileManagerUri(path))});
  EXPECT_TRUE(messages.shown().empty());
}

TEST_F(CommandsTest, CopyPlacesTheCheckedFilesAndKeepsTheirChecks) {
  const std::vector<std::string> paths = addFourFilesCheckingAandC();
  triggerAsIs("TB_ListView_Cut");
  EXPECT_EQ(clipboardPaths(), (std::vector<std::string>{paths[0], paths[2]}));
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].title, QStringLiteral("情報"));
  EXPECT_EQ(messages.shown()[0].text,
            QStringLiteral("コピーの準備ができました\nエクスプローラで貼り付けを行ってください"));
  EXPECT_EQ(messages.shown()[0].buttons, mbOK);
  EXPECT_EQ(checks(), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(captions(), paths);
  // The component's file list is expected to be empty again after the copy, so nothing carries
  // over into the next one.
  EXPECT_TRUE(form->CP1->CopyFiles.empty());

  // With A unchecked and D checked, C and D remain; finding A on the clipboard afterwards would
  // mean the lists had been merged.
  rows().SetChecked(0, false);
  rows().SetChecked(3, true);
  triggerAsIs("TB_ListView_Cut");
  EXPECT_EQ(clipboardPaths(), (std::vector<std::string>{paths[2], paths[3]}))
      << "the new list replaces the old";
  // Despite the item's name, the command only copies, so all four files must still be there.
  for (const std::string& path : paths)
    EXPECT_TRUE(pathExists(path));
}

// A name that is not UTF-8 still goes to the clipboard, and the message says that some file
// managers will not paste it; Japanese names in UTF-8 need no such word.
TEST_F(CommandsTest, CopyingANameThatIsNotUtf8SaysSomeFileManagersWillNotPasteIt) {
  const QString usual = QStringLiteral("コピーの準備ができました\nエクスプローラで貼り付けを行ってください");
  const QString warning = QStringLiteral(
      "\n（UTF-8 でない名前のファイルを含みます。GNOME Files など一部のファイルマネージャは貼り付けません）");
  struct Case {
    std::vector<std::string> names;
    bool warned;
  };
  // The second case mixes a plain name with a bad one: a single name that is not UTF-8 is enough
  // for the warning. The first case shows that non-ASCII characters alone do not cause it.
  const Case cases[] = {
      {{"日本語.txt", "plain.txt"}, false},
      {{"plain.txt", "\x8f\x64\x95\xa1.bin"}, true},  // 重複 in code page 932
      {{"cut\xe6\x97.txt"}, true},                    // a character cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back());
    // Without this the checked rows of the previous case would be copied too, and the URL count
    // below would be wrong.
    form->ResultList().Clear();
    for (const std::string& name : c.names)
      addRow(dir.writeFile(name, "x"), true);
    // The fixture's script collects messages over all cases, so each case checks for exactly one
    // more than before.
    const std::size_t before = messages.shown().size();
    triggerAsIs("TB_ListView_Cut");
    ASSERT_EQ(messages.shown().size(), before + 1);
    EXPECT_EQ(messages.shown().back().title, QStringLiteral("情報"));
    EXPECT_EQ(messages.shown().back().text, c.warned ? usual + warning : usual);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Only the number is compared, because a name that is not UTF-8 would not survive the
    // conversion to text.
    EXPECT_EQ(data->urls().size(), static_cast<qsizetype>(c.names.size()))
        << "every file is on the clipboard";
  }
}

TEST_F(CommandsTest, NothingCheckedShowsTheErrorWithYesAndChangesNothing) {
  const fileop::ScopedFileOperationDialogs scripted(fileDialogs);
  for (const char* item : {"TB_ListView_Cut", "TB_ListView_Delete", "TB_ListView_Trash"}) {
    SCOPED_TRACE(item);
    const std::string path = dir.writeFile("kept.txt", "k");
    rows().Clear();
    addRow(path);
    // A known text on the clipboard reveals any change; an untouched clipboard still holds it
    // after the command.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Takes the messages of this pass in place of the fixture's script, so every item starts from
    // a count of zero.
    MessageScript shown;
    triggerAsIs(item);
    ASSERT_EQ(shown.shown().size(), 1u);
    expectError(shown.shown()[0], "ファイルがチェックされていません", mbYes);
    EXPECT_EQ(captions(), std::vector<std::string>{path});
    EXPECT_TRUE(pathExists(path));
    // No confirmation was asked for, so the command stopped before it reached the file operation.
    EXPECT_TRUE(fileDialogs.confirmations.empty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(form->ShfOperation1->FromFFList.empty());
    EXPECT_TRUE(form->CP1->CopyFiles.empty());
  }
}

TEST_F(CommandsTest, ASuccessfulDeleteRemovesExactlyTheCheckedRowsAndFiles) {
  const fileop::ScopedFileOperationDialogs scripted(fileDialogs);
  const std::vector<std::string> paths = addFourFilesCheckingAandC();
  triggerAsIs("TB_ListView_Delete");
  EXPECT_EQ(fileDialogs.confirmations.size(), 1u);
  EXPECT_TRUE(fileDialogs.errors.empty());
  EXPECT_EQ(captions(), (std::vector<std::string>{paths[1], paths[3]}));
  EXPECT_FALSE(pathExists(paths[0]));
  EXPECT_FALSE(pathExists(paths[2]));
  EXPECT_TRUE(pathExists(paths[1]));
  EXPECT_TRUE(pathExists(paths[3]));
  // The trash lies inside the fixture folder through XDG_DATA_HOME, so a file that was moved
  // instead of deleted would turn up here.
  EXPECT_FALSE(pathExists(dir / "data/Trash/files/A.txt")) << "deleted for good";
  EXPECT_TRUE(messages.shown().empty());
  EXPECT_TRUE(form->ShfOperation1->FromFFList.empty());
  EXPECT_EQ(form->ShfOperation1->OperationF, foDELETE);
  EXPECT_FALSE(form->ShfOperation1->Options.ALLOWUNDO);
}

TEST_F(CommandsTest, NoAtTheConfirmationKeepsEveryRowAndFile) {
  const fileop::ScopedFileOperationDialogs scripted(fileDialogs);
  // Stands for the user answering No; it has to be set before the trigger, since the confirmation
  // is asked and answered within it.
  fileDialogs.confirmAnswer = false;
  const std::vector<std::string> paths = addFourFilesCheckingAandC();
  triggerAsIs("TB_ListView_Delete");
  EXPECT_EQ(fileDialogs.confirmations.size(), 1u);
  EXPECT_EQ(captions(), paths);
  EXPECT_EQ(checks(), (std::vector<bool>{true, false, true, false}));
  for (const std::string& path : paths)
    EXPECT_TRUE(pathExists(path));
  EXPECT_TRUE(messages.shown().empty());
}

// The row of the vanished file must go although its deletion failed: what counts is whether the
// file still exists after the run, not whether the run succeeded.
TEST_F(CommandsTest, AFailedDeleteRemovesTheRowsOfFilesThatAreGone) {
  InterruptingDialogs interrupting;
  const fileop::ScopedFileOperationDialogs scripted(interrupting);
  const std::array<std::string, 3> paths = addVanishingDeletableAndUnchecked();
  const std::string &vanished = paths[0], &deletable = paths[1], &unchecked = paths[2];
  // Gone once the service has the request, after the window's own check.
  interrupting.whileConfirming = [&vanished] { ASSERT_EQ(::unlink(vanished.c_str()), 0); };
  triggerAsIs("TB_ListView_Delete");
  ASSERT_EQ(interrupting.errors.size(), 1u) << "the vanished file makes the run fail";
  EXPECT_EQ(interrupting.errors[0].path, vanished);
  // The error on the first file does not end the run; the second one is still deleted.
  EXPECT_FALSE(pathExists(deletable));
  EXPECT_EQ(captions(), std::vector<std::string>{unchecked});
  EXPECT_TRUE(messages.shown().empty()) << "only the service's own dialogs";
}

TEST_F(CommandsTest, WithTheRealDialogsEveryBoxIsAnsweredAndTheDeleteGoesOn) {
  // No scripted dialogs: the confirmation and the error box are the real ones, each answered by a
  // click once the progress window's delay has passed.
  const std::array<std::string, 3> paths = addVanishingDeletableAndUnchecked();
  const std::string &vanished = paths[0], &deletable = paths[1], &unchecked = paths[2];
  // The labels are clicked in this order: Yes at the confirmation, then Skip at the error box,
  // which lets the delete go on to the second file.
  UserAnswers user({"はい(&Y)", "スキップ"}, 800);
  // Gone once the service has the request, after the window's own check.
  user.whenShown = [&](const UserAnswers::Box& box) {
    // The hook runs for every box, but the file can be unlinked only once. A size of 1 picks out
    // the first box, the confirmation.
    if (user.boxes().size() == 1) {
      EXPECT_EQ(::unlink(vanished.c_str()), 0) << box.text.toStdString();
    }
  };
  triggerAsIs("TB_ListView_Delete");
  ASSERT_EQ(user.boxes().size(), 2u);
  // The number in the text counts the checked files only: two of the three rows.
  EXPECT_EQ(user.boxes()[0].text.toStdString(), "これらの 2 個の項目を完全に削除しますか？");
  EXPECT_TRUE(user.boxes()[1].text.startsWith(QString::fromStdString(vanished)));
  EXPECT_TRUE(user.allAnswered()) << "a box took no click";
  EXPECT_FALSE(pathExists(deletable));
  EXPECT_EQ(captions(), std::vector<std::string>{unchecked});
}

TEST_F(CommandsTest, AFailedDeleteKeepsTheRowsOfFilesThatStillExist) {
  // Root ignores the folder's permission bits, so the delete would succeed and the test would
  // prove nothing. A true result means the test is not to go on in this process.
  if (rerunWithoutRootRights()) return;  // root deletes from a read-only folder
  const fileop::ScopedFileOperationDialogs scripted(fileDialogs);
  const std::string locked = dir.writeFile("locked/stays.txt", "s");
  const std::string deletable = dir.writeFile("deletable.txt", "d");
  addRow(locked, true);
  addRow(deletable, true);
  // Deleting a file needs write permission on its folder, not on the file itself. No assertion
  // stands between this and the chmod that restores the folder, so it is restored even if the
  // command misbehaves.
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
  triggerAsIs("TB_ListView_Delete");
  ::chmod((dir / "locked").c_str(), 0755);
  EXPECT_EQ(fileDialogs.errors.size(), 1u);
  EXPECT_TRUE(pathExists(locked));
  EXPECT_FALSE(pathExists(deletable));
  EXPECT_EQ(captions(), std::vector<std::string>{locked});
  // The row that stays also keeps its check, so the user can try again at once.
  EXPECT_EQ(checks(), std::vector<bool>{true});
}

TEST_F(CommandsTest, TrashMovesTheCheckedFilesThereAndThePlainDeleteStaysFinal) {
  const fileop::ScopedFileOperationDialogs scripted(fileDialogs);
  const std::vector<std::string> paths = addFourFilesCheckingAandC();
  triggerAsIs("TB_ListView_Trash");
  EXPECT_EQ(fileDialogs.confirmations.size(), 1u);
  EXPECT_TRUE(fileDialogs.errors.empty());
  EXPECT_EQ(captions(), (std::vector<std::string>{paths[1], paths[3]}));
  for (const char* name : {"A.txt", "C.txt"}) {
    EXPECT_FALSE(pathExists(dir / name)) << name;
    // A trashed file consists of two parts: the file itself under files and a matching .trashinfo
    // record under info. Both must be there for it to be restorable.
    EXPECT_TRUE(pathExists(dir / (std::string("data/Trash/files/") + name))) << name;
    EXPECT_TRUE(pathExists(dir / (std::string("data/Trash/info/") + name + ".trashinfo"))) << name;
  }
  // The undo option must be off again after the trash command; left on, it would turn the next
  // plain delete into a move to the trash.
  EXPECT_FALSE(form->ShfOperation1->Options.ALLOWUNDO);

  // Only B and D are left, so row 0 is now B, which is paths[1] in the original order.
  rows().SetChecked(0, true);
  triggerAsIs("TB_ListView_Delete");
  EXPECT_FALSE(pathExists(paths[1]));
  EXPECT_FALSE(pathExists(dir / "data/Trash/files/B.txt")) << "the plain delete does not use the trash";
  EXPECT_EQ(captions(), std::vector<std::string>{paths[3]});
}

TEST_F(CommandsTest, AnErrorOfTheComponentShowsTheDeleteFailureAndKeepsTheRows) {
  const std::vector<std::string> paths = addFourFilesCheckingAandC();
  // Replaces the whole file operation with one that throws, so no confirmation or error dialog of
  // the service comes up and none needs to be scripted here.
  form->ShfOperation1->SetFileOperationCall(
      [](const fileop::FileOperationOrder&) -> fileop::FileOperationOutcome {
        throw EShfOperationError(kShfNoMemoryText);
      });
  triggerAsIs("TB_ListView_Delete");
  ASSERT_EQ(messages.shown().size(), 1u);
  // The window shows its own text for the failure, and the text carried by the exception does not
  // appear in the message.
  expectError(messages.shown()[0], "ファイルの削除に失敗しました", mbOK);
  EXPECT_EQ(captions(), paths);
  for (const std::string& path : paths)
    EXPECT_TRUE(pathExists(path));
}

TEST_F(CommandsTest, ADeleteWhileAnotherAsksForConfirmationIsIgnored) {
  InterruptingDialogs interrupting;
  const fileop::ScopedFileOperationDialogs scripted(interrupting);
  const std::vector<std::string> paths = addFourFilesCheckingAandC();
  // Runs inside the confirmation of the first delete, so the trash command is triggered while that
  // delete is still under way. Were it accepted, a second confirmation would be asked for.
  interrupting.whileConfirming = [this] {
    rows().SetChecked(1, true);  // the window stays usable meanwhile
    triggerAsIs("TB_ListView_Trash");
  };
  triggerAsIs("TB_ListView_Delete");
  // One confirmation, the one for A and C, shows that the nested command was dropped and not
  // queued for later.
  EXPECT_EQ(interrupting.confirmations.size(), 1u);
  EXPECT_FALSE(pathExists(dir / "data/Trash/files/B.txt"));
  EXPECT_FALSE(pathExists(paths[0]));
  EXPECT_TRUE(pathExists(paths[1])) << "checked after the request was made";
  // The ignored trash command must not leave its undo option behind on the component that both
  // commands share.
  EXPECT_FALSE(form->ShfOperation1->Options.ALLOWUNDO);
}

}  // namespace
}  // namespace ombrell::test
