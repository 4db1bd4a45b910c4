#include "components/widgets/ShfOperation.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

// What the service was handed, copied while the buffers were alive.
struct SeenRequest {
  int calls = 0;
  uint32_t wFunc = 0;
  uint16_t fFlags = 0;
  std::vector<char> from;  // up to and including the double NUL
  std::vector<char> to;
  bool hasTitle = false;
  std::string title;
  bool ownerless = false;
};

std::vector<char> doubleNulList(const char* list) {
  std::vector<char> out;
  for (const char* p = list;; ++p) {
    out.push_back(*p);
    if (*p == '\0' && p != list && p[-1] == '\0') break;
    if (*p == '\0' && p == list) {
      out.push_back('\0');
      break;
    }
  }
  return out;
}

class ShfOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    op.SetFileOperationCall([this](fileop::FileOperationRequest& request) {
      ++seen.calls;
      seen.wFunc = request.wFunc;
      seen.fFlags = request.fFlags;
      seen.from = doubleNulList(request.pFrom);
      seen.to = doubleNulList(request.pTo);
      seen.hasTitle = request.lpszProgressTitle != nullptr;
      seen.title = seen.hasTitle ? request.lpszProgressTitle : "";
      seen.ownerless = request.hwnd == nullptr && request.hNameMappings == nullptr;
      request.fAnyOperationsAborted = abortNext ? 1 : 0;
      return resultNext;
    });
  }

  TShfOperation op;
  SeenRequest seen;
  bool abortNext = false;
  int32_t resultNext = 0;
};

TEST_F(ShfOperationTest, StartsWithThePartsDefaults) {
  TShfOperation fresh;
  EXPECT_EQ(fresh.OperationF, foMOVE);
  EXPECT_TRUE(fresh.FromFFList.empty());
  EXPECT_TRUE(fresh.ToFiles.empty());
  EXPECT_TRUE(fresh.ToFolder.empty());
  EXPECT_TRUE(fresh.ProgressTitle.empty());
  EXPECT_FALSE(fresh.fAbort());
  EXPECT_EQ(fresh.FlagSet(), 0);
}

TEST(ShfOperationBuffer, SizesCountBytesPlusNulsPlusTenSpare) {
  const std::vector<char> one = TShfOperation::MakeNameBuffer({"C:\\a.txt"});
  ASSERT_EQ(one.size(), 19u);
  EXPECT_EQ(std::string(one.data(), 8), "C:\\a.txt");
  for (std::size_t i = 8; i < one.size(); ++i)
    EXPECT_EQ(one[i], '\0') << i;

  const std::vector<char> two = TShfOperation::MakeNameBuffer({"a", "bc"});
  ASSERT_EQ(two.size(), 15u);
  EXPECT_EQ(std::string(two.data(), 6), std::string("a\0bc\0\0", 6));

  // Four double-byte characters (Shift-JIS) are 8 bytes and add 9.
  const std::string sjis = "\x83\x74\x83\x40\x83\x43\x83\x8B";
  const std::vector<char> wide = TShfOperation::MakeNameBuffer({sjis});
  ASSERT_EQ(wide.size(), 19u);
  EXPECT_EQ(std::string(wide.data(), 8), sjis);
}

TEST_F(ShfOperationTest, HandsTheSourceBufferAndTheFolderToTheService) {
  op.FromFFList = {"/tmp/a", "/tmp/bc"};
  op.ToFolder = "/dest";
  op.OperationF = foCOPY;
  EXPECT_EQ(op.Execute(), 0);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_TRUE(seen.ownerless);
  EXPECT_EQ(seen.wFunc, fileop::kFoCopy);
  EXPECT_EQ(std::string(seen.from.begin(), seen.from.end()), std::string("/tmp/a\0/tmp/bc\0\0", 16));
  EXPECT_EQ(std::string(seen.to.begin(), seen.to.end()), std::string("/dest\0\0", 7));
}

TEST_F(ShfOperationTest, MapsEveryOperation) {
  op.FromFFList = {"x"};
  const std::pair<TwFunc, uint32_t> table[] = {{foMOVE, 1}, {foCOPY, 2}, {foDELETE, 3}, {foRENAME, 4}};
  for (const auto& [operation, code] : table) {
    op.OperationF = operation;
    op.Execute();
    EXPECT_EQ(seen.wFunc, code);
  }
}

TEST_F(ShfOperationTest, FlagValuesAddUp) {
  struct Case {
    bool TfFlags::*flag;
    uint16_t value;
  };
  const Case cases[] = {{&TfFlags::ALLOWUNDO, 0x0040},      {&TfFlags::FILESONLY, 0x0080},
                        {&TfFlags::MUILIDESTFILES, 0x0001}, {&TfFlags::NOCONFIRMATION, 0x0010},
                        {&TfFlags::NOCONFIRMMKDIR, 0x0200}, {&TfFlags::RENAMEONCOLLISION, 0x0008},
                        {&TfFlags::SILENT, 0x0004},         {&TfFlags::SIMPLEPROGRESS, 0x0100}};
  op.FromFFList = {"x"};
  op.ToFiles = {"y"};
  for (const Case& c : cases) {
    op.Options = TfFlags{};
    op.Options.*c.flag = true;
    op.Execute();
    EXPECT_EQ(seen.fFlags, c.value);
  }
  for (const Case& c : cases)
    op.Options.*c.flag = true;
  op.Execute();
  EXPECT_EQ(seen.fFlags, 0x03DD);
}

