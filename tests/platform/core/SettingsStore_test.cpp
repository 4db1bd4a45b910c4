#include "platform/core/SettingsStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <filesystem>

#include "platform/core/FileSync.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One value of every kind a setting can be.
struct Values {
  explicit Values(const std::string& path) : store(QString::fromStdString(path)) {}
  SettingsStore store;
  Setting<bool> flag{store, "a/flag", false};
  Setting<int> mode{store, "a/mode", 2, InRange(0, 6)};
  Setting<int64_t> big{store, "a/big", 0};
  Setting<QString> text{store, "b/text", QStringLiteral("既定")};
  Setting<QByteArray> blob{store, "b/blob", {}};
  Setting<std::vector<int>> widths{store, "c/widths", {1, 2}};
  Setting<std::vector<std::string>> paths{store, "c/paths", {}};
  Setting<std::optional<int64_t>> limit{store, "c/limit", {}};
  EntryListSetting<std::vector<std::string>> entries{store, "d/entries", {}};
};

std::vector<std::string> entriesIn(const std::string& path) {
  Values values(path);
  values.store.Load();
  std::vector<std::string> entries = values.entries.Get();
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(SettingsStore, TheUsersFileIsInTheConfigurationFolder) {
  {
    const test::ScopedEnv config("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(SettingsStore::UserFilePath(), QStringLiteral("/somewhere/config/ombrell/ombrell.conf"));
  }
  for (const char* unusable : {"", "relative/config"}) {
    const test::ScopedEnv config("XDG_CONFIG_HOME", unusable);
    const test::ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(SettingsStore::UserFilePath(), QStringLiteral("/home/someone/.config/ombrell/ombrell.conf"))
        << unusable;
  }
}

TEST(SettingsStore, EveryKindOfValueComesBackAsItWasSaved) {
  test::TempDir dir;
  const std::string path = dir / "config/ombrell/ombrell.conf";  // its folders are made by Save
  {
    Values values(path);
    values.store.Load();
    EXPECT_FALSE(values.store.Unreadable()) << "no file yet: nothing wrong";
    EXPECT_EQ(values.mode.Get(), 2);
    EXPECT_FALSE(values.mode.Set(7)) << "out of range";
    EXPECT_TRUE(values.mode.Set(5));
    values.flag.Set(true);
    values.big.Set(int64_t{5} << 40);
    values.text.Set(QStringLiteral("a, \"b\"\n@c"));
    values.blob.Set(QByteArray("\0\xff\x95\x5c", 4));
    values.widths.Set({});
    values.paths.Set({"/写真/原本", "/x,y", "\x95\x5c/cp932", "\x01odd", "one"});
    values.limit.Set(0);
    ASSERT_TRUE(values.store.Save());
  }
  Values values(path);
  values.store.Load();
  EXPECT_FALSE(values.store.Unreadable());
  EXPECT_THAT(values.store.BadKeys(), IsEmpty());
  EXPECT_EQ(values.mode.Get(), 5);
  EXPECT_TRUE(values.flag.Get());
  EXPECT_EQ(values.big.Get(), int64_t{5} << 40);
  EXPECT_EQ(values.text.Get(), QStringLiteral("a, \"b\"\n@c"));
  EXPECT_EQ(values.blob.Get(), QByteArray("\0\xff\x95\x5c", 4));
  EXPECT_THAT(values.widths.Get(), IsEmpty());
  EXPECT_THAT(values.paths.Get(), ElementsAre("/写真/原本", "/x,y", "\x95\x5c/cp932", "\x01odd", "one"));
  EXPECT_EQ(values.limit.Get(), std::optional<int64_t>(0));
}

TEST(SettingsStore, AFileThatCannotBeReadGivesTheDefaultsAndSaysSo) {
  test::TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"binary", std::string("\0\x01\x02\xff binary", 12)},
      {"broken", "[a]\nmode=3\n\xff\xfe [[[ \n=\n[x"},
  };
  for (const auto& file : files) {
    const std::string path = dir.writeFile(std::string(file.name) + ".conf", file.bytes);
    Values values(path);
    values.store.Load();
    EXPECT_TRUE(values.store.Unreadable()) << file.name;
    EXPECT_TRUE(values.store.Save()) << file.name << ": the defaults can be written over it";
    Values again(path);
    again.store.Load();
    EXPECT_FALSE(again.store.Unreadable()) << file.name << ": said once, then mended";
    EXPECT_EQ(again.text.Get(), QStringLiteral("既定"));
  }
}

