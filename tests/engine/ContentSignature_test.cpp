#include "engine/ContentSignature.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "engine/FileOpenError.h"
#include "platform/core/SystemError.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell {
namespace {

using test::TempDir;

std::string bytes(std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i)
    s.push_back(static_cast<char>(i * 7 + 1));
  return s;
}

TEST(ReadFileHexTest, SpellsTheFirstNPlusOneBytesInUpperCase) {
  TempDir dir;
  EXPECT_EQ(ReadFileHex(dir.writeFile("x", std::string("\x0a\xff\x00z", 4)), 64), "0AFF007A");
  const std::string hundred = dir.writeFile("hundred", bytes(100));
  EXPECT_EQ(ReadFileHex(hundred, 64).size(), 130u);
  EXPECT_EQ(ReadFileHex(hundred, 64).substr(0, 6), "01080F");
  EXPECT_EQ(ReadFileHex(dir.writeFile("ten", bytes(10)), 64).size(), 20u);
  EXPECT_EQ(ReadFileHex(dir.writeFile("empty"), 64), "");
  EXPECT_EQ(ReadFileHex(hundred, -1), "");
  EXPECT_EQ(ReadFileHex(hundred, 0), "01");
}

TEST(ReadFileHexTest, LargestBlockSizeCoversOneByteMore) {
  TempDir dir;
  const std::string big = dir.writeFile("big", bytes(70000));
  EXPECT_EQ(ReadFileHex(big, 65536).size(), 2u * 65537);
}

TEST(ReadFileDigestTest, DigestsExactlyTheBytesTheHexTextSpells) {
  TempDir dir;
  const std::string content = bytes(70000);
  const std::string path = dir.writeFile("f", content);
  for (int32_t n : {-1, 0, 63, 1024, 65535, 65536, 69999, 100000}) {
    const std::size_t count = n < 0 ? 0 : std::min<std::size_t>(content.size(), std::size_t(n) + 1);
    const TContentDigest digest = ReadFileDigest(path, n);
    EXPECT_EQ(digest, DigestOf(content.data(), count)) << n;
    EXPECT_EQ(digest.count, count) << n;
  }
  // Files that agree only in their first N + 1 bytes share the digest; one byte later differs.
  std::string other = content;
  other[1025] ^= 1;
  const std::string otherPath = dir.writeFile("g", other);
  EXPECT_EQ(ReadFileDigest(path, 1024), ReadFileDigest(otherPath, 1024));
  EXPECT_NE(ReadFileDigest(path, 1025), ReadFileDigest(otherPath, 1025));
  // The count keeps a prefix from matching the longer file.
  EXPECT_NE(ReadFileDigest(dir.writeFile("short", content.substr(0, 10)), 64), ReadFileDigest(path, 64));
}

// The message names the file, and gives the system's reason on a line of its own where it has one.
void expectRefused(const std::string& path, int reason) {
  try {
    ReadFileDigest(path, 1024);
    ADD_FAILURE() << path << " was read";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Path(), path);
    EXPECT_EQ(error.Error(), reason) << path;
    const std::string because = reason == 0 ? "" : "\n" + SystemErrorText(reason);
    EXPECT_EQ(std::string(error.what()), "ファイル " + path + " は開けません" + because);
  }
  EXPECT_THROW(ReadFileHex(path, 1024), EFOpenError) << path;
}

TEST(ReadFileDigestTest, RefusesWhatIsNotARegularReadableFile) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  expectRefused(dir / "missing", ENOENT);
  expectRefused(dir.path(), EISDIR);
  expectRefused(fifo, 0);  // it opens, but is no file: the system has no reason to give
}

TEST(ReadFileDigestTest, RefusesAFileWithoutReadPermission) {
  if (test::rerunWithoutRootRights()) return;  // root reads every file
  TempDir dir;
  const std::string path = dir.writeFile("secret", "abc");
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
  expectRefused(path, EACCES);
}

}  // namespace
}  // namespace ombrell
