// The settings window on its own: its pages and controls, what it shows of the choices and gives
// back, folders chosen with the folder dialog or dropped on its lists, and what it refuses.
#include "app/FormSettings.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>
#include <filesystem>

#include "app/Unit1.h"
#include "platform/widgets/DesktopServices.h"
#include "tests/support/FileDialogScript.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ModalFileDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/WhenModalShown.h"

namespace ombrell::test {
namespace {

namespace fs = std::filesystem;

// Entries go in through the list's own Add, with one lookup shared by the whole loop. Callers make
// the folders on disk first.
TProtectedFolders protectedAt(const std::vector<std::string>& folders) {
  TProtectedFolders protect;
  TCachedFolderLookup lookup;
  for (const std::string& folder : folders)
    protect.Add(folder, lookup);
  return protect;
}

// A drag of local paths from a file manager onto a list, and the drop.
bool dropOnList(QListWidget* list, const std::vector<std::string>& paths) {
  // The paths travel as raw text/uri-list bytes, one encoded URL per line ended by CR LF, so the
  // list has to parse them as it would those of another program. The events hold just a pointer to
  // this data, which therefore has to outlive them both.
  QMimeData data;
  QByteArray uris;
  for (const std::string& path : paths)
    uris += LocalFileUrl(path).toEncoded() + "\r\n";
  data.setData(QStringLiteral("text/uri-list"), uris);
  // A scroll area takes its drag events on the viewport, not on the list widget itself, so both
  // events go there, at a point inside it.
  const QPoint at = list->viewport()->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &enter);
  // As in a real drag, a list that turns down the enter event gets no drop. False can thus mean
  // either that the drag was refused or that the drop was.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &drop);
  return drop.isAccepted();
}

// Texts come back in row order, so comparing them also checks the order of the list.
QStringList texts(const QListWidget* list) {
  QStringList items;
  for (int row = 0; row < list->count(); ++row)
    items << list->item(row)->text();
  return items;
}

TEST(FormSettingsTest, FivePagesWhoseControlsHaveNamesAndAccessibleNames) {
  FormSettings form(nullptr, {});
  EXPECT_EQ(form.objectName(), QStringLiteral("FormSettings"));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("設定"));
  // The tab titles are compared as one list, which fixes their number and order as well as their
  // wording.
  QStringList pages;
  for (int page = 0; page < form.PageControl1->count(); ++page)
    pages << form.PageControl1->tabText(page);
  EXPECT_EQ(pages, (QStringList{"除外", "サイズと種類", "保護", "結果", "キャッシュ"}));
  for (const char* name : {"lstExcludedFolders",
                           "btnAddExcludedFolder",
                           "btnRemoveExcludedFolder",
                           "memoPatterns",
                           "chkHiddenFolders",
                           "chkMinSize",
                           "edtMinSize",
                           "cmbMinSizeUnit",
                           "chkMaxSize",
                           "edtMaxSize",
                           "cmbMaxSizeUnit",
                           "edtOnlyExtensions",
                           "edtSkipExtensions",
                           "lstProtectedFolders",
                           "btnAddProtectedFolder",
                           "btnRemoveProtectedFolder",
                           "chkAcrossFolders",
                           "chkWithProtected",
                           "chkHardLinksAsFiles",
                           "chkHideSharedGroups",
                           "chkUseCache",
                           "btnClearCache",
                           "btnOK",
                           "btnCancel"}) {
    auto* control = form.findChild<QWidget*>(QString::fromLatin1(name));
    // The lookup is by object name, at any depth below the window. A missing control ends the test
    // here, because the next lines use the pointer.
    ASSERT_NE(control, nullptr) << name;
    // A button or check box may be announced by its own text. A list or combo box has no property
    // called "text", which gives an empty string, so it passes just by an accessible name.
    const QString spoken = control->accessibleName().isEmpty() ? control->property("text").toString()
                                                               : control->accessibleName();
    EXPECT_FALSE(spoken.isEmpty()) << name;
  }
  EXPECT_EQ(form.chkHiddenFolders->text(), QStringLiteral("隠しフォルダ（. で始まるフォルダ）も検索する"));
  EXPECT_EQ(form.chkAcrossFolders->text(), QStringLiteral("異なるフォルダ間の重複のみ"));
  EXPECT_EQ(form.chkWithProtected->text(), QStringLiteral("保護されたファイルを含むグループのみ"));
  EXPECT_EQ(form.chkHardLinksAsFiles->text(), QStringLiteral("ハードリンクを別のファイルとして表示する"));
  EXPECT_EQ(form.chkHideSharedGroups->text(), QStringLiteral("共有済みのグループを表示しない"));
  // The direct parent is compared, so a check moved to another page or put inside a box on this
  // one fails here.
  for (QCheckBox* result :
       {form.chkAcrossFolders, form.chkWithProtected, form.chkHardLinksAsFiles, form.chkHideSharedGroups})
    EXPECT_EQ(result->parentWidget(), form.TabResults) << result->objectName().toStdString();
  EXPECT_EQ(form.chkUseCache->text(), QStringLiteral("キャッシュを使う"));
  EXPECT_TRUE(form.chkUseCache->isChecked()) << "on by default";
}

