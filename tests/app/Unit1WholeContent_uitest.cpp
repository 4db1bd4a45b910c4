// The content mode by leading block groups files whose first bytes are alike: before a delete, a
// move to the trash or a move, each checked file is compared whole with the copies its group
// keeps, and those that would be the last copies of their bytes are named in one question.
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QRadioButton>
#include <filesystem>
#include <fstream>

#include "tests/app/Unit1Fixture.h"
#include "tests/support/FileDialogScript.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/SameContentFiles.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::test {
namespace {

namespace fs = std::filesystem;

// Opening line of the question about last copies. The tests expect it to be followed by a newline
// and the path of the file concerned, so new wording in the window has to be repeated here.
const QString kLastCopies = QStringLiteral(
    "次のファイルは、同じ内容のファイルがほかに残りません。チェックを外して、ほかのファイルだけを処理しますか"
    "？");

class WholeContentTest : public WindowTest {
 protected:
  // Files that begin with the same 100 bytes and end in tail.
  std::string file(const std::string& name, const std::string& tail) {
    // The 100 shared bytes are longer than the 65 that get compared, so the tail lies outside the
    // block. Files with different tails therefore land in one group, and a whole comparison is
    // needed to tell them apart.
    return dir.writeFile(name, std::string(100, 'S') + tail);
  }
  // A content search comparing the first 65 bytes.
  void searchByLeadingBlock(const std::vector<std::string>& files) {
    for (const std::string& path : files)
      form->AddFileToList(path);
    // Choosing the mode comes first, as it is what enables the size box.
    control<QRadioButton>("RadioButton3")->click();
    control<QComboBox>("ComboBox1")->setCurrentText(QStringLiteral("64"));
    // The tests read the rows straight after this call, so it must not return before the search
    // has ended.
    form->btnSearchStartClick();
  }
  void check(const std::vector<std::string>& paths) {
    // The paths must already be in the result list, because the row number is used as an index
    // without a further check.
    for (const std::string& path : paths)
      rows().SetChecked(static_cast<std::size_t>(rowOf(path)), true);
  }

  // Must stay above dataHome, whose initialiser uses it. Members are destroyed in reverse order,
  // so the directory also outlasts the environment setting that points into it.
  TempDir dir;
  ScopedEnv dataHome{"XDG_DATA_HOME", dir / "data"};  // the trash, away from the user's
  fileop::ScriptedFileOperationDialogs fileDialogs;
  // Holds a reference to fileDialogs and so has to be declared after it.
  fileop::ScopedFileOperationDialogs scriptedFileDialogs{fileDialogs};
};

// The scripted boxes sit here and not in the base, so that the test with real message boxes can
// share the rest of the fixture.
class ScriptedWholeContentTest : public WholeContentTest {
 protected:
  MessageScript messages;
  FileDialogScript folders;
};

TEST_F(ScriptedWholeContentTest, ALastCopyOfItsBytesIsAskedAboutBeforeEachCommandThatTakesFilesAway) {
  // lastCopyGoes and copyGoes say whether unique.txt and copy.txt are gone from their place at the
  // end of the round.
  struct Case {
    const char* command;
    std::vector<TModalResult> answers;
    bool lastCopyGoes;
    bool copyGoes;
    QString second;  // the second confirmation, where there is one
  };
  // Yes to the first question spares the last copy and processes the rest, No leads to a second
  // confirmation for the whole selection, and Cancel stops. With No then No, even copy.txt stays,
  // although it has a twin.
  const Case cases[] = {
      {"TB_ListView_Trash", {TModalResult::mrYes}, false, true, {}},
      {"TB_ListView_Trash",
       {TModalResult::mrNo, TModalResult::mrYes},
       true,
       true,
       QStringLiteral(
           "同じ内容のファイルがほかに残らない 1 個のファイルもごみ箱に移動します。よろしいですか？")},
      {"TB_ListView_Delete",
       {TModalResult::mrNo, TModalResult::mrNo},
       false,
       false,
       QStringLiteral(
           "同じ内容のファイルがほかに残らない 1 個のファイルも完全に削除します。よろしいですか？")},
      {"TB_ListView_Delete", {TModalResult::mrCancel}, false, false, {}},
      {"TB_ListView_Move", {TModalResult::mrYes}, false, true, {}},
      {"TB_ListView_Move",
       {TModalResult::mrNo, TModalResult::mrYes},
       true,
       true,
       QStringLiteral("同じ内容のファイルがほかに残らない 1 個のファイルも移動します。よろしいですか？")},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(round));
    // A folder per round keeps the files that one command took away from being missed by the next.
    // The trace is built before the increment, so trace 0 belongs to folder 1.
    const std::string top = std::to_string(++round) + "/";
    const std::string kept = file(top + "kept.txt", "same end");
    const std::string copy = file(top + "copy.txt", "same end");
    const std::string unique = file(top + "unique.txt", "another end");
    // Without this the targets of the round before would be searched again and the row count would
    // not be three.
    form->TB_ListClearClick();
    searchByLeadingBlock({kept, copy, unique});
    ASSERT_EQ(rows().Count(), 3u) << "one group by the first bytes";
    check({copy, unique});
    folders.answerFolder(dir.makeDir(top + "moved"));
    // The file operation's own confirmation is agreed to in each round, so a file that stays does
    // so because of the answers to the message boxes.
    fileDialogs.confirmAnswer = true;
    // The message script collects over the rounds, so this round's boxes are found from this index
    // on.
    const std::size_t before = messages.shown().size();
    for (const TModalResult answer : c.answers)
      messages.answer({answer});

    triggerEnabled(c.command);

    ASSERT_GT(messages.shown().size(), before);
    EXPECT_EQ(messages.shown()[before].text, kLastCopies + "\n" + QString::fromStdString(unique));
    EXPECT_EQ(messages.shown()[before].buttons, mbYes | mbNo | mbCancel);
    if (!c.second.isEmpty()) {
      ASSERT_GT(messages.shown().size(), before + 1);
      EXPECT_EQ(messages.shown()[before + 1].text, c.second);
      EXPECT_EQ(messages.shown()[before + 1].buttons, mbYes | mbNo);
    }
    // Existing and having gone are opposites, so the two flags must differ: with lastCopyGoes
    // false the file must still exist.
    EXPECT_NE(pathExists(unique), c.lastCopyGoes) << "the file no other holds the bytes of";
    EXPECT_NE(pathExists(copy), c.copyGoes);
    EXPECT_TRUE(pathExists(kept));
    if (c.answers.front() == TModalResult::mrYes) {
      EXPECT_FALSE(checked(unique)) << "left unchecked";
    }
    EXPECT_EQ(fileDialogs.progressTitles.front(), "内容を比べています...");
  }
}

