// The verdict cache in the window: キャッシュを使う and キャッシュを消去 in the settings window, the rows
// of groups taken from it, the box that names a cache it could not use, and the acts that still
// compare whole files before they make one file of two.
#include <QAction>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <sqlite3.h>

#include "app/FormSettings.h"
#include "engine/VerdictCache.h"
#include "platform/core/FileIdentity.h"
#include "tests/app/SettingsScript.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/ReadWatch.h"
#include "tests/support/SameContentFiles.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::test {
namespace {

// Looked for with contains, so a row's tip may hold other text around it.
const QString kFromCacheTip = QStringLiteral("前回の検索の結果を使いました");

// Searched files and the store live in two separate temporary folders. searchWhole watches only
// the first, so the store's own file accesses never count as files read.
class CacheWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // From here on the window's cache lives in the test's own folder, which is where store() looks
    // for it.
    form->SetCacheFolder(cacheDir.path());
    // The tests wait for the clock to move past their files' changes instead.
    form->SearchRun().CacheOptions.SettleNanoseconds = 0;
    form->SearchRun().CacheOptions.LockWait = std::chrono::milliseconds(300);
  }

  // Files whose last changes lie in an earlier tick of the clock than anything done from now on.
  std::vector<std::string> settledFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> paths;
    // Written and returned in the order given, so files[0] in a test is the first pair it listed.
    for (const auto& [name, bytes] : files)
      paths.push_back(dir.writeFile(name, bytes));
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and cannot
    // stand in a function that returns one.
    EXPECT_TRUE(awaitClockPastChanges(dir.path(), paths));
    return paths;
  }
  // A search over whole files; the files it read.
  std::vector<std::string> searchWhole(const std::vector<std::string>& files) {
    // Watching starts before the search and ends with it, so each call reports the reads of its
    // own search only.
    ReadWatch watch({dir.path()});
    // Only the first call puts files into the list. Later calls press start again on the entries
    // already there and do not look at the files argument, so passing other files then changes
    // nothing.
    if (entries().empty()) {
      searchFromWindow("RadioButton3", files, true);
    } else {
      form->btnSearchStartClick();
    }
    return watch.Take();
  }
  QString tipOf(const std::string& path) const {
    return rows().index(rowOf(path), 3).data(Qt::ToolTipRole).toString();
  }
  // A row without a font of its own gives an invalid variant, which counts as not italic.
  bool italic(const std::string& path) const {
    const QVariant font = rows().index(rowOf(path), 3).data(Qt::FontRole);
    return font.isValid() && font.value<QFont>().italic();
  }
  std::string store() const { return cacheDir / VerdictStore::kFileName; }

  TempDir dir;
  TempDir cacheDir;
  MessageScript messages;
};

TEST_F(CacheWindowTest, ASecondSearchTakesItsGroupsFromTheCacheAndSaysSo) {
  // All three files are 500 bytes long, so size alone cannot tell b from the other two and the
  // first search has to read it as well.
  const std::vector<std::string> files =
      settledFiles({{"a1", patterned(500, 1)}, {"a2", patterned(500, 1)}, {"b", patterned(500, 2)}});
  EXPECT_TRUE(form->UsesCache()) << "on by default";
  EXPECT_EQ(searchWhole(files), files);
  ASSERT_EQ(captions(), (std::vector<std::string>{files[0], files[1]}));
  EXPECT_FALSE(tipOf(files[0]).contains(kFromCacheTip));
  EXPECT_FALSE(italic(files[0]));

  // Even b, which belongs to no group, is not read again: the cache also answers for files that
  // turned out to have no copy.
  EXPECT_TRUE(searchWhole(files).empty()) << "nothing read";
  ASSERT_EQ(captions(), (std::vector<std::string>{files[0], files[1]}));
  for (const std::string& path : {files[0], files[1]}) {
    EXPECT_TRUE(tipOf(path).contains(kFromCacheTip)) << path;
    EXPECT_TRUE(italic(path)) << path;
    // Besides the tip and the italics, a row from the cache carries the mark that makes acts
    // compare whole files first.
    EXPECT_TRUE(rows().NeedsWholeCompareBeforeAct(static_cast<std::size_t>(rowOf(path))));
  }
  EXPECT_TRUE(messages.shown().empty());
}

