// The keys that tell a file system again in a later run.
#include "platform/core/FileSystemKey.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::TempDir;

TEST(FileSystemKey, ARecordedKeyStandsForItsFileSystemAndADeviceKeyForItsDevice) {
  struct Case {
    const char* recorded;
    uint32_t device;
    const char* now;
    bool same;
  };
  const Case cases[] = {
      {"f53ef0000aa", 7, "f53ef0000aa", true},
      {"f53ef0000aa", 7, "f53ef0000ab", false},  // another file system on the device it had
      {"f53ef0000aa", 7, "d7", false},           // one with no key of its own
      {"d7", 7, "f53ef0000aa", true},            // recorded by its device alone
      {"d7", 8, "f53ef0000aa", false},
      {"d7", 7, "d7", true},
      {"d7", 8, "d8", false},
      {"", 7, "d7", false},  // a list that told none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.recorded) + " on " + std::to_string(c.device) + " now " + c.now);
    EXPECT_EQ(SameFileSystem(c.recorded, c.device, c.now), c.same);
  }
}

TEST(FileSystemKey, OnlyKeysOfEitherKindAreKeys) {
  for (const char* key : {"d0", "d7", "d4294967295", "f00", "f53ef0000aa"})
    EXPECT_TRUE(IsFileSystemKey(key)) << key;
  for (const char* text : {"", "d", "f", "7", "d-1", "d07", "d4294967296", "d7x", "f0", "fAB", "fxy", "x12"})
    EXPECT_FALSE(IsFileSystemKey(text)) << text;
  EXPECT_EQ(DeviceFileSystemKey(2049), "d2049");
}

TEST(FileSystemKey, AFileSystemWithAnIdentityHasItsOwnKeyAndOneWithoutItsDevices) {
  TempDir dir;
  const std::string file = dir.writeFile("orig/a", "a");
  const std::optional<FileIdentity> identity = CurrentIdentity(file);
  ASSERT_TRUE(identity);
  EXPECT_EQ(FileSystemKeyAt(dir / "orig/missing", identity->device), DeviceFileSystemKey(identity->device));
  EXPECT_EQ(FileSystemKeyAt("/proc/self/status", CurrentIdentity("/proc/self/status")->device).front(), 'd');

  const std::string small = dir.makeDir("small");
  const test::ScopedTmpfs tmpfs(small);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  const std::string inside = dir.writeFile("small/b", "b");
  const uint32_t device = CurrentIdentity(inside)->device;
  const std::string key = FileSystemKeyAt(inside, device);
  if (key.front() == 'd') GTEST_SKIP() << "this kernel gives tmpfs no identity";
  EXPECT_TRUE(IsFileSystemKey(key));
  EXPECT_EQ(FileSystemKeyAt(small, device), key);

  // Each device is looked up once; an entry found on another device than said tells nothing.
  FileSystemKeys keys;
  EXPECT_EQ(keys.At(file, device), DeviceFileSystemKey(device)) << "not on that device";
  EXPECT_EQ(keys.At(inside, device), key);
  EXPECT_EQ(keys.At(dir / "small/gone", device), key);
}

}  // namespace
}  // namespace ombrell
