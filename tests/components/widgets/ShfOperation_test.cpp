/*
 * Checks how TShfOperation turns its public fields into a file operation order and what it makes
 * of the answer. In the fixture tests Execute ends in a recording function: the order lands in
 * seen, and the result and abort flag come from resultNext and abortNext, so no file is touched. A
 * test fills the fields of op, runs Execute and compares seen with what it set. The two service
 * tests at the end install no such function; they work on real files in a temporary directory and
 * let scripted dialogs answer the confirmation.
 */
#include "components/widgets/ShfOperation.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

// What the file operation was handed.
struct SeenOrder {
  // Stays 0 until an order gets through, which is how a test proves that a refused request was
  // stopped before the file operation. The order beside it is overwritten by the next run, and a
  // refused run leaves the earlier one in place.
  int calls = 0;
  fileop::FileOperationOrder order;
};

class ShfOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The function reads resultNext and abortNext when it is called, not when it is installed, so
    // a test can change them between two runs of Execute. GoogleTest makes a new fixture for each
    // test, so the call count starts again at 0.
    op.SetFileOperationCall([this](const fileop::FileOperationOrder& order) {
      ++seen.calls;
      seen.order = order;
      return fileop::FileOperationOutcome{resultNext, abortNext};
    });
  }

  TShfOperation op;
  SeenOrder seen;
  bool abortNext = false;
  int32_t resultNext = 0;
};

using Names = std::vector<std::string>;

// The options of an order as a list of the ones that are on, in a fixed order.
Names optionsOn(const fileop::FileOperationOptions& o) {
  // Keep these pairs in the order of the cases in EachOptionSetsItsOwnFieldOfTheOrder: its last
  // check compares whole lists, so a pair moved here alone would make it fail.
  const std::pair<bool, const char*> all[] = {{o.toTrash, "toTrash"},
                                              {o.filesOnly, "filesOnly"},
                                              {o.targetPerSource, "targetPerSource"},
                                              {o.noConfirmation, "noConfirmation"},
                                              {o.noConfirmMkdir, "noConfirmMkdir"},
                                              {o.renameOnCollision, "renameOnCollision"},
                                              {o.silent, "silent"},
                                              {o.simpleProgress, "simpleProgress"},
                                              {o.noFolders, "noFolders"}};
  Names on;
  for (const auto& [set, name] : all)
    if (set) on.push_back(name);
  return on;
}

TEST_F(ShfOperationTest, StartsWithThePartsDefaults) {
  TShfOperation fresh;
  EXPECT_EQ(fresh.OperationF, foMOVE);
  EXPECT_TRUE(fresh.FromFFList.empty());
  EXPECT_TRUE(fresh.ToFiles.empty());
  EXPECT_TRUE(fresh.ToFolder.empty());
  EXPECT_TRUE(fresh.ProgressTitle.empty());
  EXPECT_FALSE(fresh.fAbort());
  EXPECT_TRUE(optionsOn(fresh.OrderOptions()).empty());
}

TEST_F(ShfOperationTest, HandsTheNamesOnByteForByte) {
  // Four double-byte characters (Shift-JIS), a name given twice, and names that differ only
  // in their last byte: each reaches the file operation as it was given, in its place.
  const std::string sjis = "\x83\x74\x83\x40\x83\x43\x83\x8B";
  op.FromFFList = {"C:\\a.txt", "a", "bc", sjis, "a", "/tmp/a ", "/tmp/a"};
  op.OperationF = foDELETE;
  EXPECT_EQ(op.Execute(), 0);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.order.sources, op.FromFFList);
  // Four characters of two bytes each; a conversion to UTF-8 on the way would change this length.
  EXPECT_EQ(seen.order.sources[3].size(), 8u);
}