TEST_F(CacheWindowTest, WithoutTheCheckMarkInTheSettingsNoCacheIsUsedOrMade) {
  const std::vector<std::string> files = settledFiles({{"a1", "same"}, {"a2", "same"}});
  SettingsScript settingsWindow;
  settingsWindow.answer([](TSettingsChoices& choices) { choices.useCache = false; });
  triggerEnabled("TB_Settings");
  ASSERT_EQ(settingsWindow.shown().size(), 1u);
  // The script stores a copy of the choices before it applies the answer, so this is still the
  // value the window was opened with, although the answer turned it off.
  EXPECT_TRUE(settingsWindow.shown()[0].useCache);
  EXPECT_EQ(settingsWindow.shown()[0].cacheFolder, cacheDir.path()) << "where the clearing clears";
  EXPECT_FALSE(form->UsesCache());
  // This search would have filled a cache. The next one reading both files again shows that it
  // left nothing behind to use.
  searchWhole(files);
  EXPECT_EQ(searchWhole(files), files);
  EXPECT_FALSE(pathExists(store()));
}

TEST_F(CacheWindowTest, ClearingInTheSettingsWindowMakesTheNextSearchReadEverything) {
  const std::vector<std::string> files = settledFiles({{"a1", "same"}, {"a2", "same"}});
  searchWhole(files);
  // The real window is built here on the very cache object the search uses, so its button acts on
  // what the search above has just recorded.
  FormSettings settings(form.get(), form->CurrentChoices(), &form->SearchRun().VerdictCache);
  ASSERT_TRUE(settings.chkUseCache->isChecked());
  settings.btnClearCache->click();
  EXPECT_EQ(settings.lblCacheCleared->text(), QStringLiteral("キャッシュを消去しました"));
  EXPECT_TRUE(messages.shown().empty());
  // The pair of searches shows both halves: the first finds nothing recorded and reads everything,
  // the second reads nothing because the cleared cache was filled again.
  EXPECT_EQ(searchWhole(files), files);
  EXPECT_TRUE(searchWhole(files).empty());
}

TEST_F(CacheWindowTest, TheSettingsWindowClearsTheSearchesOwnCache) {
  SettingsScript settingsWindow;
  // No answer is queued, so the script cancels the window, but it has noted the address of the
  // cache by then.
  triggerEnabled("TB_Settings");
  ASSERT_EQ(settingsWindow.caches().size(), 1u);
  EXPECT_EQ(settingsWindow.caches()[0], &form->SearchRun().VerdictCache);
}

// Another program's work on the store: the clearing waits for it a short while only, and says so.
TEST_F(CacheWindowTest, AStoreBusyWithAnotherProgramIsKeptAndNamedInABox) {
  const std::vector<std::string> files = settledFiles({{"a1", "same"}, {"a2", "same"}});
  // If the clearing waited as long as a search may, the click below would hang for an hour. The
  // test ends only because the clearing keeps to a shorter wait of its own.
  form->SearchRun().CacheOptions.LockWait = std::chrono::hours(1);
  searchWhole(files);
  form->SearchRun().VerdictCache.Close();  // the last search's writes are over
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(store().c_str(), &other), SQLITE_OK);
  // Lets the BEGIN below wait up to ten seconds for a lock still held, where SQLite would
  // otherwise return SQLITE_BUSY at once.
  sqlite3_busy_timeout(other, 10000);
  // The exclusive transaction keeps every other connection from writing to the store until the
  // ROLLBACK, so the click happens while the store is locked.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(other);
  FormSettings settings(form.get(), form->CurrentChoices(), &form->SearchRun().VerdictCache);
  settings.btnClearCache->click();
  // The lock is given up before anything is checked, as the search at the end has to open the same
  // store.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(settings.lblCacheCleared->text().isEmpty());
  EXPECT_TRUE(settings.btnClearCache->isEnabled()) << "it may be tried again";
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_TRUE(
      messages.shown()[0].text.startsWith(QStringLiteral("キャッシュ %1 はほかのプログラムが使用中でした。")
                                              .arg(QString::fromStdString(store()))))
      << messages.shown()[0].text.toStdString();
  EXPECT_TRUE(messages.shown()[0].text.endsWith(QStringLiteral("キャッシュを消去できませんでした。")));
  // A busy store is sound, so the box must not speak of setting it aside as it does for a spoilt
  // one.
  EXPECT_FALSE(messages.shown()[0].text.contains(QStringLiteral("退避")));
  EXPECT_TRUE(searchWhole(files).empty()) << "kept as it was";
}