TEST(FormSettingsTest, TheChoicesShownComeBackAsTheyWere) {
  TempDir dir;
  TSettingsChoices choices;
  // The second path holds bytes that are not valid UTF-8. It has to be shown readably and still
  // come back byte for byte, so the window can't rebuild it from the displayed text as UTF-8.
  choices.filters.excludedFolders = {dir.makeDir("キャッシュ"), "/gone/\x95\x5c"};
  choices.filters.patterns = {"*.tmp", "/home/*/[ab].log"};
  choices.filters.hiddenFolders = true;
  // 2048 divides evenly by 1024 and is shown as 2 KB, while 1000 does not and stays in bytes. The
  // smallest is above the largest here: the OK button refuses that, but Choices() gives the pair
  // back as it stands.
  choices.filters.minSize = 2048;
  choices.filters.maxSize = 1000;
  choices.filters.onlyExtensions = {"jpg", ".PNG"};
  choices.filters.skipExtensions = {"iso"};
  choices.groups = {true, true};
  choices.results = {true, true};
  choices.useCache = false;
  choices.cacheFolder = dir / "cache";
  choices.protectedFolders = protectedAt({dir.makeDir("originals")});
  // A protected folder that no longer exists is put in through Restore, with an invented identity
  // and found set to false. Nothing is made at that path, so the lookup finds nothing there
  // either.
  std::vector<TProtectedFolder> entries = choices.protectedFolders.Entries();
  entries.push_back({dir / "gone", {1, 2}, "d1", false});
  TCachedFolderLookup lookup;
  choices.protectedFolders.Restore(entries, lookup);
  const FormSettings form(nullptr, choices);
  EXPECT_EQ(form.edtMinSize->value(), 2);
  EXPECT_EQ(form.cmbMinSizeUnit->currentText(), QStringLiteral("KB"));
  EXPECT_EQ(form.edtMaxSize->value(), 1000);
  EXPECT_EQ(form.cmbMaxSizeUnit->currentText(), QStringLiteral("バイト"));
  EXPECT_EQ(form.edtOnlyExtensions->text(), QStringLiteral("jpg, .PNG"));
  // A missing folder keeps its row, with a mark after the path. The mark belongs to the display
  // alone, as the comparison of Choices() below shows.
  EXPECT_EQ(texts(form.lstProtectedFolders),
            (QStringList{QString::fromStdString(dir / "originals"),
                         QString::fromStdString(dir / "gone") + QStringLiteral("（見つかりません）")}));
  EXPECT_EQ(texts(form.lstExcludedFolders).back(), QStringLiteral("/gone/表")) << "shown as code page 932";
  EXPECT_TRUE(form.chkHardLinksAsFiles->isChecked());
  EXPECT_TRUE(form.chkHideSharedGroups->isChecked());
  EXPECT_EQ(form.Choices(), choices);
  // A window given default choices must not add anything of its own, such as a size limit taken
  // from an unchecked box.
  EXPECT_EQ(FormSettings(nullptr, {}).Choices(), TSettingsChoices{});
  // Each check of the 結果 page is read back as its own choice.
  struct Single {
    // A pointer to member lets one table name a check box before any window exists; it is applied
    // to a new window in each round.
    QCheckBox* FormSettings::*check;
    TGroupChoices groups;
    TResultSettings results;
  };
  const Single singles[] = {{&FormSettings::chkAcrossFolders, {true, false}, {}},
                            {&FormSettings::chkWithProtected, {false, true}, {}},
                            {&FormSettings::chkHardLinksAsFiles, {}, {true, false}},
                            {&FormSettings::chkHideSharedGroups, {}, {false, true}}};
  // Each round has a new window with a single check set. Both groups and results are compared, so
  // a check wired to the wrong choice, or to two of them, is caught.
  for (const Single& single : singles) {
    FormSettings page(nullptr, {});
    (page.*single.check)->setChecked(true);
    const TSettingsChoices chosen = page.Choices();
    SCOPED_TRACE((page.*single.check)->objectName().toStdString());
    EXPECT_EQ(chosen.groups, single.groups);
    EXPECT_EQ(chosen.results, single.results);
    // What was read goes into a second window and is read again, which covers showing a lone check
    // as well as reading it.
    EXPECT_EQ(FormSettings(nullptr, chosen).Choices(), chosen) << "shown as chosen";
  }
}

