/*
 * Checks the version block in both directions: nodes are serialised to bytes, and
 * VersionQueryValue finds a value in such bytes by a backslash-separated path. A small tree
 * written by hand is compared with the writer and fed to the reader, so a mistake shared by both
 * cannot cancel out. Larger blocks built from Description() cover the fixed part, the translation
 * and the strings. The same blocks are then cut short or overwritten to show that lookups stay
 * within the bytes they were given.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/core/VersionInfo.h"
#include "platform/core/VersionInfoBuilder.h"

namespace ombrell {
namespace {

// Block "A" holding the text value B = "c", written out by hand from the layout.
const std::vector<std::uint8_t> kSmallTree = {
    0x1C, 0x00, 0x00, 0x00, 0x01, 0x00, 'A', 0x00, 0x00, 0x00, 0x00, 0x00,  // A: header, key, pad
    0x10, 0x00, 0x02, 0x00, 0x01, 0x00, 'B', 0x00, 0x00, 0x00, 0x00, 0x00,  // B: header, key, pad
    'c',  0x00, 0x00, 0x00};                                                // B's value "c\0"

VersionDescription Description() {
  VersionDescription d;
  d.fileVersion = {3, 2, 3, 0};
  d.productVersion = {3, 2, 3, 0};
  d.strings = {{"ProductName", "Ombrell"},
               {"ProductVersion", "3.2.3"},
               {"CompanyName", ""},
               {"LegalCopyright", "(C) Ombrell 開発チーム"}};
  return d;
}

TEST(VersionInfoBuilder, WritesTheLayoutByteForByte) {
  EXPECT_EQ(VersionSerialize(VersionBlockNode("A", {VersionTextNode("B", "c")})), kSmallTree);
}

// Lengths in the tree are in bytes for a node but in UTF-16 units for a text value. A's 0x1C is
// 28: 12 bytes for its own header, key and padding plus B's 16. B's value length 2 counts "c" and
// its NUL, which take four bytes.
TEST(VersionInfo, ReadsAHandWrittenTree) {
  const VersionValue value = VersionQueryValue(kSmallTree, "\\B");
  EXPECT_TRUE(value.text);
  EXPECT_EQ(value.length, 2);
  EXPECT_EQ(VersionValueText(value), "c");
  EXPECT_EQ(VersionValueText(VersionQueryValue(kSmallTree, "\\b")), "c") << "keys match ignoring case";
}

TEST(VersionInfo, FixedPartAndTranslationOfABuiltBlock) {
  const std::vector<std::uint8_t> blob = BuildVersionInfo(Description());
  const VersionValue fixed = VersionQueryValue(blob, "\\");
  ASSERT_EQ(fixed.length, 52);
  EXPECT_EQ(VersionValueDword(fixed, 0), 0xFEEF04BDu);
  // Each number fills 16 bits, the first of a pair in the upper half: 3 and 2 give 0x00030002,
  // then 3 and 0 give 0x00030000.
  EXPECT_EQ(VersionValueDword(fixed, 2), 0x00030002u);  // file version 3.2 . 3.0
  EXPECT_EQ(VersionValueDword(fixed, 3), 0x00030000u);
  // The fixed part starts at offset 40, after the padded key "VS_VERSION_INFO".
  EXPECT_EQ(fixed.bytes.data() - blob.data(), 40);

  // The low half 0x0411 followed by the high half 0x03A4 spells the table name "041103A4" used in
  // the string paths.
  const VersionValue translation = VersionQueryValue(blob, "\\VarFileInfo\\Translation");
  EXPECT_FALSE(translation.text);
  EXPECT_EQ(translation.length, 4);
  EXPECT_EQ(VersionValueDword(translation, 0), 0x03A40411u);
}

TEST(VersionInfo, StringsOfABuiltBlock) {
  const std::vector<std::uint8_t> blob = BuildVersionInfo(Description());
  struct Case {
    const char* path;
    std::uint16_t length;
    const char* text;
  };
  const Case cases[] = {
      {"\\StringFileInfo\\041103A4\\ProductName", 8, "Ombrell"},
      {"\\StringFileInfo\\041103A4\\ProductVersion", 6, "3.2.3"},
      {"\\StringFileInfo\\041103a4\\productversion", 6, "3.2.3"},
      {"\\StringFileInfo\\041103A4\\LegalCopyright", 18, "(C) Ombrell 開発チーム"},
      {"\\StringFileInfo\\041103A4\\CompanyName", 0, ""},   // empty
      {"\\StringFileInfo\\041103A4\\SpecialBuild", 0, ""},  // absent
      {"\\StringFileInfo\\040904B0\\ProductName", 0, ""},   // another table
      {"\\VarFileInfo\\ProductName", 0, ""},
  };
  for (const Case& c : cases) {
    const VersionValue value = VersionQueryValue(blob, c.path);
    EXPECT_EQ(value.length, c.length) << c.path;
    EXPECT_EQ(VersionValueText(value), c.text) << c.path;
  }
}

TEST(VersionInfo, NothingIsFoundInAnEmptyBlock) {
  EXPECT_EQ(VersionQueryValue({}, "\\VarFileInfo\\Translation").length, 0);
  EXPECT_EQ(VersionQueryValue({}, "\\").length, 0);
}

TEST(VersionInfo, BinaryValuesHaveNoTextAndShortValuesNoDword) {
  const std::vector<std::uint8_t> blob =
      VersionSerialize(VersionBlockNode("R", {VersionBinaryNode("Two", {1, 2}), VersionTextNode("T", "x")}));
  const VersionValue two = VersionQueryValue(blob, "\\Two");
  EXPECT_EQ(two.length, 2);
  EXPECT_EQ(VersionValueText(two), "");
  // Two bytes cannot fill a dword, so 0 comes back instead of a read past the value.
  EXPECT_EQ(VersionValueDword(two, 0), 0u);
  EXPECT_EQ(VersionValueDword(VersionQueryValue(blob, "\\T"), 0), 0u);
}

// Whatever the damage, a lookup stays inside the block and finds either nothing or the value.
void ExpectSafeLookups(const std::vector<std::uint8_t>& damaged) {
  for (const char* path : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\041103A4\\ProductName",
                           "\\StringFileInfo\\041103A4\\LegalCopyright"}) {
    const VersionValue value = VersionQueryValue(damaged, path);
    // A value that was not found need not point into the block, so the bounds below apply only to
    // one that was.
    if (value.bytes.empty()) continue;
    ASSERT_GE(value.bytes.data() - damaged.data(), 0);
    ASSERT_LE(value.bytes.data() + value.bytes.size(), damaged.data() + damaged.size());
    (void)VersionValueText(value);
  }
}

TEST(VersionInfo, TruncatedBlocksAreReadSafely) {
  const std::vector<std::uint8_t> blob = BuildVersionInfo(Description());
  for (std::size_t size = 0; size < blob.size(); ++size) {
    // A copy of exactly this size, so the removed bytes do not sit behind it where a read past the
    // end would still find the old contents.
    std::vector<std::uint8_t> cut(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(size));
    ExpectSafeLookups(cut);
    // The outer length now claims more than there is, so the whole block is unreadable.
    EXPECT_EQ(VersionQueryValue(cut, "\\StringFileInfo\\041103A4\\ProductName").length, 0) << size;
  }
}

TEST(VersionInfo, CorruptedBlocksAreReadSafely) {
  const std::vector<std::uint8_t> blob = BuildVersionInfo(Description());
  // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
  std::mt19937 random(20021);
  for (int round = 0; round < 3000; ++round) {
    // Starts from the intact block each round; otherwise the damage would pile up and soon leave
    // nothing to look up.
    std::vector<std::uint8_t> damaged = blob;
    // About half of the hits write 0xFF, which turns a length field into one far larger than the
    // block; the others write a random byte.
    for (int hit = 0; hit < 3; ++hit)
      damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random() % 2 ? 0xFF : random());
    ExpectSafeLookups(damaged);
  }
}

TEST(VersionInfoBuilder, VersionNumbersFromText) {
  struct Case {
    const char* text;
    VersionNumber expected;
  };
  // Missing parts count as 0, so "1" gives 1.0.0.0. Text with a part above 65535, a fifth part, a
  // non-digit or nothing at all is refused as a whole: "1.x.3" gives the default number and does
  // not keep the leading 1.
  const Case cases[] = {{"3.2.3", {3, 2, 3, 0}}, {"3.2.3.0", {3, 2, 3, 0}},
                        {"1", {1, 0, 0, 0}},     {"65535.1.2.3", {65535, 1, 2, 3}},
                        {"65536.0", {}},         {"1.2.3.4.5", {}},
                        {"1.x.3", {}},           {"", {}}};
  for (const Case& c : cases) {
    const VersionNumber n = VersionNumberFromText(c.text);
    EXPECT_EQ(std::tie(n.major, n.minor, n.patch, n.build),
              std::tie(c.expected.major, c.expected.minor, c.expected.patch, c.expected.build))
        << c.text;
  }
}

}  // namespace
}  // namespace ombrell
