// The result list's own commands in the window: the filter box, the ignore list and its window,
// saved results opened again, a file shown in its folder, the result settings of the settings window.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "app/IgnoreListWindow.h"
#include "engine/IgnoreListFile.h"
#include "platform/core/ShowItemsService.h"
#include "platform/core/VB2.h"
#include "platform/fileop/core/SharedCopy.h"
#include "tests/app/SettingsScript.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/FileDialogScript.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/ModalFileDialogs.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/SameContentFiles.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/WhenModalShown.h"

namespace ombrell::test {
namespace {

class ResultsTest : public WindowTest {
 protected:
  QLineEdit* filterBox() const { return control<QLineEdit>("FilterBox"); }
  QString counts() const { return statusBar()->PanelText(1); }
  std::string ignoreFile() const { return dir / "config/ombrell/ignored-groups.json"; }
  // A content search from the window, whole files compared.
  void contentSearch(const std::vector<std::string>& files) {
    form->TB_ListClearClick();
    searchFromWindow("RadioButton3", files, true);
  }
  void selectRowOf(const std::string& path) { view()->selectRow(rowOf(path)); }

  TempDir dir;
  ScopedEnv configHome{"XDG_CONFIG_HOME", dir / "config"};
};

TEST_F(ResultsTest, TheFilterShowsWholeGroupsAndTheStatusBarSaysHowManyOfAll) {
  const std::vector<std::string> files = {
      dir.writeFile("photos/Summer.JPG", "1"),  dir.writeFile("backup/summer.jpg", "1"),
      dir.writeFile("docs/ﾃﾞｰﾀ.txt", "2"),      dir.writeFile("old/データ.txt", "2"),
      dir.writeFile("x/ＲＥＰＯＲＴ.doc", "3"), dir.writeFile("y/report.doc", "3")};
  contentSearch(files);
  ASSERT_EQ(rows().Count(), 6u);
  EXPECT_EQ(filterBox()->accessibleName(), QStringLiteral("絞り込み"));
  EXPECT_EQ(control<QLabel>("LabelFilter")->text(), QStringLiteral("絞り込み"));
  EXPECT_LT(control<QWidget>("PanelFilter")->y(), view()->mapTo(form.get(), QPoint(0, 0)).y())
      << "above the result list";
  EXPECT_EQ(counts(), QStringLiteral("6 件 / 3 グループ"));

  QTest::keyClicks(filterBox(), "BACKUP");
  EXPECT_EQ(captions(), (std::vector<std::string>{files[0], files[1]}));
  EXPECT_EQ(counts(), QStringLiteral("2 件 / 1 グループ　表示: 2 / 6 件"));
  EXPECT_EQ(view()->model()->rowCount(), 2);
  filterBox()->setText(QStringLiteral("データ"));
  EXPECT_EQ(captions(), (std::vector<std::string>{files[2], files[3]}));
  filterBox()->setText(QStringLiteral("ｒｅｐｏｒｔ"));
  EXPECT_EQ(captions(), (std::vector<std::string>{files[4], files[5]}));
  filterBox()->clear();
  EXPECT_EQ(rows().Count(), 6u);
  EXPECT_EQ(counts(), QStringLiteral("6 件 / 3 グループ"));

  // A new search keeps the text, and shows what it finds by it.
  filterBox()->setText(QStringLiteral("summer"));
  contentSearch(files);
  EXPECT_EQ(captions(), (std::vector<std::string>{files[0], files[1]}));
  EXPECT_TRUE(filterBox()->isEnabled());
}

TEST_F(ResultsTest, ChecksAndDeletesActOnTheRowsShownOnly) {
  const std::vector<std::string> files = {dir.writeFile("a/one", "1"), dir.writeFile("b/one", "1"),
                                          dir.writeFile("a/two", "22"), dir.writeFile("b/two", "22")};
  contentSearch(files);
  filterBox()->setText(QStringLiteral("two"));
  ASSERT_EQ(captions(), (std::vector<std::string>{files[2], files[3]}));
  trigger("TB_ListView_ChangeSelect");
  EXPECT_EQ(checks(), (std::vector<bool>{true, true}));
  form->Timer1Timer();
  EXPECT_EQ(statusBar()->PanelText(2), QStringLiteral("チェック: 2 件 / 4 バイト"));
  MessageScript messages;
  messages.answer({TModalResult::mrYes});  // keep one of the group, as the question offers
  fileop::ScriptedFileOperationDialogs fileDialogs;
  const fileop::ScopedFileOperationDialogs scripted(fileDialogs);
  trigger("TB_ListView_Delete");
  EXPECT_TRUE(pathExists(files[0]));
  EXPECT_TRUE(pathExists(files[1]));
  EXPECT_EQ(pathExists(files[2]) + pathExists(files[3]), 1) << "one of the group shown is kept";
  filterBox()->clear();
  EXPECT_EQ(checks(), (std::vector<bool>{false, false, false})) << "the hidden rows were never checked";

  // Sorting while filtered sorts the rows shown; the whole list comes back sorted the same way.
  filterBox()->setText(QStringLiteral("one"));
  view()->horizontalHeader()->sectionClicked(0);
  EXPECT_EQ(captions(), (std::vector<std::string>{files[0], files[1]}));
  filterBox()->clear();
  EXPECT_EQ(captions().front(), files[0]);
}

TEST_F(ResultsTest, AnIgnoredGroupStaysOutOfEverySearchUntilOneOfItsFilesChanges) {
  const std::vector<std::string> files = {dir.writeFile("a/copy", "copy"), dir.writeFile("b/copy", "copy"),
                                          dir.writeFile("c/other", "other"),
                                          dir.writeFile("d/other", "other")};
  contentSearch(files);
  selectRowOf(files[1]);
  triggerEnabled("TB_ListView_Ignore");
  EXPECT_EQ(captions(), (std::vector<std::string>{files[2], files[3]})) << "the group leaves at once";
  EXPECT_EQ(counts(), QStringLiteral("2 件 / 1 グループ　無視: 1 グループ"));
  EXPECT_EQ(statusBar()->PanelText(3), QStringLiteral("1 グループを無視リストに加えました"));
  const TIgnoreListLoad saved = LoadIgnoreList(ignoreFile(), false);
  ASSERT_EQ(saved.list.Count(), 1u);
  EXPECT_EQ(saved.list.Groups()[0].files.size(), 2u);

  contentSearch(files);
  EXPECT_EQ(captions(), (std::vector<std::string>{files[2], files[3]}));
  EXPECT_EQ(counts(), QStringLiteral("2 件 / 1 グループ　無視: 1 グループ"));
  EXPECT_EQ(rows().SubItem(0, 2), "1") << "numbered without a gap";

  // Another window, as after a restart, reads the list from its file.
  form = std::make_unique<TForm1>();
  form->show();
  contentSearch(files);
  EXPECT_EQ(captions(), (std::vector<std::string>{files[2], files[3]}));

  std::ofstream(files[0], std::ios::app) << "";  // no change of bytes, but of times:
  const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ASSERT_EQ(::utimensat(AT_FDCWD, files[0].c_str(), times, 0), 0);
  contentSearch(files);
  EXPECT_EQ(captions().size(), 4u) << "a file of the group changed: it is shown again";
  EXPECT_EQ(counts(), QStringLiteral("4 件 / 2 グループ"));
}

TEST_F(ResultsTest, AListThatCannotBeReadIsSetAsideWithOneNotice) {
  const std::string broken = dir.writeFile("config/ombrell/ignored-groups.json", "{ not a list");
  const std::vector<std::string> files = {dir.writeFile("a/copy", "copy"), dir.writeFile("b/copy", "copy")};
  MessageScript messages;
  contentSearch(files);
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].title, QStringLiteral("エラー"));
  EXPECT_EQ(messages.shown()[0].text,
            QStringLiteral("無視リスト（%1）が壊れているため読めませんでした。\n%1.broken "
                           "として残し、空の無視リストで始めます。")
                .arg(QString::fromStdString(broken)));
  EXPECT_EQ(fileContents(broken + ".broken"), "{ not a list");
  EXPECT_EQ(captions().size(), 2u);
  contentSearch(files);
  EXPECT_EQ(messages.shown().size(), 1u) << "said once";
  selectRowOf(files[0]);
  triggerEnabled("TB_ListView_Ignore");
  EXPECT_EQ(LoadIgnoreList(broken, false).list.Count(), 1u) << "a new list in its place";
  EXPECT_EQ(fileContents(broken + ".broken"), "{ not a list");
}