TEST(FormSettingsTest, FoldersComeFromTheFolderDialogOrADropAndFilesDoNot) {
  TempDir dir;
  const std::string a = dir.makeDir("a");
  const std::string b = dir.makeDir("b");
  const std::string file = dir.writeFile("file.txt");
  FileDialogScript dialogs;
  FormSettings form(nullptr, {});
  // Answers are used up in the order given: the first click gets folder a, the second a cancelled
  // dialog, which must add nothing. The count of dialogs asked shows that the second click did
  // open one.
  dialogs.answerFolder(a);
  dialogs.answerFolder(std::nullopt);
  form.btnAddExcludedFolder->click();
  form.btnAddExcludedFolder->click();
  EXPECT_EQ(dialogs.askedFolders().size(), 2u);
  // A mixed drop is accepted as a whole and sorted out afterwards: b is added, the file is passed
  // over and a, already listed from the dialog, is not added twice.
  EXPECT_TRUE(dropOnList(form.lstExcludedFolders, {b, file, a}));
  EXPECT_EQ(form.Choices().filters.excludedFolders, (std::vector<std::string>{a, b})) << "each once, no file";
  // Removal works on the selected row. Row 0 is a, so b is what remains.
  form.lstExcludedFolders->item(0)->setSelected(true);
  form.btnRemoveExcludedFolder->click();
  EXPECT_EQ(form.Choices().filters.excludedFolders, std::vector<std::string>{b});

  dialogs.answerFolder(a);
  form.btnAddProtectedFolder->click();
  EXPECT_TRUE(dropOnList(form.lstProtectedFolders, {b, file}));
  // The link has a path of its own but leads to a. Protected folders are told apart by identity,
  // so this drop is accepted and yet leaves the count at two, a and b.
  fs::create_directory_symlink(a, dir / "link");
  EXPECT_TRUE(dropOnList(form.lstProtectedFolders, {dir / "link"}));
  const TProtectedFolders chosen = form.Choices().protectedFolders;
  ASSERT_EQ(chosen.Count(), 2u) << "a through the link is a again";
  EXPECT_EQ(chosen.Entries()[0].identity, CurrentFolderIdentity(a).value());
  // Row 1 is b, dropped after a was chosen, so one entry is left.
  form.lstProtectedFolders->item(1)->setSelected(true);
  form.btnRemoveProtectedFolder->click();
  EXPECT_EQ(form.Choices().protectedFolders.Count(), 1u);
}

