// The ignore list: which groups it leaves out, its file, and a search that asks it.
#include "engine/IgnoreList.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/IgnoreListFile.h"
#include "engine/SearchRun.h"
#include "platform/core/ConfigFiles.h"
#include "platform/core/FileWriteLock.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell {
namespace {

using test::TempDir;

// The three times differ by one from each other, so a mix-up between them would show. Passing
// another modified time with the same inode gives the same file after a change.
FileIdentity identity(uint64_t inode, int64_t modified = 1'700'000'000'123'456'789) {
  return FileIdentity{.inode = inode,
                      .size = 10,
                      .modified = modified,
                      .changed = modified + 1,
                      .created = modified - 1,
                      .device = 2049,
                      .links = 1,
                      .regular = true};
}

// Rows in content groups: each path with its group and its file.
TResultRows contentRows(const std::vector<std::tuple<std::string, int32_t, FileIdentity>>& given) {
  TResultRows rows;
  rows.RunMode = smContentMatch;
  for (const auto& [path, group, file] : given) {
    TResultRow row;
    row.FilePath = path;
    row.DataNo = group;
    row.Identity = file;
    rows.Add(row);
  }
  return rows;
}

// A file as the list records it, on the file system of its device.
TIgnoredFile ignored(std::string path, const FileIdentity& file) {
  // The key is made from the device number alone, so these records match rows whose identity
  // carries the same device.
  return TIgnoredFile{std::move(path), file, DeviceFileSystemKey(file.device)};
}

TIgnoredGroup groupOf(std::vector<TIgnoredFile> files) {
  return TIgnoredGroup{smContentMatch, 5, std::move(files)};
}

// A group is left out when its files are a subset of one recorded group. A smaller group therefore
// stays hidden, while one unknown or altered file brings the whole group back.
TEST(IgnoreListTest, AGroupIsLeftOutWhileEachOfItsFilesIsOneRecordedAsItWas) {
  TIgnoreList list;
  list.Add(groupOf({ignored("/a", identity(1)), ignored("/b", identity(2)), ignored("/c", identity(3))}));
  struct Case {
    const char* name;
    std::vector<std::tuple<std::string, int32_t, FileIdentity>> rows;
    uint32_t leftOut;
  };
  // With a, b and c recorded, the group {c, a} is covered and counts 1. The group {a, b, d} has d
  // as a newcomer and counts 0. The split into {a} and {b, c} gives two covered groups, hence 2.
  const Case cases[] = {
      {"as recorded", {{"/a", 1, identity(1)}, {"/b", 1, identity(2)}, {"/c", 1, identity(3)}}, 1},
      {"a file fewer: nothing new to see", {{"/c", 1, identity(3)}, {"/a", 1, identity(1)}}, 1},
      {"a file more", {{"/a", 1, identity(1)}, {"/b", 1, identity(2)}, {"/d", 1, identity(4)}}, 0},
      {"a file changed", {{"/a", 1, identity(1)}, {"/b", 1, identity(2, 9)}}, 0},
      {"another file at a path", {{"/a", 1, identity(1)}, {"/b", 1, identity(7)}}, 0},
      {"split in two: each part holds nothing new",
       {{"/a", 1, identity(1)}, {"/b", 2, identity(2)}, {"/c", 2, identity(3)}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TResultRows rows = contentRows(c.rows);
    const TLeftOutGroups leftOut = GroupsLeftOut(rows, *GroupRows(rows), list);
    EXPECT_EQ(leftOut.groups, c.leftOut);
  }
  // Add returns false for a group whose files are all there already, even in another order, and
  // the count stays at 1.
  EXPECT_FALSE(
      list.Add(groupOf({ignored("/c", identity(3)), ignored("/b", identity(2)), ignored("/a", identity(1))})))
      << "the same files are there already";
  EXPECT_EQ(list.Count(), 1u);
}

TEST(IgnoreListTest, TheSelectedRowsGiveTheirGroupsEachOnce) {
  const TResultRows rows = contentRows(
      {{"/a", 1, identity(1)}, {"/b", 1, identity(2)}, {"/c", 2, identity(3)}, {"/d", 2, identity(4)}});
  // Rows 0 and 1 belong to the same group, which is returned once. Row 3 brings in its whole
  // group, including row 2 that was not selected. The last argument is stamped on the groups.
  const std::vector<TIgnoredGroup> groups = GroupsOfRows(rows, *GroupRows(rows), {0, 1, 3}, 42);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0],
            (TIgnoredGroup{smContentMatch, 42, {ignored("/a", identity(1)), ignored("/b", identity(2))}}));
  EXPECT_EQ(groups[1].files,
            (std::vector<TIgnoredFile>{ignored("/c", identity(3)), ignored("/d", identity(4))}));
}

TEST(IgnoreListTest, TheListReadsBackAsItWasWritten) {
  TIgnoreList list;
  // These are values at the edges of their types. The size, 2^53 + 1, is the first whole number a
  // double cannot hold, so a reader that went through floating point would give back a different
  // one.
  const FileIdentity large{.inode = UINT64_MAX,
                           .size = (int64_t{1} << 53) + 1,
                           .modified = INT64_MAX,
                           .changed = INT64_MIN,
                           .created = -1,
                           .device = UINT32_MAX,
                           .links = (1u << 30) - 1,
                           .regular = true,
                           .hasBirthTime = true};
  // The first path is not valid UTF-8, and the second has quotes and a line break that JSON must
  // escape. Both have to come back byte for byte, since a path that changed would no longer match
  // its row.
  list.Add(TIgnoredGroup{
      smNameMatch, -7, {ignored("/d/\xff\xfe.bin", large), ignored("/d/テスト \"x\"\n", identity(2))}});
  list.Add(groupOf({ignored("/a", identity(1)), ignored("/b", identity(3))}));
  list.Add(
      TIgnoredGroup{smSimilarImage, 3, {ignored("/p/a.jpg", identity(4)), ignored("/p/b.jpg", identity(5))}});
  TIgnoreList back;
  ASSERT_EQ(ReadIgnoreListJson(IgnoreListJson(list), back), TIgnoreListRead::Read) << IgnoreListJson(list);
  EXPECT_EQ(back.Groups(), list.Groups());
  // Equal groups alone would not show that the lookup works on a list that was read, so it is
  // asked as well. The group was recorded in name mode and the rows are in content mode: the mode
  // does not keep them from matching.
  const TResultRows rows =
      contentRows({{"/d/\xff\xfe.bin", 1, large}, {"/d/テスト \"x\"\n", 1, identity(2)}});
  EXPECT_EQ(GroupsLeftOut(rows, *GroupRows(rows), back).groups, 1u) << "it is indexed as it was";
  TIgnoreList empty;
  // At this point back still holds three groups, so this also shows that reading replaces the old
  // content and does not add to it.
  ASSERT_EQ(ReadIgnoreListJson(IgnoreListJson(empty), back), TIgnoreListRead::Read);
  EXPECT_TRUE(back.Empty());
}

TEST(IgnoreListTest, BytesThatAreNoListOfThisVersionGiveAnEmptyList) {
  const std::string good = IgnoreListJson([] {
    TIgnoreList list;
    list.Add(groupOf({ignored("/a", identity(1)), ignored("/b", identity(2))}));
    return list;
  }());
  struct Case {
    std::string bytes;
    TIgnoreListRead read;
  };
  // The format name is judged first, and without it the bytes are NotOurs. A higher version number
  // is Newer, while a version that is no number is Broken. Under the known version, a group
  // without files, a relative path or an inode of 1.5 makes the whole list Broken. Half a list no
  // longer parses as JSON, so it counts as NotOurs.
  const Case cases[] = {
      {"", TIgnoreListRead::NotOurs},
      {"not json", TIgnoreListRead::NotOurs},
      {"[1,2]", TIgnoreListRead::NotOurs},
      {R"({"format":"something else","version":1,"groups":[]})", TIgnoreListRead::NotOurs},
      {R"({"format":"ombrell-ignored-groups","version":2,"groups":[]})", TIgnoreListRead::Newer},
      {R"({"format":"ombrell-ignored-groups","version":"x","groups":[]})", TIgnoreListRead::Broken},
      {R"({"format":"ombrell-ignored-groups","version":1})", TIgnoreListRead::Broken},
      {R"({"format":"ombrell-ignored-groups","version":1,"groups":[{"mode":"content","added_ns":"1","files":[]}]})",
       TIgnoreListRead::Broken},
      {R"({"format":"ombrell-ignored-groups","version":1,"groups":[{"mode":"content","added_ns":"1","files":[{"path":"relative","device":1,"inode":"1","size":"1","modified_ns":"1","changed_ns":"1","created_ns":"1","links":1,"birth_time":false}]}]})",
       TIgnoreListRead::Broken},
      {R"({"format":"ombrell-ignored-groups","version":1,"groups":[{"mode":"content","added_ns":"1","files":[{"path":"/a","device":1,"inode":"1.5","size":"1","modified_ns":"1","changed_ns":"1","created_ns":"1","links":1,"birth_time":false}]}]})",
       TIgnoreListRead::Broken},
      {good.substr(0, good.size() / 2), TIgnoreListRead::NotOurs},  // cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    TIgnoreList list;
    // The list starts with a group in it, so that its being empty afterwards is the work of the
    // failed read.
    list.Add(groupOf({ignored("/x", identity(9))}));
    EXPECT_EQ(ReadIgnoreListJson(c.bytes, list), c.read);
    EXPECT_TRUE(list.Empty());
  }
}

TEST(IgnoreListFileTest, TheConfigurationFolderFollowsTheDesktopsRules) {
  const test::ScopedEnv home("HOME", "/home/someone");
  struct Case {
    const char* configHome;
    const char* folder;
  };
  // Only an absolute XDG_CONFIG_HOME is followed. An empty or relative one falls back to .config
  // under HOME, as does one that is not set, which is checked after the loop.
  const Case cases[] = {{"/etc/xdg-me", "/etc/xdg-me/ombrell"},
                        {"", "/home/someone/.config/ombrell"},
                        {"relative/path", "/home/someone/.config/ombrell"}};
  for (const Case& c : cases) {
    const test::ScopedEnv configHome("XDG_CONFIG_HOME", c.configHome);
    EXPECT_EQ(ConfigFolder(), c.folder) << c.configHome;
  }
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(ConfigFolder(), "/home/someone/.config/ombrell");
  EXPECT_EQ(IgnoreListPath(), "/home/someone/.config/ombrell/ignored-groups.json");
}

TEST(IgnoreListFileTest, AListSavedIsReadBackAndAFolderMissingIsMadeForTheUserAlone) {
  TempDir dir;
  const std::string path = dir / "config/ombrell/ignored-groups.json";
  // A file that does not exist yet is an ordinary start: the list is empty, the error is 0 and
  // saving is allowed.
  TIgnoreListLoad missing = LoadIgnoreList(path, true);
  EXPECT_TRUE(missing.list.Empty());
  EXPECT_TRUE(missing.writable);
  EXPECT_EQ(missing.error, 0);
  TIgnoreList list;
  list.Add(groupOf({ignored("/a", identity(1)), ignored("/b", identity(2))}));
  int error = 0;
  ASSERT_TRUE(SaveIgnoreList(list, path, error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "config/ombrell").c_str(), &st), 0);
  // Saving makes both levels, config and ombrell, and the inner one gives no rights to group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const TIgnoreListLoad load = LoadIgnoreList(path, true);
  EXPECT_EQ(load.read, TIgnoreListRead::Read);
  EXPECT_EQ(load.list.Groups(), list.Groups());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "config/ombrell"),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file is left";
}