TEST_F(ResultsTest, AListThatCannotBeReadIsNeverWrittenOver) {
  if (rerunWithoutRootRights()) return;  // root reads every file
  TempDir home;                          // the fixture's folder was made before the rights were given up
  const ScopedEnv ownConfig("XDG_CONFIG_HOME", home / "config");
  const std::string locked = home.writeFile("config/ombrell/ignored-groups.json", "{}");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const std::vector<std::string> files = {home.writeFile("a/copy", "copy"), home.writeFile("b/copy", "copy")};
  MessageScript messages;
  contentSearch(files);
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_TRUE(messages.shown()[0].text.startsWith(
      QStringLiteral("無視リスト（%1）を読めませんでした。").arg(QString::fromStdString(locked))))
      << messages.shown()[0].text.toStdString();
  selectRowOf(files[0]);
  triggerEnabled("TB_ListView_Ignore");
  ASSERT_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(messages.shown()[1].text, QStringLiteral("無視リスト（%1）を読めなかったため、変更できません。")
                                          .arg(QString::fromStdString(locked)));
  EXPECT_EQ(captions().size(), 2u) << "nothing was ignored";
  ASSERT_EQ(::chmod(locked.c_str(), 0600), 0);
  EXPECT_EQ(fileContents(locked), "{}");
}

