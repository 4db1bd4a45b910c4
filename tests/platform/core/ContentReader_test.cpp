#include "platform/core/ContentReader.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::TempDir;

std::string readAll(ContentReader& reader, std::size_t want) {
  std::string bytes(want, '\0');
  bytes.resize(reader.Read(bytes.data(), want));
  return bytes;
}

// The size a look-up gave may be out of date by the time the file is read: the reader must then
// still give the bytes that are there, not stop at the old end.
TEST(ContentReaderTest, KnownSizeNeverCutsOrPadsWhatIsThere) {
  TempDir dir;
  const std::string content = "0123456789";
  const std::string path = dir.writeFile("f", content);
  for (int64_t known : {0, 4, 10, 20}) {
    ContentReader reader;
    ASSERT_TRUE(reader.OpenKnown(path, known)) << known;
    EXPECT_EQ(readAll(reader, 64), content) << known;
    EXPECT_EQ(readAll(reader, 64), "") << known;
  }
}

TEST(ContentReaderTest, ReadsInPiecesAndFromAnOffset) {
  TempDir dir;
  const std::string path = dir.writeFile("f", "abcdefgh");
  ContentReader reader;
  ASSERT_TRUE(reader.OpenKnown(path, 8));
  reader.AdviseSequential();
  EXPECT_EQ(readAll(reader, 3), "abc");
  EXPECT_EQ(readAll(reader, 3), "def");
  EXPECT_EQ(readAll(reader, 3), "gh");
  reader.SkipTo(1);
  EXPECT_EQ(readAll(reader, 2), "bc");
}

TEST(ContentReaderTest, OpenRefusesWhatIsNotARegularFileAndOpenKnownWhatIsMissing) {
  TempDir dir;
  const std::string folder = dir.makeDir("d");
  ContentReader reader;
  EXPECT_FALSE(reader.Open(folder));
  EXPECT_FALSE(reader.Open(dir / "missing"));
  EXPECT_FALSE(reader.OpenKnown(dir / "missing", 1));
  EXPECT_EQ(readAll(reader, 4), "");
}

}  // namespace
}  // namespace ombrell
