// Replacing a file by a symbolic link to a file with the same bytes, on real files: the path ends
// up a link that leads to the kept file only when both are still as recorded and alike byte for
// byte; every refusal leaves the replaced file and its folder as they were.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fileop/core/SymLinkReplacement.h"
#include "tests/support/SameContentFiles.h"
#include "tests/support/SameContentPrinting.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"

namespace ombrell::fileop {
namespace {

namespace fs = std::filesystem;
using test::patterned;
using test::recorded;

// Does not follow a link, so it can tell a link from a regular file. A failing call is reported
// without ending the test, and the caller gets a zeroed struct.
struct stat lstatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Follows links, unlike lstatOf. When statOf(replaced) and lstatOf(kept) give the same inode
// number, the link at the replaced path leads to the kept file.
struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// Gives the text stored in the link, unresolved. On a path that is no link the error is swallowed
// and the result is empty, so the caller's comparison fails and nothing is thrown.
std::string linkText(const std::string& path) {
  std::error_code error;
  return fs::read_symlink(path, error).string();
}

// The fresh names a replacement may have left in a folder.
std::vector<std::string> leftovers(const std::string& folder) {
  // Subfolders are not searched. With position 0, rfind can match only at the start, so it tests
  // whether the name begins with the prefix.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(".ombrell-", 0) == 0) names.push_back(entry.path().string());
  return names;
}

TEST(SymLinkReplacement, ThePathBecomesALinkThatLeadsToTheKeptFile) {
  struct Case {
    SymLinkForm form;
    const char* text;  // what the link holds; empty: the kept file's absolute path
  };
  // From other/ the kept file is one step up and down into keep/, hence ../keep/a.bin. The
  // absolute text contains the temporary folder's name, known only at run time, so the table
  // cannot spell it out.
  for (const Case c : {Case{SymLinkForm::Relative, "../keep/a.bin"}, Case{SymLinkForm::Absolute, ""}}) {
    SCOPED_TRACE(c.text);
    test::TempDir dir;
    // Over a megabyte, so that the comparison reads in more than one piece.
    const std::string bytes = patterned(3 * 1024 * 1024 + 17);
    const std::string kept = dir.writeFile("keep/a.bin", bytes);
    const std::string replaced = dir.writeFile("other/b.bin", bytes);
    // The baseline for the last checks. Adding a hard link to an inode, writing to it or changing
    // its mode updates its change time, so an unchanged time is the sign that the kept file was
    // left alone.
    const struct stat keptBefore = lstatOf(kept);

    const SameContentResult result = ReplaceWithSymLink(recorded(kept), recorded(replaced), c.form);

    EXPECT_EQ(result.outcome, SameContentOutcome::Done);
    EXPECT_EQ(result.bytes, static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(S_ISLNK(lstatOf(replaced).st_mode));
    EXPECT_EQ(linkText(replaced), *c.text ? std::string(c.text) : kept);
    EXPECT_EQ(statOf(replaced).st_ino, keptBefore.st_ino);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, over three megabytes
    // each, on a failure.
    EXPECT_TRUE(test::fileContents(replaced) == bytes);
    // The kept file is not touched: no new name, the same change time.
    const struct stat keptAfter = lstatOf(kept);
    EXPECT_EQ(keptAfter.st_nlink, 1u);
    EXPECT_EQ(keptAfter.st_ctim.tv_sec, keptBefore.st_ctim.tv_sec);
    EXPECT_EQ(keptAfter.st_ctim.tv_nsec, keptBefore.st_ctim.tv_nsec);
    EXPECT_TRUE(leftovers(dir / "other").empty());
  }
}

TEST(SymLinkReplacement, ARelativeLinkIsMadeBetweenTheFoldersAsTheyLieOnDisk) {
  test::TempDir dir;
  const std::string kept = dir.writeFile("deep/keep/a.bin", "same bytes");
  dir.writeFile("real/sub/b.bin", "same bytes");
  // The replaced file is reached through a linked folder: from where the link lies, "../keep"
  // would lead nowhere.
  fs::create_directory_symlink(dir / "real/sub", dir / "deep/via");
  const std::string replaced = dir / "deep/via/b.bin";

  const SameContentResult result =
      ReplaceWithSymLink(recorded(kept), recorded(replaced), SymLinkForm::Relative);

  EXPECT_EQ(result.outcome, SameContentOutcome::Done);
  // Two steps up from real/sub reach the temporary folder, and deep/keep/a.bin leads down from
  // there. Worked out from deep/via as given, the text would be ../keep/a.bin, which from real/sub
  // means real/keep/a.bin.
  EXPECT_EQ(linkText(dir / "real/sub/b.bin"), "../../deep/keep/a.bin");
  EXPECT_EQ(statOf(replaced).st_ino, lstatOf(kept).st_ino);
}

TEST(SymLinkReplacement, AnotherFileSystemIsAllowed) {
  if (!test::runningAsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  test::TempDir dir;
  const std::string mountPoint = dir.makeDir("mounted");
  const test::ScopedTmpfs mount(mountPoint);
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.refusal();
  const std::string bytes = patterned(70000);
  const std::string kept = dir.writeFile("a.bin", bytes);
  // Written after the mount is in place. Put there earlier, it would lie on the kept file's own
  // file system, hidden beneath the mount.
  const std::string replaced = dir.writeFile("mounted/b.bin", bytes);

  for (const SymLinkForm form : {SymLinkForm::Relative, SymLinkForm::Absolute}) {
    test::writeToDisk(replaced, bytes);
    const SameContentResult result = ReplaceWithSymLink(recorded(kept), recorded(replaced), form);
    EXPECT_EQ(result.outcome, SameContentOutcome::Done);
    EXPECT_EQ(statOf(replaced).st_ino, lstatOf(kept).st_ino);
    // Removes the link, not the file it leads to. The next round writes to this path again, and
    // with the link still there that write could go through it into the kept file, hence ASSERT.
    ASSERT_TRUE(fs::remove(replaced));
  }
}

TEST(SymLinkReplacement, RefusesFilesThatAreNotAsRecordedOrDiffer) {
  const std::string bytes = patterned(1536 * 1024);
  std::string differentLate = bytes;
  // Flipping one bit keeps the size at 1,572,864 bytes, so only a comparison that reads as far as
  // byte 1,228,800 finds the difference.
  differentLate[1200 * 1024] ^= 1;  // in the second piece read
  struct Case {
    const char* name;
    std::string replacedBytes;
    // Changes the files after they were recorded.
    std::function<void(const std::string& kept, const std::string& replaced)> change;
    SameContentOutcome expected;
  };
  const auto none = [](const std::string&, const std::string&) {};
  const auto append = [](const std::string& path) { std::ofstream(path, std::ios::app) << "x"; };
  // BytesDiffer is for files still as recorded but not alike, unequal sizes included. Changed is
  // for a file that no longer matches its record, even where the bytes still agree, as in the last
  // case.
  const std::vector<Case> cases = {
      {"bytes differ late", differentLate, none, SameContentOutcome::BytesDiffer},
      {"sizes differ", bytes + "x", none, SameContentOutcome::BytesDiffer},
      {"replaced file grew", bytes, [&](auto&, auto& replaced) { append(replaced); },
       SameContentOutcome::Changed},
      {"kept file grew", bytes, [&](auto& kept, auto&) { append(kept); }, SameContentOutcome::Changed},
      {"kept file gone", bytes, [](auto& kept, auto&) { fs::remove(kept); }, SameContentOutcome::Changed},
      {"kept path now another file with the same bytes", bytes,
       [&bytes](auto& kept, auto&) {
         // Renaming a new file over the old one gives the kept path another inode with the same
         // size and bytes; writing in place would keep the inode. The stream is a temporary,
         // closed at the end of this statement and so before the rename.
         std::ofstream(kept + ".new", std::ios::binary) << bytes;
         fs::rename(kept + ".new", kept);
       },
       SameContentOutcome::Changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string kept = dir.writeFile("a.bin", bytes);
    const std::string replaced = dir.writeFile("b.bin", c.replacedBytes);
    const RecordedFile keptRecord = recorded(kept);
    const RecordedFile replacedRecord = recorded(replaced);
    c.change(kept, replaced);
    // Read after the change, because a refusal has to leave the file as the change left it. Where
    // the replaced file grew, replacedNow includes the added byte while replacedRecord describes
    // the shorter file.
    const ino_t replacedInode = lstatOf(replaced).st_ino;
    const std::string replacedNow = test::fileContents(replaced);

    const SameContentResult result = ReplaceWithSymLink(keptRecord, replacedRecord, SymLinkForm::Relative);

    EXPECT_EQ(result.outcome, c.expected);
    EXPECT_EQ(result.bytes, 0);
    EXPECT_TRUE(S_ISREG(lstatOf(replaced).st_mode));
    EXPECT_EQ(lstatOf(replaced).st_ino, replacedInode);
    EXPECT_TRUE(test::fileContents(replaced) == replacedNow);
    EXPECT_TRUE(leftovers(dir.path()).empty());
  }
}

TEST(SymLinkReplacement, AChangeBetweenTheLastCheckAndTheActIsRefused) {
  const std::string bytes = patterned(64 * 1024);
  struct Case {
    const char* name;
    std::function<void(const std::string& kept, const std::string& replaced)> change;
    SameContentOutcome expected;
  };
  // The first case is the control: with a hook that does nothing the replacement succeeds, so the
  // refusals come from the changes and not from the hook being there.
  const std::vector<Case> cases = {
      {"nothing changes", [](auto&, auto&) {}, SameContentOutcome::Done},
      {"replaced file grows", [](auto&, auto& replaced) { std::ofstream(replaced, std::ios::app) << "late"; },
       SameContentOutcome::Changed},
      {"replaced file removed", [](auto&, auto& replaced) { fs::remove(replaced); },
       SameContentOutcome::Changed},
      // The link is made to the kept path: it must still name the file compared.
      {"another file with the same bytes takes the kept path",
       [&bytes](auto& kept, auto&) {
         std::ofstream(kept + ".new", std::ios::binary) << bytes;
         fs::rename(kept + ".new", kept);
       },
       SameContentOutcome::Changed},
      {"the kept file goes", [](auto& kept, auto&) { fs::remove(kept); }, SameContentOutcome::Changed},
      {"the kept file grows", [](auto& kept, auto&) { std::ofstream(kept, std::ios::app) << "late"; },
       SameContentOutcome::Changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string kept = dir.writeFile("keep/a.bin", bytes);
    const std::string replaced = dir.writeFile("b.bin", bytes);
    // Runs c.change from within ReplaceWithSymLink. The records are made as arguments of that
    // call, before it starts, so they describe the files before the change.
    const ScopedBeforeActHook hook([&](const std::string& path) {
      EXPECT_EQ(path, replaced);
      c.change(kept, replaced);
    });

    const SameContentResult result =
        ReplaceWithSymLink(recorded(kept), recorded(replaced), SymLinkForm::Absolute);

    EXPECT_EQ(result.outcome, c.expected);
    EXPECT_TRUE(leftovers(dir.path()).empty());
    // Where the change removed the replaced file, the path may be empty. Whatever is found there
    // after a refusal must be a regular file, not a link.
    if (c.expected == SameContentOutcome::Done) {
      EXPECT_EQ(statOf(replaced).st_ino, lstatOf(kept).st_ino);
    } else if (test::pathExists(replaced)) {
      EXPECT_TRUE(S_ISREG(lstatOf(replaced).st_mode));
    }
  }
}

TEST(SymLinkReplacement, ALinkedFolderOnTheWayTurnedElsewhereIsRefused) {
  test::TempDir dir;
  const std::string kept = dir.writeFile("deep/keep/a.bin", "same bytes");
  const std::string first = dir.writeFile("real/sub/b.bin", "same bytes");
  // The same file under another folder, so that the replaced path still names it as recorded
  // once the linked folder leads there.
  dir.makeDir("other/x/y");
  fs::create_hard_link(first, dir / "other/x/y/b.bin");
  fs::create_directory_symlink(dir / "real/sub", dir / "deep/via");
  const std::string replaced = dir / "deep/via/b.bin";
  // Recorded only once the second name exists, because adding a hard link changes the inode's link
  // count and change time. An earlier record could be refused for that alone, and the turned
  // folder would not be what is tested.
  const RecordedFile replacedRecord = recorded(replaced);
  const ScopedBeforeActHook hook([&](const std::string&) {
    fs::remove(dir / "deep/via");
    fs::create_directory_symlink(dir / "other/x/y", dir / "deep/via");
  });

  const SameContentResult result = ReplaceWithSymLink(recorded(kept), replacedRecord, SymLinkForm::Relative);

  // Made from real/sub, the link would lead nowhere from other/x/y.
  EXPECT_EQ(result.outcome, SameContentOutcome::Changed);
  EXPECT_TRUE(S_ISREG(lstatOf(dir / "other/x/y/b.bin").st_mode));
  EXPECT_TRUE(leftovers(dir / "other/x/y").empty());
}

TEST(SymLinkReplacement, ASecondPathToTheKeptFileIsNeverReplaced) {
  test::TempDir dir;
  const std::string kept = dir.writeFile("real/a.bin", "the only copy");
  fs::create_directory_symlink(dir / "real", dir / "linked");
  const std::string samePath = dir / "linked/a.bin";
  const std::string hardLink = dir / "real/a-too.bin";
  // All three paths now give the same inode, so the inode alone cannot decide. real/a.bin and
  // linked/a.bin are one folder entry, and replacing it would leave a link that leads to itself;
  // real/a-too.bin is a separate entry.
  fs::create_hard_link(kept, hardLink);

  const SameContentResult sameEntry =
      ReplaceWithSymLink(recorded(kept), recorded(samePath), SymLinkForm::Relative);
  EXPECT_EQ(sameEntry.outcome, SameContentOutcome::SameFile);
  EXPECT_TRUE(S_ISREG(lstatOf(kept).st_mode));
  EXPECT_EQ(test::fileContents(kept), "the only copy");

  // Another name of the same inode is a name of its own: it may become a link.
  const SameContentResult otherName =
      ReplaceWithSymLink(recorded(kept), recorded(hardLink), SymLinkForm::Relative);
  EXPECT_EQ(otherName.outcome, SameContentOutcome::Done);
  EXPECT_EQ(linkText(hardLink), "a.bin");
  EXPECT_EQ(test::fileContents(kept), "the only copy");
}

TEST(SymLinkReplacement, AFileSeenThroughAMirrorIsNeverReplacedByALinkToItself) {
  test::TempDir dir;
  const std::string kept = dir.writeFile("real/a.bin", "the only copy");
  // The mirror shows the same folder through a mount, so resolving symbolic links does not reveal
  // that both paths are one entry. A link put at mirror/a.bin would land in real/ too and hold the
  // path of its own place.
  const test::BindfsMirror mirror(dir / "real", dir.makeDir("mirror"));
  if (!mirror.mounted()) GTEST_SKIP() << mirror.refusal();

  const SameContentResult result =
      ReplaceWithSymLink(recorded(kept), recorded(dir / "mirror/a.bin"), SymLinkForm::Absolute);

  EXPECT_EQ(result.outcome, SameContentOutcome::SameFile);
  EXPECT_TRUE(S_ISREG(lstatOf(kept).st_mode));
  EXPECT_EQ(test::fileContents(kept), "the only copy");
}

}  // namespace
}  // namespace ombrell::fileop