// The ignore list's window, as a person uses it: a group taken off, then all of them, the
// question answered in the real box.
TEST_F(ResultsTest, TheIgnoreListWindowTakesGroupsOffTheList) {
  const std::vector<std::string> files = {dir.writeFile("a/1", "1"),   dir.writeFile("b/1", "1"),
                                          dir.writeFile("a/2", "22"),  dir.writeFile("b/2", "22"),
                                          dir.writeFile("a/3", "333"), dir.writeFile("b/3", "333")};
  contentSearch(files);
  view()->selectAll();
  triggerEnabled("TB_ListView_Ignore");
  ASSERT_EQ(LoadIgnoreList(ignoreFile(), false).list.Count(), 3u);
  const RealMessageBoxes realBoxes;
  struct Seen {
    int groups = -1;
    int filesOfFirst = -1;
    QString label;
    QObject looking;
  } seen;
  SeenBox question;
  detail::whenModalShown(seen.looking, [&seen, &question](QWidget* modal) {
    auto* window = qobject_cast<TfrmIgnoreList*>(modal);
    if (!window || !window->isVisible()) return false;
    EXPECT_EQ(window->windowTitle(), QStringLiteral("無視リスト"));
    seen.groups = window->TreeIgnored->topLevelItemCount();
    seen.filesOfFirst = window->TreeIgnored->topLevelItem(0)->childCount();
    EXPECT_FALSE(window->btnIgnoreDelete->isEnabled()) << "nothing selected";
    window->TreeIgnored->topLevelItem(1)->setSelected(true);
    window->btnIgnoreDelete->click();
    seen.label = window->LabelIgnored->text();
    pressWhenShown(QStringLiteral("はい(&Y)"), question);
    window->btnIgnoreDeleteAll->click();
    EXPECT_EQ(window->TreeIgnored->topLevelItemCount(), 0);
    window->btnIgnoreClose->click();
    return true;
  });
  trigger("TB_IgnoreList");
  EXPECT_EQ(seen.groups, 3);
  EXPECT_EQ(seen.filesOfFirst, 2);
  EXPECT_EQ(seen.label,
            QStringLiteral("次の 2 グループは、ファイルが変わらない限り検索結果に表示されません。"));
  EXPECT_EQ(question.text, QStringLiteral("無視リストの 2 グループをすべて削除しますか？"));
  EXPECT_TRUE(LoadIgnoreList(ignoreFile(), false).list.Empty());
  contentSearch(files);
  EXPECT_EQ(captions().size(), 6u);
}

