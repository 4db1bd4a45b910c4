// The settings window in the main window: the target list follows what it leaves out and is made
// again on request, folders are protected by what they are, whatever path reaches them, and the
// settings come back at the next start as they were left.
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QListView>
#include <QRadioButton>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>

#include <filesystem>

#include "app/ImagePreview.h"
#include "app/ProgramSettings.h"
#include "tests/app/SettingsScript.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell::test {
namespace {

namespace fs = std::filesystem;

// Scripts the answers of the settings window and checks what the main window does with them: which
// files enter the target list, which rows are protected, which groups a search keeps and what
// comes back from the settings file. SettingsTest works on one window and queues each answer
// before the action that asks for it. LastingSettingsTest makes windows one after another on the
// same file, and a window is closed or destroyed before the next one reads it. Questions are
// counted over a whole test, so the expected numbers add up from step to step.
const QString kRebuildQuestion = QStringLiteral("検索対象リストを新しい条件で作り直しますか？");

// Takes the list by value, so the caller's order stays as it is. Used where the set of paths
// matters and their order does not.
std::vector<std::string> sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Members are built in the order written: dir comes before dataHome, which needs its path, and
// fileDialogs before the scoped object that refers to it. They are destroyed in reverse, so none
// outlives what it depends on.
class SettingsTest : public WindowTest {
 protected:
  // Opens the settings window from the toolbar; edit makes the choices of its answer.
  void choose(SettingsScript::Answer edit) {
    // Queued first, because the window opens and takes its answer inside the trigger.
    settingsWindow.answer(std::move(edit));
    triggerEnabled("TB_Settings");
  }
  QString leftOutText() const { return statusBar()->PanelText(TForm1::kLeftOutPanel); }
  // Compares the beginning of the text, so a question that goes on with a path or other detail
  // counts as well. The count runs from the start of the test, not from the last call.
  int questionsAsked(const QString& text) const {
    return static_cast<int>(
        std::count_if(messages.shown().begin(), messages.shown().end(),
                      [&text](const ShownMessage& m) { return m.text.startsWith(text); }));
  }
  // Looks the path up in the present list, since positions shift when the list is made again. A
  // missing path leaves the helper before the end iterator could be turned into an index, and
  // ClearAndSelect drops an earlier selection.
  void selectEntry(const std::string& path) {
    const std::vector<std::string> items = entries();
    const auto at = std::find(items.begin(), items.end(), path);
    ASSERT_NE(at, items.end()) << path;
    auto* list = control<QListView>("ListBox1");
    list->selectionModel()->select(form->TargetList().index(static_cast<int>(at - items.begin())),
                                   QItemSelectionModel::ClearAndSelect);
  }

