#include "platform/core/DisplayText.h"

#include <gtest/gtest.h>

namespace ombrell {
namespace {

TEST(DisplayText, EachNameIsReadWholeSoNoBytesAreLost) {
  struct Case {
    std::string bytes;
    QString shown;
  };
  const Case cases[] = {
      {"report", QStringLiteral("report")},
      // An unfinished UTF-8 sequence is no UTF-8: read as code page 932 it is one more character.
      {"report\xE3\x81", QStringLiteral("report\u7E3A")},
      // A lead byte of code page 932 alone is no character of either: a replacement mark.
      {"\x83", QStringLiteral("\uFFFD")},
      {"a\xE3", QStringLiteral("a\uFFFD")},
      {"\x8e\xca\x90\x5e.jpg", QStringLiteral("写真.jpg")},
      {"写真.jpg", QStringLiteral("写真.jpg")},
      // A byte-order mark at the start is part of the name, not something to drop.
      {"\xEF\xBB\xBF", QStringLiteral("\uFEFF")},
      {std::string("\xEF\xBB\xBF") + "bom.txt", QStringLiteral("\uFEFFbom.txt")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DisplayText(c.bytes).toStdString(), c.shown.toStdString()) << c.bytes;
}

TEST(DisplayText, ABrokenNameNeverLooksLikeTheWholeOneOrLikeNothing) {
  for (const std::string broken : {"report\xE3", "report\xE3\x81", "report\x83", "report\xF0\x9F\x98"}) {
    const std::string shown = DisplayText(broken).toStdString();
    EXPECT_NE(shown, "report") << broken;
    EXPECT_EQ(shown.rfind("report", 0), 0u) << broken;
  }
  EXPECT_FALSE(DisplayText("\x83").isEmpty());
}

}  // namespace
}  // namespace ombrell
