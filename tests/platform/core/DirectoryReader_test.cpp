/*
 * Runs the folder reader over real temporary folders. Open or OpenAt starts a listing, Next hands
 * out a name and a kind hint until it returns false, and Stat looks up a name in the open folder.
 * Release passes the folder's descriptor to the caller, after which the same reader can open
 * subfolders relative to it.
 */
#include "platform/core/DirectoryReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Uses up the rest of the listing. Names are copied into the map as they arrive, so the pointer
// from Next is not needed after the following call. A repeated name would collapse into one entry,
// so sizes count distinct names.
std::map<std::string, EntryHint> Listing(DirectoryReader& reader) {
  std::map<std::string, EntryHint> names;
  const char* name = nullptr;
  EntryHint hint = EntryHint::Skip;
  while (reader.Next(name, hint))
    names[name] = hint;
  return names;
}

TEST(DirectoryReader, ListsEveryEntryButDotAndDotDotWithItsKind) {
  TempDir dir;
  dir.writeFile("file.txt", "abc");
  dir.makeDir("sub");
  fs::create_symlink("file.txt", dir / "link");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  DirectoryReader reader;
  ASSERT_TRUE(reader.Open(dir.path()));
  const auto names = Listing(reader);
  ASSERT_EQ(names.size(), 4u);
  // ext4 and tmpfs give the kind in the listing; other file systems may leave it to a lookup.
  for (const auto& [name, hint] : names) {
    if (hint == EntryHint::Unknown) continue;
    // Neither the link nor the pipe is a plain file or folder, so both are expected as Skip; Stat
    // below tells them apart.
    const EntryHint expected = name == "file.txt" ? EntryHint::Regular
                               : name == "sub"    ? EntryHint::Directory
                                                  : EntryHint::Skip;
    EXPECT_EQ(hint, expected) << name;
  }
  DirectoryEntry entry;
  ASSERT_TRUE(reader.Stat("file.txt", entry));
  EXPECT_EQ(entry.kind, EntryKind::Regular);
  EXPECT_EQ(entry.size, 3);
  EXPECT_TRUE(entry.lastWriteTime.present);
  ASSERT_TRUE(reader.Stat("link", entry));
  EXPECT_EQ(entry.kind, EntryKind::SymbolicLink);
  ASSERT_TRUE(reader.Stat("pipe", entry));
  EXPECT_EQ(entry.kind, EntryKind::Other);
  EXPECT_FALSE(reader.Stat("gone", entry));
}

TEST(DirectoryReader, ReadsFoldersLargerThanOneListingBuffer) {
  TempDir dir;
  const std::string longTail(200, 'x');
  // Each name is 201 to 203 bytes long, over 100,000 bytes in all, so the listing has to be
  // fetched in several pieces.
  for (int i = 0; i < 500; ++i)
    dir.writeFile(std::to_string(i) + longTail);
  DirectoryReader reader;
  ASSERT_TRUE(reader.Open(dir.path()));
  EXPECT_EQ(Listing(reader).size(), 500u);
}

TEST(DirectoryReader, LinksToFoldersAreOpenedOnlyWhenAskedFor) {
  TempDir dir;
  dir.writeFile("real/inside.txt");
  fs::create_symlink(dir / "real", dir / "alias");
  DirectoryReader reader;
  EXPECT_TRUE(reader.Open(dir / "alias", true));
  EXPECT_FALSE(reader.Open(dir / "alias", false));
  ASSERT_TRUE(reader.Open(dir.path()));
  // The descriptor now belongs to "parent", which must stay alive for the OpenAt calls. The
  // refused "alias" must leave the reader fit to open "real".
  DirectoryDescriptor parent = reader.Release();
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_FALSE(reader.OpenAt(parent, "alias"));
  ASSERT_TRUE(reader.OpenAt(parent, "real"));
  EXPECT_EQ(Listing(reader).count("inside.txt"), 1u);
}

TEST(DirectoryReader, MissingOrNonFolderPathsDoNotOpen) {
  TempDir dir;
  dir.writeFile("file.txt");
  DirectoryReader reader;
  EXPECT_FALSE(reader.Open(dir / "missing"));
  EXPECT_FALSE(reader.Open(dir / "file.txt"));
  EXPECT_FALSE(reader.Open(""));
  const char* name = nullptr;
  // No starting value is given, so the hint may be read only after Next has returned true, which
  // must not happen on a reader that failed to open.
  EntryHint hint;
  EXPECT_FALSE(reader.Next(name, hint));
}

TEST(DirectoryReader, UnreadableFolderDoesNotOpen) {
  if (test::rerunWithoutRootRights()) return;  // root reads folders without read permission
  TempDir dir;
  dir.makeDir("locked");
  fs::permissions(dir / "locked", fs::perms::none);
  DirectoryReader reader;
  EXPECT_FALSE(reader.Open(dir / "locked"));
}

}  // namespace
}  // namespace ombrell