TEST_F(ShfOperationTest, HandsTheSourcesAndTheFolderToTheFileOperation) {
  op.FromFFList = {"/tmp/a", "/tmp/bc"};
  op.ToFolder = "/dest";
  op.OperationF = foCOPY;
  EXPECT_EQ(op.Execute(), 0);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.order.operation, fileop::FileOperation::Copy);
  EXPECT_EQ(seen.order.sources, (Names{"/tmp/a", "/tmp/bc"}));
  EXPECT_EQ(seen.order.targets, (Names{"/dest"}));
  // No identities were recorded, so the order carries an empty list instead of blank entries for
  // the two sources.
  EXPECT_TRUE(seen.order.expected.empty());
  // FileOp gives access to the order of the latest run after Execute has returned.
  EXPECT_EQ(op.FileOp().sources, seen.order.sources);
}

TEST_F(ShfOperationTest, MapsEveryOperation) {
  op.FromFFList = {"x"};
  const std::pair<TwFunc, fileop::FileOperation> table[] = {{foMOVE, fileop::FileOperation::Move},
                                                            {foCOPY, fileop::FileOperation::Copy},
                                                            {foDELETE, fileop::FileOperation::Delete},
                                                            {foRENAME, fileop::FileOperation::Rename}};
  for (const auto& [operation, expected] : table) {
    op.OperationF = operation;
    op.Execute();
    EXPECT_EQ(seen.order.operation, expected) << operation;
  }
}

TEST_F(ShfOperationTest, EachOptionSetsItsOwnFieldOfTheOrder) {
  struct Case {
    // A pointer to member lets one loop switch on a different flag of Options for each row.
    bool TfFlags::*flag;
    const char* field;
  };
  const Case cases[] = {{&TfFlags::ALLOWUNDO, "toTrash"},
                        {&TfFlags::FILESONLY, "filesOnly"},
                        {&TfFlags::MUILIDESTFILES, "targetPerSource"},
                        {&TfFlags::NOCONFIRMATION, "noConfirmation"},
                        {&TfFlags::NOCONFIRMMKDIR, "noConfirmMkdir"},
                        {&TfFlags::RENAMEONCOLLISION, "renameOnCollision"},
                        {&TfFlags::SILENT, "silent"},
                        {&TfFlags::SIMPLEPROGRESS, "simpleProgress"},
                        {&TfFlags::NOFOLDERS, "noFolders"}};
  op.FromFFList = {"x"};
  // Needed for the row with MUILIDESTFILES: with that flag on and no target names, Execute raises
  // an error and sends nothing.
  op.ToFiles = {"y"};
  for (const Case& c : cases) {
    // Starting from a blank set leaves one flag on per round. The exact list comparison then also
    // fails if a flag sets a second field besides its own.
    op.Options = TfFlags{};
    op.Options.*c.flag = true;
    op.Execute();
    EXPECT_EQ(optionsOn(seen.order.options), Names{c.field});
  }
  Names all;
  // Here Options is not reset, so the flags add up over the loop and the single run after it has
  // all of them on.
  for (const Case& c : cases) {
    op.Options.*c.flag = true;
    all.push_back(c.field);
  }
  op.Execute();
  EXPECT_EQ(optionsOn(seen.order.options), all);
}

TEST_F(ShfOperationTest, DeleteWithNothingSetSendsNoTargetAndNoTitle) {
  op.FromFFList = {"C:\\a.txt"};
  op.OperationF = foDELETE;
  op.Execute();
  EXPECT_EQ(seen.order.operation, fileop::FileOperation::Delete);
  EXPECT_TRUE(optionsOn(seen.order.options).empty());
  // An unset folder must give an empty list, not a list holding one empty name.
  EXPECT_TRUE(seen.order.targets.empty());
  EXPECT_TRUE(seen.order.progressTitle.empty());
}

