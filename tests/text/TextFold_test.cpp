#include "text/TextFold.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrell {
namespace {

TEST(TextFoldTest, EachFormFoldsToTheOneAPersonReadsAlike) {
  struct Case {
    const char* text;
    const char* folded;
    bool widthForms;  // more than ASCII case changes
  };
  const Case cases[] = {
      {"Photo_2024.JPG", "PHOTO_2024.JPG", false},
      {"ａｂｃＸＹＺ０１９！～", "ABCXYZ019!~", true},  // full-width ASCII, letters upper case too
      {"写真　２０２４", "写真 2024", true},            // the ideographic space
      {"ｱｲｳｴｵｰ｡｢｣､･ｦｯｬ", "アイウエオー。「」、・ヲッャ", true},
      {"ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞ", "ガギグゲゴザジズゼゾダヂヅデド", true},
      {"ﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟｳﾞﾜﾞｦﾞ", "バビブベボパピプペポヴヷヺ", true},
      {"ｱﾞﾅﾟﾞ", "ア゛ナ゜゛", true},  // a mark no letter takes stands alone, in its full width
      {"/写真/ガ/「あ」", "/写真/ガ/「あ」", false},  // E3 leads other characters than the space
      {"é\xEF\xBC", "é\xEF\xBC", false},              // a form cut short at the end is left as it is
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD", false},        // the replacement mark: in the block, no form
      {"\xFF\xFE", "\xFF\xFE", false},                // bytes that are no text pass through
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FoldWidthAndCase(c.text), c.folded);
    EXPECT_EQ(HasWidthForms(c.text), c.widthForms);
  }
}

TEST(TextFoldTest, TheFinderComparesTheTextsAsciiLettersFolded) {
  struct Case {
    const char* text;
    const char* needle;  // as typed
    bool found;
  };
  const Case cases[] = {
      {"/home/Me/Photo.jpg", "photo", true},
      {"/home/Me/Photo.jpg", "PHOTO.JPG", true},
      {"/home/Me/Photo.jpg", "me/p", true},
      {"/home/Me/Photo.jpg", "photos", false},
      {"/home/Me/Photo.jpg", "", true},
      {"/a", "/ab", false},  // longer than the text
      {"abcabd", "abd", true},
      {"aaaaab", "aab", true},
      {"/x/ﾃﾞｰﾀ.txt", "データ", true},
      {"/x/データ.txt", "ﾃﾞｰﾀ", true},
      {"/x/ＤＡＴＡ２.txt", "data2", true},
      {"/x/data2.txt", "ｄａｔａ２", true},
      {"/x/デ-タ", "データ", false},
      {"/x/[1]", "[", true},
      {"/x/@", "`", false},  // ` and @ are not cases of one letter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.needle);
    const TFoldedFinder finder(FoldWidthAndCase(c.needle));
    const std::string text = HasWidthForms(c.text) ? FoldWidthAndCase(c.text) : std::string(c.text);
    EXPECT_EQ(finder.FoundIn(text), c.found);
  }
}

}  // namespace
}  // namespace ombrell