TEST(IgnoreListFileTest, ABrokenListIsSetAsideNeverWrittenOver) {
  TempDir dir;
  const std::string path = dir.writeFile("ignored-groups.json", "{\"format\":\"ombrell-ignored-groups\"");
  dir.writeFile("ignored-groups.json.broken", "an earlier one");
  // With false the load moves nothing. The list is then not writable, because saving would destroy
  // bytes that could not be understood.
  const TIgnoreListLoad kept = LoadIgnoreList(path, false);  // as ombrell-scan reads it
  EXPECT_EQ(kept.read, TIgnoreListRead::NotOurs);
  EXPECT_FALSE(kept.writable);
  EXPECT_TRUE(test::pathExists(path));

  const TIgnoreListLoad load = LoadIgnoreList(path, true);
  EXPECT_TRUE(load.list.Empty());
  // The name ending in .broken is taken by the earlier file, so the next free one is used. Once
  // the bytes have moved there the path is free, which is why the list becomes writable again.
  ASSERT_EQ(load.setAside, std::optional<std::string>(path + ".broken-2"));
  EXPECT_TRUE(load.writable);
  EXPECT_FALSE(test::pathExists(path));
  EXPECT_EQ(test::fileContents(path + ".broken-2"), "{\"format\":\"ombrell-ignored-groups\"");
  EXPECT_EQ(test::fileContents(path + ".broken"), "an earlier one");
}