TEST_F(ShfOperationTest, HandsTheRecordedIdentitiesOneToOne) {
  op.FromFFList = {"a", "b"};
  op.FromIdentities = {FileIdentity{.inode = 1, .size = 2}, FileIdentity{.inode = 3, .size = 4}};
  op.OperationF = foDELETE;
  op.Execute();
  EXPECT_EQ(seen.order.expected, op.FromIdentities);

  // Identities belong to sources by position, so two sources with one identity cannot be paired
  // and Execute throws. The count stays at the 1 of the first run, which shows that the error
  // comes before the file operation is called.
  op.FromIdentities.pop_back();
  EXPECT_THROW(op.Execute(), std::invalid_argument);
  EXPECT_EQ(seen.calls, 1);
}

TEST_F(ShfOperationTest, TitleIsPassedOnlyWhileSet) {
  op.FromFFList = {"x"};
  op.ProgressTitle = "削除中";
  op.Execute();
  EXPECT_EQ(seen.order.progressTitle, "削除中");
  // The second run shows that the title of the first does not linger in the next order.
  op.ProgressTitle.clear();
  op.Execute();
  EXPECT_TRUE(seen.order.progressTitle.empty());
}

TEST_F(ShfOperationTest, MultiDestFilesCarriesTheTargetListAndIgnoresTheFolder) {
  op.FromFFList = {"a", "b"};
  op.ToFiles = {"x", "yz"};
  op.ToFolder = "/folder";
  op.Options.MUILIDESTFILES = true;
  op.Execute();
  EXPECT_EQ(seen.order.targets, (Names{"x", "yz"}));
  EXPECT_TRUE(seen.order.options.targetPerSource);

  // Both target fields are still filled, so the flag alone decides which is sent: x and yz while
  // it is on, the folder once it is off.
  op.Options.MUILIDESTFILES = false;
  op.Execute();
  EXPECT_EQ(seen.order.targets, Names{"/folder"});
  EXPECT_FALSE(seen.order.options.targetPerSource);
}

TEST_F(ShfOperationTest, RefusesRequestsItCannotBuildWithoutCallingTheService) {
  struct Case {
    std::vector<std::string> from;
    std::vector<std::string> to;
    bool multi;
    const char* text;
  };
  // The first two rows give targets but no sources, and the flag makes no difference to the
  // message. The third has a source but no target names, which is refused here with the flag on;
  // other tests run without targets while it is off.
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
      // Reached only when Execute returns normally; without it a request that was wrongly accepted
      // would pass unnoticed.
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

  // With no sources Execute throws before the file operation is called, so the true read
  // afterwards is still that of the cancelled run. Only the next completed run sets it back to
  // false.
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
  // The repeated name would show a list that was sorted out or emptied during the run. The flag
  // for a target list is off, so ToFiles goes unused here and must still be left alone.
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
  // Declared after dialogs and therefore destroyed before it, so the scope ends while the object
  // it refers to still exists.
  fileop::ScopedFileOperationDialogs scoped(dialogs);

  TShfOperation op;
  op.FromFFList = {a, b};
  op.OperationF = foDELETE;
  EXPECT_EQ(op.Execute(), 0);
  EXPECT_FALSE(op.fAbort());
  // One question covers both files; it is not asked per file.
  EXPECT_EQ(dialogs.confirmations.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_FALSE(std::filesystem::exists(b));
  EXPECT_TRUE(std::filesystem::exists(keep));
}

TEST(ShfOperationService, NoAtTheConfirmationIsAnAbortWithANonZeroResult) {
  test::TempDir dir;
  const std::string a = dir.writeFile("a.txt", "1");
  fileop::ScriptedFileOperationDialogs dialogs;
  // Has to be set before Execute, which asks during the run. The test above leaves it at its
  // default, and there the files are deleted.
  dialogs.confirmAnswer = false;
  fileop::ScopedFileOperationDialogs scoped(dialogs);

  TShfOperation op;
  op.FromFFList = {a};
  op.OperationF = foDELETE;
  // Only a result other than 0 is required, so a caller can tell a refusal from success even
  // without reading fAbort.
  EXPECT_NE(op.Execute(), 0);
  EXPECT_TRUE(op.fAbort());
  EXPECT_TRUE(std::filesystem::exists(a));
}

}  // namespace
}  // namespace ombrell