TEST_F(ScriptedWholeContentTest, NoQuestionWhereEveryCheckedFileHasACopyOrWholeFilesWereCompared) {
  const std::string kept = file("kept.txt", "end 1");
  const std::string copy = file("copy.txt", "end 1");
  const std::string other = file("other.txt", "end 2");
  searchByLeadingBlock({kept, copy, other});
  // kept.txt stays unchecked and has the same bytes, so other.txt in the same group does not
  // matter and nothing is asked.
  check({copy});
  fileDialogs.confirmAnswer = true;
  triggerEnabled("TB_ListView_Trash");
  EXPECT_TRUE(messages.shown().empty());
  EXPECT_FALSE(pathExists(copy));

  // Whole files compared: the groups are byte-exact already, nothing more is read.
  const std::string again = file("again.txt", "end 2");
  form->TB_ListClearClick();
  searchFromWindow("RadioButton3", {other, again}, true);
  ASSERT_EQ(rows().Count(), 2u);
  check({again});
  // Drops the titles of the first command. The list expected below then proves that the trash was
  // the sole progress shown, with no comparison before it.
  fileDialogs.progressTitles.clear();
  triggerEnabled("TB_ListView_Trash");
  EXPECT_TRUE(messages.shown().empty());
  EXPECT_EQ(fileDialogs.progressTitles, std::vector<std::string>{"ごみ箱に移動しています..."});
}

TEST_F(ScriptedWholeContentTest, ACancelWhileTheFilesAreComparedDoesNothing) {
  const std::string kept = file("kept.txt", "end 1");
  const std::string unique = file("unique.txt", "end 2");
  searchByLeadingBlock({kept, unique});
  check({unique});
  // The cancel falls into the comparison, which runs before any question. The file must stay in
  // place and stay checked, so the user can start the command again.
  fileDialogs.cancelAfterSteps = 1;
  triggerEnabled("TB_ListView_Delete");
  EXPECT_TRUE(messages.shown().empty()) << "no question";
  EXPECT_TRUE(fileDialogs.confirmations.empty()) << "nor the delete's";
  EXPECT_TRUE(pathExists(unique));
  EXPECT_TRUE(checked(unique));
}