TEST(IgnoreListFileTest, AListThatCannotBeReadIsNeitherSetAsideNorWrittenOver) {
  if (test::rerunWithoutRootRights()) return;  // root reads every file
  TempDir dir;
  const std::string path = dir.writeFile("ignored-groups.json", "{}");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  const TIgnoreListLoad load = LoadIgnoreList(path, true);
  // A file that cannot be opened may hold a good list, so it is treated differently from a broken
  // one: the error is reported, the file stays in place and saving is refused.
  EXPECT_EQ(load.error, EACCES);
  EXPECT_FALSE(load.writable);
  EXPECT_FALSE(load.setAside);
  EXPECT_TRUE(test::pathExists(path));
}

TEST(IgnoreListFileTest, AWriteThatFailsLeavesTheOldListAndNoTemporaryFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "a full file system of its own needs root";
  TempDir dir;
  const std::string folder = dir.makeDir("small");
  const test::ScopedTmpfs tmpfs(folder);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  const std::string path = folder + "/ignored-groups.json";
  TIgnoreList small;
  small.Add(groupOf({ignored("/a", identity(1)), ignored("/b", identity(2))}));
  int error = 0;
  ASSERT_TRUE(SaveIgnoreList(small, path, error));
  TIgnoreList large;
  const std::string longPath = "/" + std::string(1 << 20, 'x');
  // Each pass uses another path and inode, since Add would drop a group it already has and the
  // list would not grow past the limit.
  for (uint64_t i = 0; i < 6; ++i)  // some 6 MB: more than the 4 MB the file system holds
    large.Add(groupOf({ignored(longPath + std::to_string(i), identity(i)), ignored("/b", identity(2))}));
  EXPECT_FALSE(SaveIgnoreList(large, path, error));
  EXPECT_EQ(error, ENOSPC);
  const TIgnoreListLoad load = LoadIgnoreList(path, false);
  // The small list still reads back whole, so the failed save cannot have written into the old
  // file in place.
  EXPECT_EQ(load.list.Groups(), small.Groups());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
            1);
}