  TempDir dir;
  ScopedEnv dataHome{"XDG_DATA_HOME", dir / "data"};  // the trash, away from the user's
  MessageScript messages;
  SettingsScript settingsWindow;
  fileop::ScriptedFileOperationDialogs fileDialogs;
  fileop::ScopedFileOperationDialogs scriptedFileDialogs{fileDialogs};
};

TEST_F(SettingsTest, WhatIsLeftOutNeverComesIntoTheListAndIsCounted) {
  const std::string keep = dir.writeFile("tree/keep/a.txt");
  dir.writeFile("tree/cache/c.txt");
  dir.writeFile("tree/x.tmp");
  dir.writeFile("tree/.git/g.txt");
  const std::string looseTmp = dir.writeFile("loose.tmp");
  const std::string looseTxt = dir.writeFile("loose.txt");
  choose([this](TSettingsChoices& c) {
    c.filters.excludedFolders = {dir / "tree/cache"};
    c.filters.patterns = {"*.tmp"};
  });
  ASSERT_EQ(settingsWindow.shown().size(), 1u);
  EXPECT_EQ(settingsWindow.shown()[0], TSettingsChoices{}) << "nothing chosen at first";
  EXPECT_EQ(questionsAsked(kRebuildQuestion), 0) << "an empty list has nothing to make again";

  messages.answer({TModalResult::mrYes});
  form->WMDropFiles({dir / "tree", looseTmp, looseTxt});
  EXPECT_EQ(entries(), (std::vector<std::string>{keep, looseTxt}));
  form->Timer1Timer();
  // Six files were written and two are listed, so four stayed out, yet the number is 2. It matches
  // the two files caught by *.tmp, tree/x.tmp and loose.tmp; those in cache and .git do not raise
  // it.
  EXPECT_EQ(leftOutText(), QStringLiteral("条件により 2 件を除外"));

  // A folder left out is not asked about.
  const std::size_t before = messages.shown().size();
  form->WMDropFiles({dir / "tree/cache"});
  EXPECT_EQ(messages.shown().size(), before);
  EXPECT_TRUE(statusBar()->PanelText(3).contains(QStringLiteral("条件により除外するフォルダです")));
  EXPECT_EQ(entries().size(), 2u);

  triggerEnabled("TB_ListClear");
  EXPECT_EQ(leftOutText(), QString()) << "an empty list has left nothing out";
}

TEST_F(SettingsTest, ChangedFiltersAskToMakeTheListAgainFromWhatItWasMadeOf) {
  const std::string a = dir.writeFile("tree/a.txt");
  const std::string b = dir.writeFile("tree/b.log");
  const std::string c = dir.writeFile("tree/sub/c.log");
  const std::string single = dir.writeFile("single.log");
  messages.answer({TModalResult::mrYes});
  form->WMDropFiles({dir / "tree", single});
  ASSERT_EQ(sorted(entries()), sorted({a, b, c, single}));
  selectEntry(a);
  triggerEnabled("TB_SelectDelete");

  messages.answer({TModalResult::mrYes});
  // Of the files dropped, c.log alone matches c.*. With a.txt already taken out by hand, 4 - 2 = 2
  // entries remain and one counts as left out by the filters.
  choose([](TSettingsChoices& choices) { choices.filters.patterns = {"c.*"}; });
  EXPECT_EQ(questionsAsked(kRebuildQuestion), 1);
  // The one question is that of the first drop, so making the list again must not have asked about
  // the folder a second time.
  EXPECT_EQ(questionsAsked(QStringLiteral("フォルダの中の全ファイル")), 1)
      << "the folder is not asked about again";
  EXPECT_EQ(sorted(entries()), sorted({b, single})) << "a.txt was taken out by hand and stays out";
  EXPECT_EQ(leftOutText(), QStringLiteral("条件により 1 件を除外"));

  choose([](TSettingsChoices&) {});
  EXPECT_EQ(questionsAsked(kRebuildQuestion), 1) << "the same filters: nothing to make again";

  // Answering no keeps the list but not the old filter: b.log and single.log stay although *.log
  // matches them, while d.log, dropped afterwards, is held back.
  messages.answer({TModalResult::mrNo});
  choose([](TSettingsChoices& choices) { choices.filters.patterns = {"*.log"}; });
  EXPECT_EQ(questionsAsked(kRebuildQuestion), 2);
  EXPECT_EQ(sorted(entries()), sorted({b, single})) << "answered no: the list stays";
  const std::string d = dir.writeFile("later/d.log");
  const std::string e = dir.writeFile("later/e.txt");
  messages.answer({TModalResult::mrYes});
  form->WMDropFiles({dir / "later"});
  EXPECT_EQ(sorted(entries()), sorted({b, single, e})) << "what comes in later follows the filters: " << d;

  messages.answer({TModalResult::mrYes});
  choose([](TSettingsChoices& choices) { choices.filters.patterns.clear(); });
  // Without patterns the list is made again from everything dropped so far: tree, single.log and
  // later. Of those six files a.txt alone is missing, because its removal by hand outlasts this
  // rebuild too.
  EXPECT_EQ(sorted(entries()), sorted({b, c, single, d, e}));
  EXPECT_EQ(leftOutText(), QString());
}

TEST_F(SettingsTest, TheRebuildQuestionInARealMessageBox) {
  const std::string a = dir.writeFile("a.txt");
  const std::string b = dir.writeFile("b.tmp");
  form->WMDropFiles({a, b});
  const RealMessageBoxes real;
  SeenBox seen;
  // The box blocks until a button is pressed, so the press is set up before the choice that brings
  // it up.
  pressWhenShown(QStringLiteral("はい(&Y)"), seen);
  choose([](TSettingsChoices& c) { c.filters.patterns = {"*.tmp"}; });
  EXPECT_EQ(seen.text, kRebuildQuestion);
  EXPECT_EQ(seen.title, QStringLiteral("確認"));
  EXPECT_EQ(seen.buttons, (QStringList{"はい(&Y)", "いいえ(&N)"}));
  EXPECT_EQ(entries(), std::vector<std::string>{a});
}

// The folder protected as lib/写真/原本; its files come into the list as via/原本/… (via is a link
// to lib/写真), beside copies of them elsewhere.
TEST_F(SettingsTest, AFolderProtectedInTheSettingsIsProtectedThroughALink) {
  const std::string originalA = dir.writeFile("lib/写真/原本/a.jpg", "AAAA");
  dir.writeFile("lib/写真/原本/b.jpg", "BBBB");
  const std::string copyA = dir.writeFile("copies/a.jpg", "AAAA");
  const std::string copyB = dir.writeFile("copies/b.jpg", "BBBB");
  fs::create_directory_symlink(dir / "lib/写真", dir / "via");
  choose([this](TSettingsChoices& c) {
    TCachedFolderLookup lookup;
    ASSERT_TRUE(c.protectedFolders.Add(dir / "lib/写真/原本", lookup));
  });
  messages.answer({TModalResult::mrYes, TModalResult::mrYes});
  form->WMDropFiles({dir / "via/原本", dir / "copies"});
  control<QRadioButton>("RadioButton3")->click();
  form->btnSearchStartClick();
  // Two groups of two: each original, reached through the link, with its copy. The two contents,
  // AAAA and BBBB, keep the groups apart.
  ASSERT_EQ(rows().Count(), 4u);
  const std::string viaA = dir / "via/原本/a.jpg";
  const std::string viaB = dir / "via/原本/b.jpg";
  for (const std::string& path : {viaA, viaB})
    EXPECT_TRUE(rows().Protected(static_cast<std::size_t>(rowOf(path)))) << path;
  // The originals must stay unchecked whichever file a rule picks to keep, even where the rule
  // alone would have kept the copy.
  for (const char* rule : {"TB_ListView_KeepNewest", "TB_ListView_KeepOldest", "TB_ListView_KeepFirst"}) {
    triggerEnabled(rule);
    EXPECT_FALSE(checked(viaA)) << rule;
    EXPECT_FALSE(checked(viaB)) << rule;
  }
  triggerEnabled("TB_ListView_SelectClear");
  // Inverting a cleared list checks every row that may be checked, so the expected pattern is the
  // opposite of Protected(): true for the copies, false for the originals.
  triggerEnabled("TB_ListView_ChangeSelect");
  EXPECT_EQ(checks(), (std::vector<bool>{!rows().Protected(0), !rows().Protected(1), !rows().Protected(2),
                                         !rows().Protected(3)}));
  triggerEnabled("TB_ListView_Trash");
  EXPECT_TRUE(pathExists(originalA));
  EXPECT_TRUE(pathExists(dir / "lib/写真/原本/b.jpg"));
  EXPECT_FALSE(pathExists(copyA));
  EXPECT_FALSE(pathExists(copyB));

  // すべての保護を解除 is there whenever something is protected, the list empty or not.
  triggerEnabled("TB_ListViewClear");
  // The enabled states follow on the timer's tick, so one is made by hand before the actions are
  // looked at.
  form->Timer1Timer();
  EXPECT_TRUE(control<QAction>("TB_ListView_Unprotect")->isEnabled());
  EXPECT_TRUE(control<QToolBar>("TBToolbarListViewControl")->isEnabled());
  EXPECT_FALSE(control<QAction>("TB_ListView_Delete")->isEnabled()) << "no rows to delete";
  triggerEnabled("TB_ListView_Unprotect");
  form->Timer1Timer();
  EXPECT_FALSE(control<QAction>("TB_ListView_Unprotect")->isEnabled());
  EXPECT_FALSE(control<QToolBar>("TBToolbarListViewControl")->isEnabled()) << "as before, without protection";
}

// The rows were marked before the folder of one of them was moved into a protected folder and a
// link left in its place: the delete and the replacement by a hard link look again, hold it back
// and say why.
TEST_F(SettingsTest, TheDeleteAndTheReplacementHoldBackAFileProtectedSinceTheSearch) {
  const std::string kept = dir.writeFile("kept/a.txt", "AAAA");
  const std::string inbox = dir.writeFile("inbox/a.txt", "AAAA");
  dir.makeDir("protected");
  choose([this](TSettingsChoices& c) {
    TCachedFolderLookup lookup;
    c.protectedFolders.Add(dir / "protected", lookup);
  });
  for (const char* command : {"TB_ListView_Delete", "TB_ListView_HardLink"}) {
    SCOPED_TRACE(command);
    // In the second round the first is undone: remove() takes away the link itself and not the
    // folder behind it, and the folder then moves back to its old place.
    if (fs::is_symlink(dir / "inbox")) {
      fs::remove(dir / "inbox");
      fs::rename(dir / "protected/inbox", dir / "inbox");
    }
    searchFromWindow("RadioButton3", {kept, inbox}, true);
    ASSERT_EQ(rows().Count(), 2u);
    ASSERT_FALSE(rows().Protected(static_cast<std::size_t>(rowOf(inbox))));
    // After the move and the new link, inbox/a.txt still leads to the same file, which now lies
    // inside the protected folder. The row was made before that and is still marked as
    // unprotected.
    fs::rename(dir / "inbox", dir / "protected/inbox");
    fs::create_directory_symlink(dir / "protected/inbox", dir / "inbox");
    // Possible because the row's mark dates from the search; this is the state the command has to
    // catch by looking again.
    rows().SetChecked(static_cast<std::size_t>(rowOf(inbox)), true);
    ASSERT_TRUE(checked(inbox));
    // Kept so that a message from the earlier round cannot pass for a new one.
    const std::size_t before = messages.shown().size();
    messages.answer({TModalResult::mrYes});
    triggerEnabled(command);
    EXPECT_TRUE(pathExists(dir / "protected/inbox/a.txt"));
    ASSERT_GT(messages.shown().size(), before);
    EXPECT_TRUE(messages.shown().back().text.contains(QStringLiteral("保護されたフォルダに")))
        << messages.shown().back().text.toStdString();
    EXPECT_TRUE(rows().Protected(static_cast<std::size_t>(rowOf(inbox)))) << "its row shows it now";
    EXPECT_FALSE(checked(inbox));
  }
}

TEST_F(SettingsTest, TheGroupsChosenAreTheOnlyOnesASearchKeeps) {
  for (const char* file : {"one/x.txt", "one/y.txt", "two/x.txt", "one/sub/y.txt"})
    dir.writeFile(file);
  messages.answer({TModalResult::mrYes, TModalResult::mrYes});
  form->WMDropFiles({dir / "one", dir / "two"});
  // x.txt lies under both dropped folders, so its group is kept. Both y.txt files lie under one/,
  // the second in a subfolder, so their group has a single root and is dropped.
  choose([](TSettingsChoices& c) { c.groups.acrossRoots = true; });
  control<QRadioButton>("RadioButton1")->click();
  form->btnSearchStartClick();
  EXPECT_EQ(sorted(captions()), sorted({dir / "one/x.txt", dir / "two/x.txt"})) << "y.txt lies in one/ only";
  choose([this](TSettingsChoices& c) {
    // The first flag is off now and the second on, with one/sub protected. The y.txt group has a
    // file in that folder and stays; the x.txt group has none and goes.
    c.groups = {false, true};
    TCachedFolderLookup lookup;
    c.protectedFolders.Add(dir / "one/sub", lookup);
  });
  form->btnSearchStartClick();
  EXPECT_EQ(sorted(captions()), sorted({dir / "one/y.txt", dir / "one/sub/y.txt"}));
}

// The settings of one run, as the program keeps them in its file.
class LastingSettingsTest : public SettingsTest {
 protected:
  // Hands the settings over before the window is shown, so that the first layout already follows
  // them. The callers declare the settings ahead of the window, which makes them outlive it.
  std::unique_ptr<TForm1> start(TProgramSettings& settings) {
    auto started = std::make_unique<TForm1>();
    started->UseSettings(settings);
    started->show();
    QCoreApplication::processEvents();
    return started;
  }
  const QString path = QString::fromStdString(dir / "config/ombrell/ombrell.conf");
};

TEST_F(LastingSettingsTest, WhatWasLeftComesBackAtTheNextStart) {
  const std::string originals = dir.makeDir("originals");
  TSettingsChoices chosen;
  chosen.filters.excludedFolders = {dir / "cache"};
  chosen.filters.patterns = {"*.tmp", "/x/**/y"};
  chosen.filters.hiddenFolders = true;
  chosen.filters.minSize = 2048;
  chosen.filters.skipExtensions = {"iso"};
  chosen.groups.withProtected = true;
  chosen.results = {true, true};
  chosen.useCache = false;
  {
    // This block ends the first window and its settings, so what the second window shows can have
    // come from the file alone.
    TProgramSettings settings(path);
    const std::unique_ptr<TForm1> first = start(settings);
    first->RadioButton3->click();
    first->ComboBox1->setCurrentText(QStringLiteral("4096"));
    first->chkOptionFileDate->setChecked(true);
    TCachedFolderLookup lookup;
    chosen.protectedFolders.Add(originals, lookup);
    first->ApplyChoices(chosen);
    first->resize(900, 640);
    first->Panel2->setFixedHeight(200);
    first->ListView1->horizontalHeader()->resizeSection(2, 151);
    first->close();
  }
  TProgramSettings settings(path);
  const std::unique_ptr<TForm1> second = start(settings);
  EXPECT_TRUE(second->RadioButton3->isChecked());
  EXPECT_EQ(second->ComboBox1->currentText(), QStringLiteral("4096"));
  EXPECT_TRUE(second->chkOptionFileDate->isChecked());
  EXPECT_FALSE(second->chkOptionFileSize->isChecked());
  EXPECT_EQ(second->CurrentChoices(), chosen);
  EXPECT_EQ(second->SearchInputs().Results, chosen.results) << "what the next search is given";
  EXPECT_TRUE(second->CurrentChoices().protectedFolders.Entries().front().found);
  EXPECT_EQ(second->size(), QSize(900, 640));
  EXPECT_EQ(second->Panel2->height(), 200);
  EXPECT_EQ(second->ListView1->columnWidth(2), 151);
  EXPECT_TRUE(messages.shown().empty()) << "nothing to tell";
  second->close();

  // The protected folder moved away, and another made in its place: missing, until it is back.
  fs::rename(originals, dir / "moved");
  // The path exists again, but the folder there is a different one. The entry is therefore
  // reported as not found, yet it stays in the list and is not thrown away.
  fs::create_directory(originals);
  {
    TProgramSettings again(path);
    const std::unique_ptr<TForm1> third = start(again);
    const TProtectedFolders& kept = third->CurrentChoices().protectedFolders;
    ASSERT_EQ(kept.Count(), 1u);
    EXPECT_FALSE(kept.Entries().front().found);
    third->close();
  }
  // The replacement is empty, so remove() can delete it. The first folder then returns under its
  // old name and has to be recognised, with nothing added anew.
  fs::remove(originals);
  fs::rename(dir / "moved", originals);
  TProgramSettings last(path);
  const std::unique_ptr<TForm1> fourth = start(last);
  EXPECT_TRUE(fourth->CurrentChoices().protectedFolders.Entries().front().found);
}

TEST_F(LastingSettingsTest, EveryModeComesBack) {
  // RadioButton1 appears twice: at the end it follows another saved mode, so the return to it must
  // really be written and cannot pass merely by being the default.
  for (const char* mode : {"RadioButton1", "RadioButton2", "RadioButton3", "RadioButton4", "RadioButton5",
                           "RadioButton6", "RadioButton7", "rbSimilarImage", "RadioButton1"}) {
    {
      TProgramSettings settings(path);
      const std::unique_ptr<TForm1> first = start(settings);
      first->findChild<QRadioButton*>(QString::fromLatin1(mode))->click();
      first->close();
    }
    TProgramSettings settings(path);
    const std::unique_ptr<TForm1> second = start(settings);
    EXPECT_TRUE(second->findChild<QRadioButton*>(QString::fromLatin1(mode))->isChecked()) << mode;
  }
}

TEST_F(LastingSettingsTest, AFileThatCannotBeUsedGivesTheDefaultsAndOneNotice) {
  struct Case {
    const char* bytes;
    const char* notice;
  };
  // Two kinds of bad file: one that cannot be read as settings at all, where the notice speaks of
  // the file, and one with a single unusable value, where the notice names its key.
  const Case cases[] = {
      {"\x01\x02\x03 not settings", "設定ファイルを読み込めなかったため"},
      {"[search]\nmode=9\nblockSize=4096\n", "search/mode"},
  };
  for (const Case& c : cases) {
    dir.writeFile("config/ombrell/ombrell.conf", c.bytes);
    MessageScript boxes;
    TProgramSettings settings(path);
    const std::unique_ptr<TForm1> started = start(settings);
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.shown().size(), 1u) << c.notice;
    EXPECT_TRUE(boxes.shown()[0].text.contains(QString::fromUtf8(c.notice)))
        << boxes.shown()[0].text.toStdString();
    EXPECT_TRUE(started->RadioButton1->isChecked()) << "the default mode";
    started->close();
  }
  // Read after the last window has closed, so these are the contents as the program wrote them
  // back, not those the test put there.
  EXPECT_EQ(test::fileContents(dir / "config/ombrell/ombrell.conf").find("mode=9"), std::string::npos)
      << "the defaults took the bad values' places";
}