TEST_F(CacheWindowTest, AStoreThatCannotBeClearedIsNamedInABox) {
  // The stream is a temporary and closes at the end of the statement, so the bytes are in the file
  // before the window opens. They lack SQLite's header, so the file is refused as no database.
  std::ofstream(store()) << std::string(4096, 'x');
  // No cache object is handed over here. The window finds the store through the cache folder in
  // the choices.
  FormSettings settings(form.get(), form->CurrentChoices());
  settings.btnClearCache->click();
  EXPECT_TRUE(settings.lblCacheCleared->text().isEmpty());
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].title, QStringLiteral("情報"));
  EXPECT_TRUE(messages.shown()[0].text.startsWith(
      QStringLiteral("キャッシュ %1 は壊れているか、キャッシュではありません。")
          .arg(QString::fromStdString(store()))))
      << messages.shown()[0].text.toStdString();
  EXPECT_TRUE(messages.shown()[0].text.endsWith(QStringLiteral("キャッシュを消去できませんでした。")));
  EXPECT_FALSE(pathExists(store())) << "set aside: the next search makes a new one";
}

TEST_F(CacheWindowTest, TheRealBoxNamesTheStoreThatCannotBeCleared) {
  std::ofstream(store()) << std::string(4096, 'x');
  FormSettings settings(form.get(), form->CurrentChoices());
  const RealMessageBoxes realBoxes;
  SeenBox seen;
  // Arranged before the click, because the click does not return until the modal box has been
  // closed.
  pressWhenShown(QStringLiteral("OK"), seen);
  settings.btnClearCache->click();
  EXPECT_EQ(seen.title, QStringLiteral("情報"));
  EXPECT_TRUE(seen.text.endsWith(QStringLiteral("キャッシュを消去できませんでした。")))
      << seen.text.toStdString();
}

QString spoiltStoreText(const std::string& store, const std::string& aside) {
  // Both paths go into one call of arg, which replaces the two markers in a single pass. With
  // chained calls, a path containing something like %2 would itself be filled in.
  return QStringLiteral(
             "キャッシュ %1 は壊れているか、キャッシュではありません。\n(file is not a database)\n%2 "
             "に退避しました。\n"
             "キャッシュを使わずに続けました。")
      .arg(QString::fromStdString(store), QString::fromStdString(aside));
}

// The one name the store is set aside under: the store's own with a time.
std::string asideOf(const std::string& store) {
  const std::string folder = store.substr(0, store.rfind('/'));
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string path = entry.path().string();
    // rfind from position 0 tests for a prefix. SQLite's companion files end in -wal and -shm, so
    // a name ending in .aside-T is taken while .aside-T-wal is passed over.
    if (path.rfind(store + ".aside-", 0) == 0 && path.find("-wal") == std::string::npos &&
        path.find("-shm") == std::string::npos)
      return path;
  }
  return {};
}