// Two windows that each read the list once: a change of the second is made on the list as the file
// holds it then, so the first one's addition stays, and a group is taken off by what it is.
TEST(IgnoreListFileTest, AChangeIsMadeOnTheListAsItsFileHoldsItNow) {
  TempDir dir;
  const std::string path = dir / "config/ombrell/ignored-groups.json";
  const TIgnoredGroup first = groupOf({ignored("/a", identity(1)), ignored("/b", identity(2))});
  const TIgnoredGroup second = groupOf({ignored("/c", identity(3)), ignored("/d", identity(4))});
  // Both loads happen before any change, so each window holds an empty list. Had the second update
  // started from its own copy, saving it would have erased the first group.
  const TIgnoreListLoad firstWindow = LoadIgnoreList(path, true);
  const TIgnoreListLoad secondWindow = LoadIgnoreList(path, true);
  ASSERT_TRUE(firstWindow.list.Empty() && secondWindow.list.Empty());
  // The update takes the lock, reads the file, runs the callback on that list and saves it. What
  // it returns includes the list as it was saved, so a window can take over changes made by
  // others.
  const TIgnoreListUpdate added = UpdateIgnoreList(path, [&](TIgnoreList& list) { list.Add(first); });
  ASSERT_TRUE(added.saved) << added.error;
  const TIgnoreListUpdate also = UpdateIgnoreList(path, [&](TIgnoreList& list) { list.Add(second); });
  ASSERT_TRUE(also.saved) << also.error;
  EXPECT_EQ(also.load.list.Groups(), (std::vector<TIgnoredGroup>{first, second}));
  EXPECT_EQ(LoadIgnoreList(path, false).list.Groups(), (std::vector<TIgnoredGroup>{first, second}));

  // The group is found by its value. A position remembered from an earlier load could point to
  // another group by now.
  const TIgnoreListUpdate removed =
      UpdateIgnoreList(path, [&](TIgnoreList& list) { EXPECT_TRUE(list.Remove(first)); });
  ASSERT_TRUE(removed.saved);
  EXPECT_EQ(LoadIgnoreList(path, false).list.Groups(), std::vector<TIgnoredGroup>{second});
  EXPECT_FALSE(test::pathExists(path + ".write")) << "the lock goes with the change";
}