TEST(SettingsStore, ValuesOutOfRangeOrOfAnotherKindTakeTheirDefaultsAndAreNamed) {
  test::TempDir dir;
  const std::string path = dir.writeFile(
      "ombrell.conf",
      "[a]\nflag=maybe\nmode=9\nbig=12\n[b]\ntext=fine\nblob=notbytes\n[c]\nwidths=1, x\nlimit=lots\n");
  Values values(path);
  values.store.Load();
  EXPECT_FALSE(values.store.Unreadable());
  EXPECT_THAT(values.store.BadKeys(), ElementsAre("a/flag", "a/mode", "b/blob", "c/widths", "c/limit"));
  EXPECT_FALSE(values.flag.Get());
  EXPECT_EQ(values.mode.Get(), 2);
  EXPECT_EQ(values.big.Get(), 12) << "the good ones are taken";
  EXPECT_EQ(values.text.Get(), QStringLiteral("fine"));
  EXPECT_THAT(values.widths.Get(), ElementsAre(1, 2));
  ASSERT_TRUE(values.store.Save());
  Values again(path);
  again.store.Load();
  EXPECT_THAT(again.store.BadKeys(), IsEmpty()) << "the defaults took their places";
}

TEST(SettingsStore, AReadOnlyFolderKeepsTheValuesAndTellsThatSavingFailed) {
  if (test::rerunWithoutRootRights()) return;
  test::TempDir dir;
  const std::string folder = dir.makeDir("config");
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  Values values(folder + "/ombrell/ombrell.conf");
  values.store.Load();
  EXPECT_FALSE(values.store.Unreadable());
  values.mode.Set(4);
  EXPECT_FALSE(values.store.Save());
  EXPECT_EQ(values.mode.Get(), 4) << "the program goes on with what was set";
  ::chmod(folder.c_str(), 0755);
  EXPECT_TRUE(values.store.Save()) << "and writes it once it can";
  Values again(folder + "/ombrell/ombrell.conf");
  again.store.Load();
  EXPECT_EQ(again.mode.Get(), 4);
}

// A save whose bytes the disk refuses at the flush says it failed and leaves the file as it was;
// the values are written at the next save.
TEST(SettingsStore, ASaveThatDoesNotReachTheDiskSaysSoAndKeepsTheOldFile) {
  test::TempDir dir;
  const std::string path = dir / "ombrell.conf";
  {
    Values values(path);
    values.store.Load();
    values.mode.Set(3);
    values.entries.Set({"/kept"});
    ASSERT_TRUE(values.store.Save());
  }
  const std::string old = test::fileContents(path);
  Values values(path);
  values.store.Load();
  values.mode.Set(5);
  values.entries.Set({"/kept", "/new"});
  {
    const FailFileSyncs failing(EIO);
    EXPECT_FALSE(values.store.Save());
  }
  EXPECT_EQ(test::fileContents(path), old);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, ElementsAre("ombrell.conf")) << "no temporary left";
  ASSERT_TRUE(values.store.Save());
  Values again(path);
  again.store.Load();
  EXPECT_EQ(again.mode.Get(), 5);
  EXPECT_THAT(again.entries.Get(), ElementsAre("/kept", "/new"));
}

// A named pipe in the file's place is never waited on, nor written over.
TEST(SettingsStore, APipeInTheFilesPlaceIsNeitherWaitedOnNorReplaced) {
  test::TempDir dir;
  const std::string path = dir / "ombrell.conf";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  Values values(path);
  values.store.Load();
  EXPECT_TRUE(values.store.Unreadable());
  values.mode.Set(5);
  EXPECT_FALSE(values.store.Save());
  EXPECT_EQ(values.mode.Get(), 5);
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Another program knows the file has changed by its size or its time to the millisecond; the
// system's clock for file times moves on in coarser steps, and a value of the same length keeps
// the size.
TEST(SettingsStore, EachSaveLeavesTheFileWithALaterTime) {
  test::TempDir dir;
  const QString path = QString::fromStdString(dir / "ombrell.conf");
  Values values(dir / "ombrell.conf");
  values.store.Load();
  for (int round = 1; round <= 3; ++round) {
    values.mode.Set(round % 2);
    ASSERT_TRUE(values.store.Save());
    // As if the clock had not moved on since the last write, nor will for the next.
    const QDateTime last = QDateTime::currentDateTime().addSecs(3600);
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      ASSERT_TRUE(file.setFileTime(last, QFileDevice::FileModificationTime));
    }
    values.mode.Set((round + 1) % 2);
    ASSERT_TRUE(values.store.Save());
    EXPECT_GT(QFileInfo(path).lastModified(), last) << "round " << round;
  }
}