TEST_F(LastingSettingsTest, AReadOnlyConfigurationFolderLeavesTheProgramWorkingWithOneNotice) {
  if (rerunWithoutRootRights()) return;
  const std::string config = dir.makeDir("config");
  // Mode 0555 lets the folder be read and entered, but nothing can be created in it. Loading finds
  // no file, and saving fails.
  ASSERT_EQ(::chmod(config.c_str(), 0555), 0);
  MessageScript boxes;
  SettingsScript window;
  TProgramSettings settings(path);
  const std::unique_ptr<TForm1> started = start(settings);
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes.shown().empty()) << "nothing to read is nothing wrong";
  // Two different patterns make two changes to save; the first failure brings up the box and the
  // second must not.
  for (const char* pattern : {"*.a", "*.b"}) {
    window.answer([pattern](TSettingsChoices& c) { c.filters.patterns = {pattern}; });
    started->Timer1Timer();
    started->TB_Settings->trigger();
  }
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_TRUE(boxes.shown()[0].text.startsWith(QStringLiteral("設定を保存できませんでした")));
  EXPECT_EQ(started->CurrentChoices().filters.patterns, std::vector<std::string>{"*.b"})
      << "in use all the same";
  // The file matches *.b, the last pattern set, so the empty target list shows that the filter is
  // in force although it could not be saved.
  const std::string file = dir.writeFile("files/x.b");
  started->WMDropFiles({file});
  EXPECT_TRUE(started->TargetList().Items().empty());
  started->close();
  EXPECT_EQ(boxes.shown().size(), 1u) << "told once";
  ::chmod(config.c_str(), 0755);
}