TEST_F(CacheWindowTest, AStoreThatCannotBeUsedIsNamedInOneBoxOnceTheSearchIsOver) {
  const std::vector<std::string> files = settledFiles({{"a1", "same"}, {"a2", "same"}});
  std::ofstream(store()) << std::string(4096, 'x');
  std::size_t rowsWhenShown = 0;
  // Counts the rows at the moment the box appears; a count taken after the search could not tell
  // which came first.
  messages.onShow = [&](const ShownMessage&) { rowsWhenShown = rows().Count(); };
  EXPECT_EQ(searchWhole(files), files);
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].title, QStringLiteral("情報"));
  EXPECT_EQ(messages.shown()[0].text, spoiltStoreText(store(), asideOf(store())));
  EXPECT_EQ(rowsWhenShown, 2u) << "the rows are there when the box shows";
  // The search above went on without a cache and recorded nothing, so this one still has to read
  // the files and fill the new store. Only the third can do without reading.
  searchWhole(files);
  EXPECT_TRUE(searchWhole(files).empty()) << "a new store is made and used";
  EXPECT_EQ(messages.shown().size(), 1u);
}

TEST_F(CacheWindowTest, TheRealBoxNamesTheStoreThatCannotBeUsed) {
  const std::vector<std::string> files = settledFiles({{"a1", "same"}, {"a2", "same"}});
  std::ofstream(store()) << std::string(4096, 'x');
  const RealMessageBoxes realBoxes;
  SeenBox seen;
  pressWhenShown(QStringLiteral("OK"), seen);
  searchWhole(files);
  EXPECT_EQ(seen.title, QStringLiteral("情報"));
  EXPECT_EQ(seen.text, spoiltStoreText(store(), asideOf(store())));
  // The groups stay in the window after the box is closed.
  EXPECT_EQ(captions(), (std::vector<std::string>{files[0], files[1]}));
}

// What an earlier run would have recorded had the files then held the same bytes: what the cache
// says of files whose bytes changed while their identities did not (a disk image put back, bits
// gone bad).
void recordAsOneClass(const std::string& cacheFolder, const TCacheOptions& options,
                      const std::vector<std::string>& files) {
  // Declared before the run that works on it, so it outlives the run, and closed on return, before
  // the window searches.
  VerdictStore earlier;
  ASSERT_TRUE(earlier.Open(cacheFolder, std::chrono::milliseconds(300)));
  TCacheRun run(earlier, options);
  for (const std::string& path : files) {
    const FileIdentity identity = *CurrentIdentity(path);
    const std::optional<StoredKey> key = run.KeyOf(path, identity);
    ASSERT_TRUE(key) << path;
    // Every file is recorded with the same last argument, which puts them into one class. Their
    // contents are never compared here, so files with different bytes can be recorded as equal.
    run.RecordClass(*key, identity, 0);
  }
  // Failed is asked only after Finish, so that trouble while finishing counts too.
  run.Finish();
  ASSERT_FALSE(run.Failed());
}

// The acts that make one file of two compare them whole right before they act: the cache's word
// alone makes nothing one.
class ActOnTheCachesWord : public CacheWindowTest {
 protected:
  // Checks the second file and makes it one with the first by the command, which refuses it.
  void expectRefused(const std::vector<std::string>& files, const char* command, const QString& refusals) {
    // The files passed in differ in content, so the record made here is false on purpose and only
    // a whole comparison can find that out.
    recordAsOneClass(cacheDir.path(), form->SearchRun().CacheOptions, files);
    EXPECT_TRUE(searchWhole(files).empty());
    ASSERT_EQ(captions(), files) << "the cache's word";
    const auto other = static_cast<std::size_t>(rowOf(files[1]));
    ASSERT_TRUE(rows().NeedsWholeCompareBeforeAct(other));
    rows().SetChecked(other, true);
    // A hard link would give this file the inode of files[0], and either act would leave it with
    // the other file's bytes. Inode and bytes together show that it was not touched.
    const ino_t before = inodeOf(files[1]);
    const std::string bytes = fileContents(files[1]);

    messages.answer({TModalResult::mrYes});
    triggerEnabled(command);

    // The first box is the question answered with yes, the second the report of what was refused.
    ASSERT_EQ(messages.shown().size(), 2u);
    EXPECT_EQ(messages.shown()[1].text,
              refusals + QStringLiteral("\n\n内容が一致しません：\n") + QString::fromStdString(files[1]));
    EXPECT_EQ(inodeOf(files[1]), before);
    EXPECT_EQ(fileContents(files[1]), bytes);
    // A refused file keeps its check mark, unlike a last copy held back from the trash, which
    // loses it.
    EXPECT_TRUE(checked(files[1]));
  }