// Two windows started one after the other, neither reading the file again: each keeps the entries
// the other added to a list, and an entry one of them removed stays removed.
TEST(SettingsStore, TwoStoresThatDoNotReadAgainKeepEachOthersEntries) {
  test::TempDir dir;
  const std::string path = dir / "ombrell.conf";
  {
    Values first(path);
    first.store.Load();
    first.entries.Set({"/old"});
    ASSERT_TRUE(first.store.Save());
  }
  Values a(path);
  a.store.Load();
  Values b(path);
  b.store.Load();
  a.entries.Set({"/old", "/x"});
  ASSERT_TRUE(a.store.Save());
  b.entries.Set({"/old", "/y"});
  ASSERT_TRUE(b.store.Save());
  EXPECT_EQ(entriesIn(path), (std::vector<std::string>{"/old", "/x", "/y"}));

  a.entries.Set({"/x"});  // a takes /old out
  ASSERT_TRUE(a.store.Save());
  b.entries.Set({"/old", "/y", "/x"});  // b adds /x too, still holding /old, which it never took out
  b.mode.Set(4);
  ASSERT_TRUE(b.store.Save());
  EXPECT_EQ(entriesIn(path), (std::vector<std::string>{"/x", "/y"}));
  b.entries.Set({"/old", "/x"});  // b takes /y out
  ASSERT_TRUE(b.store.Save());
  a.flag.Set(true);
  ASSERT_TRUE(a.store.Save());
  EXPECT_EQ(entriesIn(path), std::vector<std::string>{"/x"});
  Values c(path);
  c.store.Load();
  EXPECT_EQ(c.mode.Get(), 4);
  EXPECT_TRUE(c.flag.Get());
}

// One entry of a list that cannot be read leaves the others as they are; it is named once, and the
// next save writes the list without it.
TEST(SettingsStore, AnEntryThatCannotBeReadIsLeftOutAndTheOthersStay) {
  test::TempDir dir;
  const std::string path = dir / "ombrell.conf";
  {
    QSettings file(QString::fromStdString(path), QSettings::IniFormat);
    file.setValue("d/entries", QStringList{"/good", QStringLiteral("\u0001base64:@@@"), "/\u5199\u771f"});
  }
  Values values(path);
  values.store.Load();
  EXPECT_THAT(values.store.BadKeys(), ElementsAre("d/entries"));
  EXPECT_THAT(values.entries.Get(), ElementsAre("/good", "/写真"));
  ASSERT_TRUE(values.store.Save());
  Values again(path);
  again.store.Load();
  EXPECT_THAT(again.store.BadKeys(), IsEmpty());
  EXPECT_THAT(again.entries.Get(), ElementsAre("/good", "/写真"));
}

// Two programs that share the file, each changing its own values over and over and neither reading
// the file again: neither undoes the other's, of a single value or of a list, and the file never
// stops being readable.
TEST(SettingsStore, TwoProgramsAtOnceKeepEachOthersValues) {
  test::TempDir dir;
  const std::string path = dir / "shared.conf";
  constexpr int kRounds = 60;
  const auto work = [&path](bool first) {
    Values values(path);
    values.store.Load();
    const std::string mine = first ? "/first/" : "/second/";
    std::vector<std::string> entries;
    for (int round = 1; round <= kRounds; ++round) {
      if (first) {
        values.big.Set(round);
      } else {
        values.mode.Set(round % 7);
      }
      // Its last two entries: one added, one taken out each round.
      entries.push_back(mine + std::to_string(round));
      if (entries.size() > 2) entries.erase(entries.begin());
      values.entries.Set(entries);
      if (!values.store.Save()) return 2;
    }
    return 0;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(work(false));
  const int mine = work(true);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(mine, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  Values values(path);
  values.store.Load();
  EXPECT_FALSE(values.store.Unreadable());
  EXPECT_EQ(values.big.Get(), kRounds);
  EXPECT_EQ(values.mode.Get(), kRounds % 7);
  const std::string last = std::to_string(kRounds), before = std::to_string(kRounds - 1);
  EXPECT_EQ(entriesIn(path), (std::vector<std::string>{"/first/" + before, "/first/" + last,
                                                       "/second/" + before, "/second/" + last}));
}

}  // namespace
}  // namespace ombrell