TEST_F(ResultsTest, ASavedListOpensAgainWithItsChecksAndFilesLookedAtAgain) {
  const std::vector<std::string> files = {dir.writeFile("keep/a", "copy"), dir.writeFile("b", "copy"),
                                          dir.writeFile("c", "copy"), dir.writeFile("d/x", "other"),
                                          dir.writeFile("e/x", "other")};
  contentSearch(files);
  rows().ProtectFolders({dir / "keep"});
  rows().SetChecked(static_cast<std::size_t>(rowOf(files[2])), true);
  rows().SetChecked(static_cast<std::size_t>(rowOf(files[4])), true);
  FileDialogScript dialogs;
  dialogs.answer(TSaveFileChoice{dir / "results.json", 2});
  trigger("TB_ListView_Export");
  form.reset();  // quit

  ASSERT_EQ(::unlink(files[3].c_str()), 0);
  const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ASSERT_EQ(::utimensat(AT_FDCWD, files[1].c_str(), times, 0), 0);
  form = std::make_unique<TForm1>();
  form->show();
  MessageScript messages;
  dialogs.answerOpen(dir / "results.json");
  trigger("TB_ListView_Open");
  ASSERT_EQ(dialogs.askedOpen().size(), 1u);
  EXPECT_EQ(dialogs.askedOpen()[0].title, QStringLiteral("保存した検索結果を開く"));
  EXPECT_EQ(captions(), (std::vector<std::string>{files[0], files[1], files[2], files[4]}));
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].title, QStringLiteral("情報"));
  EXPECT_EQ(messages.shown()[0].text,
            QStringLiteral("次のファイルは見つからないため、一覧から外しました。\n%1\n\n1 "
                           "個のファイルは保存された後に変更されています。新しい検索まで操作できません。")
                .arg(QString::fromStdString(files[3])));
  EXPECT_EQ(checks(), (std::vector<bool>{false, false, true, true}));
  EXPECT_TRUE(rows().Protected(0));
  EXPECT_TRUE(rows().Changed(1));
  const QModelIndex changed = rows().index(1, 0);
  EXPECT_TRUE(changed.data(ResultListModel::kChangedRole).toBool());
  EXPECT_FALSE(rows().flags(changed) & Qt::ItemIsUserCheckable);
  EXPECT_NE(changed.data(Qt::ToolTipRole).toString().indexOf(QStringLiteral("保存された後に変更された")), -1);
  EXPECT_TRUE(control<QRadioButton>("RadioButton3")->isChecked()) << "the next search in the list's mode";
  EXPECT_EQ(rows().SubItem(0, 2), "1");

  // And go on: the checked copy goes, the changed one is never given to the delete.
  messages.answer({TModalResult::mrYes});
  fileop::ScriptedFileOperationDialogs fileDialogs;
  const fileop::ScopedFileOperationDialogs scripted(fileDialogs);
  trigger("TB_ListView_Delete");
  EXPECT_FALSE(pathExists(files[2]));
  EXPECT_TRUE(pathExists(files[1]));
  EXPECT_TRUE(pathExists(files[4])) << "the last copy of its group: kept after the question";
}

TEST_F(ResultsTest, NoListIsOpenedWhileADeleteGoesOverTheRows) {
  const std::vector<std::string> files = {dir.writeFile("a", "copy"), dir.writeFile("b", "copy")};
  contentSearch(files);
  {
    FileDialogScript dialogs;
    dialogs.answer(TSaveFileChoice{dir / "saved.json", 2});
    trigger("TB_ListView_Export");
  }
  view()->selectAll();
  trigger("TB_ListView_ChangeSelect");  // every row: the last copy is asked about
  MessageScript messages;
  bool opened = true;
  messages.onShow = [&](const ShownMessage&) {
    if (opened) opened = form->OpenSavedResults(dir / "saved.json");
  };
  messages.answer({TModalResult::mrCancel});
  trigger("TB_ListView_Delete");
  EXPECT_FALSE(opened);
  EXPECT_EQ(captions(), files);
  EXPECT_EQ(checks(), (std::vector<bool>{true, true}));
}

TEST_F(ResultsTest, TextTypedWhileASearchRunsFiltersItsRowsOnceItIsOver) {
  const std::vector<std::string> files = {dir.writeFile("a/copy", "copy"), dir.writeFile("b/copy", "copy"),
                                          dir.writeFile("c/other", "other"),
                                          dir.writeFile("d/other", "other")};
  contentSearch(files);
  selectRowOf(files[0]);
  triggerEnabled("TB_ListView_Ignore");
  // Once the next run has begun to add its rows, the text that would hide the ignored group.
  QTimer typing;
  typing.setInterval(0);
  QObject::connect(&typing, &QTimer::timeout, [this, &typing] {
    if (rows().TotalCount() == 0) return;
    typing.stop();
    filterBox()->setText(QStringLiteral("other"));
  });
  form->TB_ListViewClearClick();
  typing.start();
  // On a clock that moves a whole time slice on at each look, each of the run's pumps lets it in.
  SetPumpClock([at = std::chrono::steady_clock::now()]() mutable { return at += std::chrono::seconds(1); });
  contentSearch(files);
  SetPumpClock({});
  EXPECT_FALSE(typing.isActive()) << "the text came while the run added its rows";
  EXPECT_EQ(captions(), (std::vector<std::string>{files[2], files[3]}));
  filterBox()->clear();
  EXPECT_EQ(captions(), (std::vector<std::string>{files[2], files[3]}))
      << "the ignored group was left out all the same";
}