  // The trash lies under XDG_DATA_HOME, so this keeps it inside the test's folder. The base class
  // has built dir by the time this is initialised.
  ScopedEnv dataHome{"XDG_DATA_HOME", dir / "data"};
  fileop::ScriptedFileOperationDialogs fileDialogs;
  fileop::ScopedFileOperationDialogs scriptedFileDialogs{fileDialogs};
};

TEST_F(ActOnTheCachesWord, AHardLinkComparesTheFilesWhole) {
  expectRefused(settledFiles({{"kept", patterned(3000, 1)}, {"other", patterned(3000, 2)}}),
                "TB_ListView_HardLink", QStringLiteral("次のファイルはハードリンクに置き換えませんでした。"));
}

TEST_F(ActOnTheCachesWord, ASharedCopyComparesTheFilesWhole) {
  // A shared copy needs a file system that can share extents between files, so the test brings its
  // own Btrfs and is skipped where that cannot be mounted.
  const LoopMountedBtrfs btrfs(dir / "btrfs.img", dir.makeDir("btrfs"));
  if (!btrfs.mounted()) GTEST_SKIP() << btrfs.refusal();
  // 1 << 16 is 65536 bytes, sixteen blocks of 4096. Btrfs shares whole blocks, and may keep very
  // small files inside its metadata, where there is no extent to share.
  const std::vector<std::string> files = {writeToDisk(dir / "btrfs/kept", patterned(1 << 16, 1)),
                                          writeToDisk(dir / "btrfs/other", patterned(1 << 16, 2))};
  ASSERT_TRUE(awaitClockPastChanges(dir.path(), files));
  expectRefused(files, "TB_ListView_Dedupe", QStringLiteral("次のファイルは共有コピーにしませんでした。"));
}

// A file of a group taken from the cache goes only once it is compared whole with a copy that
// stays: the cache's word alone never takes the last copy of some bytes.
TEST_F(ActOnTheCachesWord, ATrashOnTheCachesWordAsksAboutTheLastCopyOfItsBytes) {
  const std::vector<std::string> files =
      settledFiles({{"kept", patterned(3000, 1)}, {"other", patterned(3000, 2)}});
  recordAsOneClass(cacheDir.path(), form->SearchRun().CacheOptions, files);
  EXPECT_TRUE(searchWhole(files).empty());
  ASSERT_EQ(captions(), files) << "the cache's word";
  rows().SetChecked(static_cast<std::size_t>(rowOf(files[1])), true);
  // Two separate answers are needed: this one confirms the file operation, while mrYes replies to
  // the question about last copies.
  fileDialogs.confirmAnswer = true;
  messages.answer({TModalResult::mrYes});

  triggerEnabled("TB_ListView_Trash");

  // Only the question appears. Yes unchecks the one file that was checked, so nothing is left to
  // trash and no report follows.
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text,
            QStringLiteral("次のファイルは、同じ内容のファイルがほかに残りません。チェックを外して、ほかのフ"
                           "ァイルだけを処理しますか？\n") +
                QString::fromStdString(files[1]));
  EXPECT_EQ(fileContents(files[1]), patterned(3000, 2));
  EXPECT_FALSE(checked(files[1]));
}

}  // namespace
}  // namespace ombrell::test