TEST_F(ScriptedWholeContentTest, AtTheActOnlyACopyOfTheVeryBytesKeepsAFile) {
  // copy holds the bytes of checked; other only begins alike.
  const std::string other = file("other.txt", "end 2");
  const std::string copy = file("copy.txt", "end 1");
  const std::string checkedFile = file("checked.txt", "end 1");
  searchByLeadingBlock({other, copy, checkedFile});
  check({checkedFile});
  fileDialogs.confirmAnswer = true;
  // copy.txt still counted as a kept copy when the files were compared, so no last-copy question
  // came. Removing it during the confirmation leaves just other.txt, which differs in its tail, so
  // the delete has to look again before it acts.
  fileDialogs.onConfirm = [&](const std::string&) { fs::remove(copy); };  // while the question stands
  triggerEnabled("TB_ListView_Delete");
  EXPECT_TRUE(pathExists(checkedFile)) << "other begins alike, and is no copy";
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_TRUE(messages.shown()[0].text.contains(QString::fromStdString(checkedFile)));
}

TEST_F(ScriptedWholeContentTest, AHardLinkIsMadeOnlyToACopyOfTheVeryBytes) {
  const std::string other = file("other.txt", "end 2");
  const std::string copy = file("copy.txt", "end 1");
  const std::string checkedFile = file("checked.txt", "end 1");
  const std::string lonely = file("lonely.txt", "end 3");
  searchByLeadingBlock({other, copy, checkedFile, lonely});
  // Linking to the first unchecked row would replace "end 1" with "end 2". The row order is
  // asserted, since the test would prove nothing if copy.txt came first.
  ASSERT_EQ(rowOf(other), 0) << "the group's first unchecked row begins alike only";
  check({checkedFile, lonely});
  messages.answer({TModalResult::mrYes});
  triggerEnabled("TB_ListView_HardLink");
  EXPECT_EQ(inodeOf(checkedFile), inodeOf(copy));
  EXPECT_NE(inodeOf(lonely), inodeOf(other));
  // The first box is the one answered with Yes, the second reports the file that was skipped.
  ASSERT_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(messages.shown()[1].text,
            QStringLiteral("次のファイルはハードリンクに置き換えませんでした。\n\n内容が一致しません：\n") +
                QString::fromStdString(lonely));
}

TEST_F(ScriptedWholeContentTest, TheKeepRulesSayThatTheGroupsAreByTheirFirstBytes) {
  const std::string a = file("a.txt", "1");
  const std::string b = file("b.txt", "2");
  searchByLeadingBlock({a, b});
  form->Timer1Timer();
  QAction* note = control<QAction>("TB_ListView_KeepOneNote");
  QMenu* menu = control<QAction>("TB_ListView_KeepOne")->menu();
  // The note is a disabled menu entry: it informs and cannot be chosen.
  EXPECT_FALSE(note->isEnabled());
  EXPECT_EQ(note->text(),
            QStringLiteral("グループは先頭の 65 バイトが同じファイルです（ファイル全体は比べていません）"));
  // Five keep rules plus the note in front of them.
  ASSERT_EQ(menu->actions().size(), 6);
  EXPECT_EQ(menu->actions().front(), note);
  // A second tick in the same state must not insert the note again.
  form->Timer1Timer();
  EXPECT_EQ(menu->actions().size(), 6) << "once";
  form->TB_ListClearClick();
  const std::string c = file("c.txt", "1");
  // After a search over whole files the groups are exact, so the next tick has to take the note
  // out and leave the five rules.
  searchFromWindow("RadioButton3", {a, c}, true);
  form->Timer1Timer();
  EXPECT_FALSE(menu->actions().contains(note));
  EXPECT_EQ(menu->actions().size(), 5);
}

class RealBoxesWholeContentTest : public WholeContentTest {
 private:
  RealMessageBoxes realBoxes_;
};

TEST_F(RealBoxesWholeContentTest, TheRealQuestionAnsweredYesLeavesTheLastCopyUnchecked) {
  const std::string kept = file("kept.txt", "end 1");
  const std::string copy = file("copy.txt", "end 1");
  const std::string unique = file("unique.txt", "end 2");
  searchByLeadingBlock({kept, copy, unique});
  check({copy, unique});
  fileDialogs.confirmAnswer = true;
  SeenBox question;
  // Has to be arranged before the command: the box is modal, so triggerEnabled does not return
  // until a button has been pressed.
  pressWhenShown(QStringLiteral("はい(&Y)"), question);
  triggerEnabled("TB_ListView_Trash");
  EXPECT_EQ(question.text, kLastCopies + "\n" + QString::fromStdString(unique));
  EXPECT_EQ(question.title, QStringLiteral("確認"));
  EXPECT_TRUE(pathExists(unique));
  EXPECT_FALSE(pathExists(copy));
}

}  // namespace
}  // namespace ombrell::test