TEST_F(ResultsTest, AFileOfAnotherKindIsSaidSoAndTheListStaysAsItWas) {
  const std::vector<std::string> files = {dir.writeFile("a", "copy"), dir.writeFile("b", "copy")};
  contentSearch(files);
  struct Case {
    std::string bytes;
    QString text;
  };
  const std::string other = dir.writeFile("other.json", R"({"data":[1,2,3]})");
  const std::string newer =
      dir.writeFile("newer.json", R"({"format":"ombrell-results","version":7,"rows":[]})");
  const std::string older = dir.writeFile("older.json", R"({"mode":"content","rows":[]})");
  const std::pair<std::string, QString> cases[] = {
      {other, QStringLiteral("%1 は Ombrell の検索結果のファイルではありません。")},
      {newer,
       QStringLiteral("%1 は新しい版の Ombrell で保存された検索結果です（形式 7）。この版では開けません。")},
      {older,
       QStringLiteral("%1 はこの版の Ombrell では開けない形式の検索結果です（ファイルを確かめる情報がないか、"
                      "ファイルが壊れています）。")},
      {dir / "missing.json", QStringLiteral("検索結果を開けませんでした。\n%1\nNo such file or directory")},
  };
  for (const auto& [path, text] : cases) {
    SCOPED_TRACE(path);
    MessageScript messages;
    EXPECT_FALSE(form->OpenSavedResults(path));
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].title, QStringLiteral("エラー"));
    EXPECT_EQ(messages.shown()[0].text, text.arg(QString::fromStdString(path)));
    EXPECT_EQ(captions(), files);
  }
}

TEST_F(ResultsTest, AJsonFileOnTheCommandLineIsOpenedAndTheRealDialogOpensOneToo) {
  const std::vector<std::string> files = {dir.writeFile("a", "copy"), dir.writeFile("b", "copy")};
  contentSearch(files);
  {
    FileDialogScript dialogs;
    dialogs.answer(TSaveFileChoice{dir / "saved.JSON", 2});
    trigger("TB_ListView_Export");
  }
  form = std::make_unique<TForm1>();
  form->show();
  MessageScript messages;  // none is expected: one would stand in the way
  form->AddCommandLinePaths({dir / "saved.JSON"});
  EXPECT_EVENTUALLY_EQ(captions(), files);
  EXPECT_TRUE(entries().empty()) << "not a target to search";

  form->TB_ListViewClearClick();
  SeenFileDialog seen;
  openWhenShown(QString::fromStdString(dir / "saved.JSON"), seen);
  trigger("TB_ListView_Open");
  EXPECT_EQ(seen.title, QStringLiteral("保存した検索結果を開く"));
  EXPECT_EQ(seen.filters,
            (QStringList{QStringLiteral("JSON ファイル (*.json)"), QStringLiteral("すべてのファイル (*)")}));
  EXPECT_EQ(captions(), files);
  EXPECT_TRUE(messages.shown().empty());
}

TEST_F(ResultsTest, TheFileManagerShowsTheSelectedFileOrTheOpenerItsFolder) {
  PrivateBus bus;
  if (bus.daemonMissing()) GTEST_SKIP() << bus.failure();
  ASSERT_EQ(bus.failure(), "");
  const std::vector<std::string> files = {dir.writeFile("a/x", "copy"), dir.writeFile("b/x", "copy")};
  contentSearch(files);
  DBusFileManagerItemsCaller caller(bus.client());
  form->SetFileManagerItemsCaller(&caller);
  RecordingOpener opener;
  form->Timer1Timer();
  EXPECT_FALSE(control<QAction>("TB_ListView_ShowInFolder")->isEnabled()) << "no row selected";
  selectRowOf(files[1]);
  triggerEnabled("TB_ListView_ShowInFolder");  // nobody answers on the bus
  EXPECT_EQ(opener.awaitCalls(1), std::vector<RecordingOpener::Call>{{dir / "b"}});

  FakeFileManager fileManager;
  ASSERT_TRUE(fileManager.Offer(bus));
  selectRowOf(files[0]);
  triggerEnabled("TB_ListView_ShowInFolder");
  EXPECT_EVENTUALLY_EQ(fileManager.itemCalls, 1);
  EXPECT_EQ(fileManager.uris, QStringList{QString::fromStdString("file://" + files[0])});
  EXPECT_EQ(opener.callsSettled().size(), 1u);
}