// The preview pane as it was left: shown or hidden, and at the width it was given, which a hidden
// pane keeps for when it shows again.
TEST_F(LastingSettingsTest, ThePreviewComesBackAsItWasLeft) {
  const auto previewWidth = [](const TForm1& window) {
    QCoreApplication::processEvents();  // the pane shown is laid out
    return window.Splitter3->sizes().at(1);
  };
  {
    TProgramSettings settings(path);
    const std::unique_ptr<TForm1> first = start(settings);
    first->TB_ListView_Preview->trigger();
    ASSERT_TRUE(first->Preview().isVisible());
    // setSizes() shares out the difference when the sizes do not add up to the splitter's room.
    // The two parts are therefore made to sum to the present total, which gives the pane exactly
    // 410.
    const int total = first->Splitter3->sizes().at(0) + previewWidth(*first);
    first->Splitter3->setSizes({total - 410, 410});  // the pane dragged wider
    ASSERT_EQ(previewWidth(*first), 410);
    first->close();
  }
  {
    TProgramSettings settings(path);
    const std::unique_ptr<TForm1> second = start(settings);
    EXPECT_TRUE(second->TB_ListView_Preview->isChecked());
    EXPECT_TRUE(second->Preview().isVisible());
    EXPECT_EQ(previewWidth(*second), 410);
    const int total = second->Splitter3->sizes().at(0) + 410;
    // Another width than the one loaded, so that the last check can tell the width at hiding from
    // the 410 left by the first window.
    second->Splitter3->setSizes({total - 380, 380});  // narrower, then hidden
    second->TB_ListView_Preview->trigger();
    QCoreApplication::processEvents();  // the list laid out over the pane's place
    EXPECT_TRUE(second->Preview().isHidden());
    EXPECT_EQ(previewWidth(*second), 0);
    second->close();
  }
  TProgramSettings settings(path);
  const std::unique_ptr<TForm1> third = start(settings);
  EXPECT_FALSE(third->TB_ListView_Preview->isChecked());
  EXPECT_TRUE(third->Preview().isHidden());
  EXPECT_EQ(third->ListView1->geometry(), third->Splitter3->rect()) << "the list takes the whole width";
  third->TB_ListView_Preview->trigger();
  EXPECT_EQ(previewWidth(*third), 380) << "the width it had when it was hidden";
}