TEST_F(ShfOperationTest, DeleteWithNothingSetSendsAnEmptyTargetAndNoTitle) {
  op.FromFFList = {"C:\\a.txt"};
  op.OperationF = foDELETE;
  op.Execute();
  EXPECT_EQ(seen.wFunc, 3u);
  EXPECT_EQ(seen.fFlags, 0);
  EXPECT_EQ(seen.to, std::vector<char>(2, '\0'));
  EXPECT_FALSE(seen.hasTitle);
}

TEST_F(ShfOperationTest, TitleIsPassedOnlyWhileSet) {
  op.FromFFList = {"x"};
  op.ProgressTitle = "削除中";
  op.Execute();
  EXPECT_TRUE(seen.hasTitle);
  EXPECT_EQ(seen.title, "削除中");
  op.ProgressTitle.clear();
  op.Execute();
  EXPECT_FALSE(seen.hasTitle);
}

TEST_F(ShfOperationTest, MultiDestFilesCarriesTheTargetListAndIgnoresTheFolder) {
  op.FromFFList = {"a", "b"};
  op.ToFiles = {"x", "yz"};
  op.ToFolder = "/folder";
  op.Options.MUILIDESTFILES = true;
  op.Execute();
  EXPECT_EQ(std::string(seen.to.begin(), seen.to.end()), std::string("x\0yz\0\0", 6));

  op.Options.MUILIDESTFILES = false;
  op.Execute();
  EXPECT_EQ(std::string(seen.to.begin(), seen.to.end()), std::string("/folder\0\0", 9));
}

TEST_F(ShfOperationTest, RefusesRequestsItCannotBuildWithoutCallingTheService) {
  struct Case {
    std::vector<std::string> from;
    std::vector<std::string> to;
    bool multi;
    const char* text;
  };
  const Case cases[] = {
      {{}, {"filled"}, false, "ShfOperation:ﾌｧｲﾙが指定されていません."},
      {{}, {"filled"}, true, "ShfOperation:ﾌｧｲﾙが指定されていません."},
      {{"a"}, {}, true, "ShfOperation:ﾀｰｹﾞｯﾄが指定されていません."},
  };
  for (const Case& c : cases) {
    op.FromFFList = c.from;
    op.ToFiles = c.to;
    op.Options.MUILIDESTFILES = c.multi;
    try {
      op.Execute();
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.text);
    }
  }
  EXPECT_EQ(seen.calls, 0);
  // The half-width katakana stay byte for byte (ﾌ is EF BE 8C in UTF-8).
  EXPECT_EQ(std::string(kShfNoFileText).substr(13, 3), "\xEF\xBE\x8C");
  EXPECT_STREQ(kShfNoMemoryText, "ShfOperation:メモリ割当てに失敗しました.");
}

TEST_F(ShfOperationTest, AbortFlagFollowsTheLatestRunAndSurvivesARaisedError) {
  op.FromFFList = {"x"};
  abortNext = true;
  resultNext = fileop::kFileOperationCancelled;
  EXPECT_EQ(op.Execute(), fileop::kFileOperationCancelled);
  EXPECT_TRUE(op.fAbort());

  op.FromFFList.clear();
  EXPECT_THROW(op.Execute(), EShfOperationError);
  EXPECT_TRUE(op.fAbort());

  op.FromFFList = {"x"};
  abortNext = false;
  resultNext = 0;
  EXPECT_EQ(op.Execute(), 0);
  EXPECT_FALSE(op.fAbort());
}

TEST_F(ShfOperationTest, LeavesItsListsAsTheyWere) {
  op.FromFFList = {"a", "a"};
  op.ToFiles = {"t"};
  op.Execute();
  EXPECT_EQ(op.FromFFList, (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(op.ToFiles, (std::vector<std::string>{"t"}));
}

TEST(ShfOperationService, DeletesTheListedFilesThroughTheRealService) {
  test::TempDir dir;
  const std::string a = dir.writeFile("a.txt", "1");
  const std::string b = dir.writeFile("b.txt", "2");
  const std::string keep = dir.writeFile("keep.txt", "3");
  fileop::ScriptedFileOperationDialogs dialogs;
  fileop::ScopedFileOperationDialogs scoped(dialogs);

  TShfOperation op;
  op.FromFFList = {a, b};
  op.OperationF = foDELETE;
  EXPECT_EQ(op.Execute(), 0);
  EXPECT_FALSE(op.fAbort());
  EXPECT_EQ(dialogs.confirmations.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_FALSE(std::filesystem::exists(b));
  EXPECT_TRUE(std::filesystem::exists(keep));
}

TEST(ShfOperationService, NoAtTheConfirmationIsAnAbortWithANonZeroResult) {
  test::TempDir dir;
  const std::string a = dir.writeFile("a.txt", "1");
  fileop::ScriptedFileOperationDialogs dialogs;
  dialogs.confirmAnswer = false;
  fileop::ScopedFileOperationDialogs scoped(dialogs);

  TShfOperation op;
  op.FromFFList = {a};
  op.OperationF = foDELETE;
  EXPECT_NE(op.Execute(), 0);
  EXPECT_TRUE(op.fAbort());
  EXPECT_TRUE(std::filesystem::exists(a));
}

}  // namespace
}  // namespace ombrell