// The two settings of the 結果 page that decide the content groups, chosen in the settings window:
// each applies from the next search, the rows shown stay as they are until then.
TEST_F(ResultsTest, TheSettingsApplyToTheNextSearch) {
  const std::string a = dir.writeFile("a", "same");
  ASSERT_EQ(::link(a.c_str(), (dir / "a-link").c_str()), 0);
  SettingsScript settingsWindow;
  const auto choose = [&](bool linksAsFiles, bool hideShared) {
    settingsWindow.answer([=](TSettingsChoices& c) { c.results = {linksAsFiles, hideShared}; });
    triggerEnabled("TB_Settings");
  };
  contentSearch({a, dir / "a-link"});
  EXPECT_TRUE(captions().empty()) << "two names of one file are no duplicates";
  EXPECT_EQ(form->SearchInputs().Results, TResultSettings{});
  choose(true, false);
  EXPECT_EQ(form->SearchInputs().Results, (TResultSettings{true, false}));
  contentSearch({a, dir / "a-link"});
  EXPECT_EQ(captions(), (std::vector<std::string>{a, dir / "a-link"}));
  const QString afterSearch = statusBar()->PanelText(3);
  choose(true, false);
  EXPECT_EQ(statusBar()->PanelText(3), afterSearch) << "nothing changed, nothing to say";
  choose(false, true);
  EXPECT_EQ(statusBar()->PanelText(3), QStringLiteral("次の検索から反映されます"));
  EXPECT_EQ(captions().size(), 2u) << "the rows shown stay until the next search";
  EXPECT_EQ(form->SearchInputs().Results, (TResultSettings{false, true}));
  ASSERT_EQ(settingsWindow.shown().size(), 3u);
  EXPECT_EQ(settingsWindow.shown()[2].results, (TResultSettings{true, false}))
      << "the window shows them as set";
  contentSearch({a, dir / "a-link"});
  EXPECT_TRUE(captions().empty());
}

TEST_F(ResultsTest, GroupsOfSharedCopiesAreHiddenFromTheNextSearchWhenChosen) {
  const LoopMountedBtrfs btrfs(dir / "btrfs.img", dir.makeDir("btrfs"));
  if (!btrfs.mounted()) GTEST_SKIP() << btrfs.refusal();
  const std::string content = patterned(256 << 10, 3);
  const std::string kept = writeToDisk(dir / "btrfs/kept.bin", content);
  const std::string copy = writeToDisk(dir / "btrfs/copy.bin", content);
  const fileop::SameContentResult shared = fileop::ShareContent(recorded(kept), recorded(copy));
  ASSERT_EQ(shared.outcome, fileop::SameContentOutcome::Done) << fileop::RefusalReason(shared);
  ASSERT_TRUE(allShared(extentsOf(copy)));
  contentSearch({kept, copy});
  EXPECT_EQ(captions(), (std::vector<std::string>{kept, copy})) << "shown unless the settings say";
  SettingsScript settingsWindow;
  settingsWindow.answer([](TSettingsChoices& c) { c.results.HideSharedGroups = true; });
  triggerEnabled("TB_Settings");
  EXPECT_EQ(captions().size(), 2u);
  contentSearch({kept, copy});
  EXPECT_TRUE(captions().empty());
}

TEST_F(ResultsTest, AfterTheHardLinkActANewSearchFindsNothingLeftToDo) {
  const std::vector<std::string> files = {dir.writeFile("a", "same bytes"), dir.writeFile("b", "same bytes"),
                                          dir.writeFile("c", "same bytes")};
  contentSearch(files);
  triggerEnabled("TB_ListView_KeepFirst");
  MessageScript messages;
  messages.answer({TModalResult::mrYes});
  fileop::ScriptedFileOperationDialogs fileDialogs;
  const fileop::ScopedFileOperationDialogs scripted(fileDialogs);
  triggerEnabled("TB_ListView_HardLink");
  EXPECT_EQ(counts(), QStringLiteral("3 件 / 0 グループ")) << "the rows are names of one file now";
  contentSearch(files);
  EXPECT_TRUE(captions().empty());
}

}  // namespace
}  // namespace ombrell::test