TEST(FormSettingsTest, ASmallestSizeAboveTheLargestIsRefused) {
  MessageScript messages;
  FormSettings form(nullptr, {});
  form.chkMinSize->setChecked(true);
  form.edtMinSize->setValue(2);
  // 2 KB is 2048 bytes against a largest size of 1024 in the default unit, bytes. The numbers
  // alone, 2 and 1024, would look fine, so the check has to compare after applying the units.
  form.cmbMinSizeUnit->setCurrentIndex(1);  // KB
  form.chkMaxSize->setChecked(true);
  form.edtMaxSize->setValue(1024);
  form.show();
  form.btnOK->click();
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text, QStringLiteral("最小サイズが最大サイズより大きくなっています"));
  // A refusal leaves the dialog unaccepted and brings up the page holding the two sizes, where the
  // entry can be corrected.
  EXPECT_NE(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSizeAndType);
  // Equal limits pass: 2048 against 2 KB is accepted, so just a smallest size strictly above the
  // largest is refused.
  form.edtMaxSize->setValue(2048);
  form.btnOK->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.Choices().filters.minSize, std::optional<int64_t>(2048));
}

// As a person would: the real window from the toolbar, a folder chosen in the real folder dialog,
// a pattern typed, OK.
TEST(FormSettingsTest, TheRealWindowAndFolderDialogFromTheMainWindow) {
  TempDir dir;
  const std::string cache = dir.makeDir("cache");
  TForm1 main;
  main.show();
  QObject looking;
  SeenFileDialog seenFolder;
  bool sawSettings = false;
  // This has to be set up before the toolbar action is triggered, because the trigger does not
  // return until the settings window closes. Returning false for another or not yet visible window
  // keeps the watch going; true ends it.
  detail::whenModalShown(looking, [&](QWidget* modal) {
    auto* form = qobject_cast<FormSettings*>(modal);
    if (!form || !form->isVisible()) return false;
    sawSettings = true;
    // The line break at the end must not turn into an empty second pattern; one pattern is
    // expected below.
    form->memoPatterns->setPlainText(QStringLiteral("*.tmp\n"));
    // The answer for the folder dialog is prepared before the click that opens it, since that
    // click blocks until the dialog is closed.
    chooseFolderWhenShown(QString::fromStdString(cache), seenFolder);
    form->btnAddExcludedFolder->click();  // the folder dialog runs its own loop meanwhile
    form->btnOK->click();
    return true;
  });
  main.Timer1Timer();
  main.TB_Settings->trigger();
  // Without this, a window that did not open would show up just as wrong choices further down.
  EXPECT_TRUE(sawSettings);
  EXPECT_EQ(seenFolder.title, QStringLiteral("検索しないフォルダの選択"));
  EXPECT_EQ(main.CurrentChoices().filters.excludedFolders, std::vector<std::string>{cache});
  EXPECT_EQ(main.CurrentChoices().filters.patterns, std::vector<std::string>{"*.tmp"});
}

// The result settings as a person sets them: the real window, its 結果 page, a click on each check.
TEST(FormSettingsTest, TheResultsPageOfTheRealWindowSetsWhatTheNextSearchIsGiven) {
  TForm1 main;
  main.show();
  QObject looking;
  bool sawSettings = false;
  detail::whenModalShown(looking, [&](QWidget* modal) {
    auto* form = qobject_cast<FormSettings*>(modal);
    if (!form || !form->isVisible()) return false;
    sawSettings = true;
    form->PageControl1->setCurrentWidget(form->TabResults);
    // A click toggles, so the expected true values rely on both checks being off when the window
    // opens.
    form->chkHardLinksAsFiles->click();
    form->chkHideSharedGroups->click();
    form->btnOK->click();
    return true;
  });
  main.Timer1Timer();
  main.TB_Settings->trigger();
  EXPECT_TRUE(sawSettings);
  // Two stages are checked: the choices the main window took over from the dialog, and the inputs
  // it would hand to a search.
  EXPECT_EQ(main.CurrentChoices().results, (TResultSettings{true, true}));
  EXPECT_EQ(main.SearchInputs().Results, (TResultSettings{true, true}));
}

}  // namespace
}  // namespace ombrell::test
