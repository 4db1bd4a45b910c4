// The owner, permissions and extended attributes of files, as a hard link would share them.
#include "platform/core/FileMetadata.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

namespace fs = std::filesystem;

// An access control list that gives user `uid` read rights of its own, in the form the kernel
// keeps it in the attribute system.posix_acl_access.
std::string aclGivingUser(uint32_t uid) {
  // Two 16-bit fields and one of 32 bits fill 8 bytes without padding, so the array can be copied
  // out as raw bytes.
  struct Entry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
  };
  constexpr uint32_t kVersion = 2;
  constexpr uint32_t kNoId = 0xffffffff;
  // Only the second entry carries the uid; the others hold kNoId because they name no particular
  // user or group.
  const Entry entries[] = {
      {0x01, 6, kNoId}, {0x02, 4, uid}, {0x04, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 0, kNoId}};
  // The version comes first and the entries follow directly: 4 bytes and 5 times 8 make a value of
  // 44 bytes.
  std::string bytes(reinterpret_cast<const char*>(&kVersion), sizeof kVersion);
  bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return bytes;
}

bool setAttribute(const std::string& path, const char* name, const std::string& value) {
  // Flags of 0 create the attribute or replace one that is there. The length is passed along, so a
  // value may contain zero bytes, as the access control list does.
  return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

TEST(FileMetadata, TellsFilesApartByOwnerPermissionsAndExtendedAttributes) {
  struct Case {
    const char* name;
    std::function<bool(const std::string& path)> change;  // false: only root can make it
    // Whether the metadata of the changed file must then compare unequal to that of the untouched
    // one.
    bool differs;
  };
  const std::vector<Case> cases = {
      {"nothing", [](const std::string&) { return true; }, false},
      {"other bytes and times alone",
       [](const std::string& path) { return ::truncate(path.c_str(), 1) == 0; }, false},
      {"permissions", [](const std::string& path) { return ::chmod(path.c_str(), 0600) == 0; }, true},
      {"owner",
       [](const std::string& path) { return test::runningAsRoot() && ::chown(path.c_str(), 4242, -1) == 0; },
       true},
      {"group",
       [](const std::string& path) { return test::runningAsRoot() && ::chown(path.c_str(), -1, 4243) == 0; },
       true},
      {"a desktop comment",
       [](const std::string& path) { return setAttribute(path, "user.comment", "原本"); }, true},
      {"an access control list",
       [](const std::string& path) {
         return setAttribute(path, "system.posix_acl_access", aclGivingUser(4244));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string a = dir.writeFile("a", "same bytes");
    // Both files get the same bytes and, just below, the same mode whatever the umask is, which
    // leaves the change made to b as the only intended difference.
    const std::string b = dir.writeFile("b", "same bytes");
    ::chmod(a.c_str(), 0644);
    ::chmod(b.c_str(), 0644);
    // Without root a change that is refused skips the case, as the owner and group cases do at
    // once. For root every change is expected to work, so a refusal is a failure.
    if (!c.change(b)) {
      if (test::runningAsRoot()) ADD_FAILURE() << "cannot make the change";
      continue;
    }
    const std::optional<FileMetadata> first = MetadataOf(a);
    const std::optional<FileMetadata> second = MetadataOf(b);
    // Both must hold a value before they are dereferenced below; comparing two empty results would
    // say nothing about the files.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first != *second, c.differs);
  }
}

TEST(FileMetadata, AnAttributeIsReadWholeAndTheOrderOfSettingDoesNotCount) {
  test::TempDir dir;
  const std::string a = dir.writeFile("a");
  const std::string b = dir.writeFile("b");
  // Long enough to show a read that stops at a small buffer. Comparing a with b would not reveal
  // that, since both would be cut alike, so the value is also compared with the original below.
  const std::string big(3000, 'r');
  ASSERT_TRUE(setAttribute(a, "user.rating", "5") && setAttribute(a, "user.xdg.tags", big));
  // The same two attributes as on a, set in the opposite order.
  ASSERT_TRUE(setAttribute(b, "user.xdg.tags", big) && setAttribute(b, "user.rating", "5"));
  const std::optional<FileMetadata> first = MetadataOf(a);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, MetadataOf(b));
  ASSERT_EQ(first->attributes.size(), 2u);
  // The list is in order of name, so user.rating is at index 0 and user.xdg.tags at index 1.
  EXPECT_EQ(first->attributes[1], (std::pair<std::string, std::string>{"user.xdg.tags", big}));
}

TEST(FileMetadata, OnlyARegularFileHasThem) {
  test::TempDir dir;
  const std::string file = dir.writeFile("a");
  // The link points to a regular file that does have metadata, so an empty result for it shows
  // that links are not followed.
  fs::create_symlink(file, dir / "link");
  EXPECT_TRUE(MetadataOf(file));
  EXPECT_FALSE(MetadataOf(dir / "link"));
  EXPECT_FALSE(MetadataOf(dir.path()));
  EXPECT_FALSE(MetadataOf(dir / "missing"));
}

}  // namespace
}  // namespace ombrell