TEST(IgnoreListFileTest, AChangeWaitsForTheProcessThatHoldsTheLock) {
  TempDir dir;
  const std::string path = dir / "ignored-groups.json";
  const TIgnoredGroup group = groupOf({ignored("/a", identity(1)), ignored("/b", identity(2))});
  {
    // The lock also keeps out an update from the same process, so no second process is needed
    // here. It is released at the end of this block, after which the same update goes through.
    const FileWriteLock held(path);
    ASSERT_TRUE(held.Locked());
    const TIgnoreListUpdate refused = UpdateIgnoreList(
        path, [&](TIgnoreList& list) { list.Add(group); }, 100);
    // A false locked tells a wait that ran out from a write that failed, where only saved would be
    // false.
    EXPECT_FALSE(refused.locked);
    EXPECT_FALSE(refused.saved);
    EXPECT_FALSE(test::pathExists(path)) << "nothing written past the lock";
  }
  EXPECT_TRUE(UpdateIgnoreList(
                  path, [&](TIgnoreList& list) { list.Add(group); }, 100)
                  .saved);
}

// Two processes adding groups at the same time: every one of them is kept.
TEST(IgnoreListFileTest, TwoProcessesChangingTheListAtOnceKeepEveryChange) {
  TempDir dir;
  const std::string path = dir / "ignored-groups.json";
  constexpr uint64_t kEach = 30;
  // The parent adds numbers 0 to 29 and the child 30 to 59. The ranges do not overlap, so Add
  // rejects none as a duplicate and exactly 60 groups must be there at the end. The file /h is in
  // each of them: sharing a file does not merge groups.
  const auto addAll = [&path](uint64_t from) {
    for (uint64_t k = from; k < from + kEach; ++k) {
      const TIgnoredGroup group =
          groupOf({ignored("/g/" + std::to_string(k), identity(k)), ignored("/h", identity(1000))});
      if (!UpdateIgnoreList(path, [&group](TIgnoreList& list) { list.Add(group); }).saved) return false;
    }
    return true;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves with _exit so that no destructors run in it; TempDir's would otherwise act on
  // the folder the parent is still using. Its exit status is the only way it reports a failed
  // update.
  if (child == 0) _exit(addAll(kEach) ? 0 : 1);
  // EXPECT and not ASSERT, because returning here would skip the waitpid and leave the child
  // running.
  EXPECT_TRUE(addAll(0));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(LoadIgnoreList(path, false).list.Count(), 2 * kEach);
}

// A search window stand-in that does nothing.
class QuietHost : public TSearchHost, public TProgressDisplay {
 public:
  void SetRunning(bool) override {}
  void SetBusyCursor(bool) override {}
  void Pump() override {}
  void SetMax(int64_t) override {}
  void SetPosition(int64_t) override {}
};

TEST(IgnoreListSearchTest, AnIgnoredGroupStaysOutUntilOneOfItsFilesChangesOrItGainsOne) {
  TempDir dir;
  const std::string a = dir.writeFile("a", "copy"), b = dir.writeFile("b", "copy");
  const std::string c = dir.writeFile("c", "other"), d = dir.writeFile("d", "other");
  TSearchRun run;
  QuietHost host;
  TResultRows rows;
  TSearchInputs inputs;
  inputs.Mode = smContentMatch;
  // The inputs are copied on each call, after the caller may have set Ignored, so a list assigned
  // between two searches applies to the next one. Each line returned is a path with its group
  // number, and rows is filled anew by each run.
  const auto search = [&](std::vector<std::string> targets) {
    TSearchInputs copy = inputs;
    copy.Targets = std::move(targets);
    run.Execute(copy, host, host, rows);
    std::vector<std::string> shown;
    for (std::size_t row = 0; row < rows.Count(); ++row)
      shown.push_back(std::string(rows.Caption(row)) + " " + rows.SubItem(row, 2));
    return shown;
  };
  ASSERT_EQ(search({a, b, c, d}), (std::vector<std::string>{a + " 1", b + " 1", c + " 2", d + " 2"}));
  auto list = std::make_shared<TIgnoreList>();
  // The groups are taken from the rows of the search just made, so this must come before the next
  // search replaces them. Row 0 is enough to record both a and b.
  for (TIgnoredGroup& group : GroupsOfRows(rows, *GroupRows(rows), {0}, 1))
    list->Add(std::move(group));
  inputs.Ignored = list;
  EXPECT_EQ(search({a, b, c, d}), (std::vector<std::string>{c + " 1", d + " 1"})) << "numbered without a gap";
  EXPECT_EQ(run.LeftOut.ignoredGroups, 1u);
  EXPECT_EQ(search({a, b}), std::vector<std::string>{});

  const std::string e = dir.writeFile("e", "copy");
  EXPECT_EQ(search({a, b, e}), (std::vector<std::string>{a + " 1", b + " 1", e + " 1"})) << "a file more";
  // The count belongs to the last run alone and is back at 0 once nothing was left out.
  EXPECT_EQ(run.LeftOut.ignoredGroups, 0u);
  // Showing the larger group did not touch the list: with e out of the targets, a and b are
  // covered again.
  ASSERT_EQ(search({a, b}), std::vector<std::string>{});
  // Only the modification time is set, and the access time is left alone. The bytes of b stay the
  // same, so the group comes back because of the times recorded and not because of its content.
  const timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, b.c_str(), times, 0), 0);
  EXPECT_EQ(search({a, b}), (std::vector<std::string>{a + " 1", b + " 1"})) << "a file changed";
}