// A first start, with no settings file: the window is as a window without settings, and the
// result settings are the engine's defaults.
TEST_F(LastingSettingsTest, WithNothingSetTheWindowIsAsWithoutSettings) {
  TProgramSettings settings(path);
  const std::unique_ptr<TForm1> started = start(settings);
  EXPECT_EQ(started->CurrentChoices(), TSettingsChoices{});
  EXPECT_EQ(started->SearchInputs().Results, TResultSettings{});
  EXPECT_FALSE(started->TB_ListView_Preview->isChecked());
  EXPECT_TRUE(started->Preview().isHidden());
  started->TB_ListView_Preview->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(started->Splitter3->sizes().at(1), TForm1::kPreviewWidth) << "as wide as it always first was";
  // Two names of one file make no group, as before.
  const std::string a = dir.writeFile("a", "same");
  // A hard link gives the same file a second name, so the contents are bound to match. The empty
  // result shows that the two were taken for one file and not for duplicates.
  ASSERT_EQ(::link(a.c_str(), (dir / "a-link").c_str()), 0);
  started->WMDropFiles({a, dir / "a-link"});
  started->RadioButton3->click();
  started->btnSearchStartClick();
  EXPECT_EQ(started->ResultList().Count(), 0u);
  EXPECT_TRUE(messages.shown().empty());
}

}  // namespace
}  // namespace ombrell::test