// A disk that comes back on another device number (a USB disk plugged in again, an image mounted
// again) holds the same files: its groups stay out. One recorded by an earlier version, which kept
// only the device number, stays out while the disk keeps that number.
TEST(IgnoreListSearchTest, AGroupOnADiskMountedAgainOnAnotherDeviceStaysOut) {
  TempDir dir;
  const std::string at = dir.makeDir("disk");
  // Declared after dir, so it is destroyed first, while the folder with its image and mount point
  // still exists.
  test::LoopMountedExt4 disk(dir / "disk.img", at);
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
  const std::string a = dir.writeFile("disk/a", "copy"), b = dir.writeFile("disk/b", "copy");
  TSearchRun run;
  QuietHost host;
  TResultRows rows;
  TSearchInputs inputs;
  inputs.Mode = smContentMatch;
  const auto search = [&] {
    TSearchInputs copy = inputs;
    copy.Targets = {a, b};
    run.Execute(copy, host, host, rows);
    return rows.Count();
  };
  ASSERT_EQ(search(), 2u);
  const uint32_t device = rows.Identity(0).device;
  TIgnoreList recorded;
  for (TIgnoredGroup& group : GroupsOfRows(rows, *GroupRows(rows), {0}, 1))
    recorded.Add(std::move(group));
  TIgnoreList byDevice;  // as an earlier version recorded it
  TIgnoredGroup old = recorded.Groups().front();
  // Replaces the key that came from the search with one made from the device number alone. The
  // identities stay equal, so the two lists differ only in how they name the file system.
  for (TIgnoredFile& file : old.files)
    file.fileSystem = DeviceFileSystemKey(file.identity.device);
  byDevice.Add(old);
  TIgnoreList written;  // as the file keeps it
  // The recorded groups go through the JSON text, so the search after the remount also shows that
  // the file system key survives being saved.
  ASSERT_EQ(ReadIgnoreListJson(IgnoreListJson(recorded), written), TIgnoreListRead::Read);

  inputs.Ignored = std::make_shared<TIgnoreList>(byDevice);
  EXPECT_EQ(search(), 0u) << "the device it had";
  ASSERT_EQ(disk.Unmount(), "");
  ASSERT_EQ(disk.MountAgain(true), "");
  // Without a new device number the searches below would prove nothing: the old key would still
  // match, and the last one would find no rows.
  ASSERT_NE(CurrentIdentity(a)->device, device) << "mounted again on another device";
  inputs.Ignored = std::make_shared<TIgnoreList>(written);
  EXPECT_EQ(search(), 0u);
  EXPECT_EQ(run.LeftOut.ignoredGroups, 1u);
  inputs.Ignored = std::make_shared<TIgnoreList>(byDevice);
  // The files are unchanged, but the key made from the old number matches no disk now, so both
  // rows are shown again.
  EXPECT_EQ(search(), 2u) << "a device number alone tells nothing once it changed";
}

}  // namespace
}  // namespace ombrell
