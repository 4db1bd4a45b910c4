/*
 * Runs the scan command on trees of files made for the test and checks three things: the exit
 * code, the rows on standard output and the messages on standard error. The command is called in
 * process through scan(), except where permissions must hold, which takes a child without root's
 * rights, and where two programs share one cache. Expected rows are built with row() and compared
 * line by line with what was printed. Exit code 0 stands for a finished search, 1 for something
 * that could not be read or written, 2 for bad usage; code 1 can come with rows or without them.
 * The cache tests must let their files age before the first run, because very recent changes are
 * not recorded.
 */
#include "app/ScanCommand.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QImage>
#include <QImageWriter>

#include "engine/IgnoreListFile.h"
#include "platform/core/DateTime.h"
#include "platform/core/DescriptorOutput.h"
#include "platform/core/DirectoryReader.h"
#include "platform/core/FileIdentity.h"
#include "platform/core/FileSystemKey.h"
#include "platform/core/VerdictStore.h"
#include "platform/core/WorkerThreads.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DeepChain.h"
#include "tests/support/ReadWatch.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell {
namespace {

using test::TempDir;

// Everything one run leaves behind, copied out of its streams, so a test can check it after the
// run is over.
struct Result {
  int code = 0;
  std::string out;
  std::string err;
};

// Progress is off unless a test asks for it, since its text goes to the error stream and would
// spoil the exact comparisons made with err.
Result scan(const std::vector<std::string>& args, bool progress = false) {
  std::ostringstream out;
  std::ostringstream err;
  Result result;
  result.code = RunScanCommand(args, out, err, progress);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// The same in a child process without root's rights, so that permissions hold for the run.
Result scanWithoutRootRights(const std::vector<std::string>& args) {
  // The child hands back one string, so the three parts are packed as code, newline, rows, NUL,
  // messages. The rows contain newlines themselves, but no path can contain a NUL, which makes it
  // a clear end for them.
  const std::optional<std::string> text = test::runWithoutRootRights([&args] {
    const Result result = scan(args);
    return std::to_string(result.code) + '\n' + result.out + '\0' + result.err;
  });
  Result result;
  // No test expects -1, so a child that gave no answer fails the check of the exit code instead of
  // passing as an empty result.
  result.code = -1;
  if (!text) return result;
  const std::size_t newline = text->find('\n');
  // The first newline ends the code, whatever the rows contain. For "1\nrow\n", NUL, "msg" the
  // newline is at 1 and the NUL at 6, so out is the 4 characters from 2 on, "row\n", and err
  // starts at 7.
  const std::size_t nul = text->find('\0', newline);
  result.code = std::stoi(text->substr(0, newline));
  result.out = text->substr(newline + 1, nul - newline - 1);
  result.err = text->substr(nul + 1);
  return result;
}

// A newline at the end of the text adds no empty line: "a\nb\n" gives two lines, and empty text
// gives none. A carriage return stays on its line, which the csv checks rely on.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    result.push_back(line);
  return result;
}

// Puts one space between words. The result labels failures, and in the test of the modes it also
// decides which cases are sorted before comparing.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words)
    text += (text.empty() ? "" : " ") + word;
  return text;
}

// Joins with tabs and adds none at the end, so six fields give five tabs even when the last ones
// are empty. Nothing is escaped here: a test whose names contain tabs or backslashes passes them
// already escaped.
std::string row(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i)
    line += (i == 0 ? "" : "\t") + fields[i];
  return line;
}

// Bad arguments must stop the command before it prints a row, so a program reading its output
// never takes a usage error for an empty but valid answer.
TEST(ScanCommandTest, UsageErrorsExitWithTwoAndOneLine) {
  TempDir dir;
  const std::string file = dir.writeFile("f", "x");
  // Each message is looked for as a part of the error line, so the text around it is free. The
  // pairs probe the edges: 2023 has no 29 February, 2002/9/2 lacks its leading zeros, 33 is one
  // past the largest distance, and an option that is a plain switch refuses a value, as in
  // --hidden=yes.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--colour", file}, "unknown option '--colour'"},
      {{"--size-column=yes", file}, "unknown option '--size-column=yes'"},
      {{"-x", file}, "unknown option '-x'"},
      {{file, "--mode"}, "option '--mode' needs a value"},
      {{"--mode", "sizes", file}, "unknown mode 'sizes'"},
      {{"--block", "1000", file}, "bad block size '1000'"},
      {{"--block=-1", file}, "bad block size '-1'"},
      {{"--block", "Whole", file}, "bad block size 'Whole'"},
      {{"--date", "2023/02/29", file}, "bad date '2023/02/29'"},
      {{"--date", "2002-09-02", file}, "bad date '2002-09-02'"},
      {{"--date", "2002/9/2", file}, "bad date '2002/9/2'"},
      {{"--mode", "similar-image", "--distance", "33", file}, "bad distance '33' (0 to 32)"},
      {{"--distance=-1", file}, "bad distance '-1'"},
      {{"--distance", "ten", file}, "bad distance 'ten'"},
      {{"--mode", "size"}, "no PATH given"},
      {{}, "no PATH given"},
      // Each option of what to leave out and protect with a bad value names it.
      {{"--exclude-dir", dir / "nowhere", file}, "option '--exclude-dir': no folder '" + dir / "nowhere'"},
      {{"--exclude-dir", file, file}, "option '--exclude-dir': no folder '" + file + "'"},
      {{"--exclude=", file}, "empty pattern for '--exclude'"},
      {{file, "--exclude"}, "option '--exclude' needs a value"},
      {{"--min-size", "10X", file}, "bad size '10X' for '--min-size'"},
      {{"--min-size=-1", file}, "bad size '-1' for '--min-size'"},
      {{"--max-size", "K", file}, "bad size 'K' for '--max-size'"},
      {{"--max-size", "99999999999G", file}, "bad size '99999999999G' for '--max-size'"},
      {{"--min-size", "2K", "--max-size", "1K", file}, "'--min-size' is larger than '--max-size'"},
      {{"--ext", " , ", file}, "bad extension list ' , ' for '--ext'"},
      {{"--skip-ext=", file}, "bad extension list '' for '--skip-ext'"},
      {{"--protect", dir / "nowhere", file}, "option '--protect': no folder '" + dir / "nowhere'"},
      {{"--hidden=yes", file}, "unknown option '--hidden=yes'"},
      {{"--across-roots=1", file}, "unknown option '--across-roots=1'"},
      {{"--with-protected=no", file}, "unknown option '--with-protected=no'"},
  };
  // The file f exists and can be read, so in the cases that name it the complaint must come from
  // the option and not from the path.
  for (const auto& [args, message] : cases) {
    const Result result = scan(args);
    EXPECT_EQ(result.code, 2) << message;
    EXPECT_EQ(result.out, "") << message;
    // One line even where a later argument would be wrong too: the command stops at its first
    // complaint.
    EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
  }
}

TEST(ScanCommandTest, HelpGoesToStandardOutput) {
  const Result result = scan({"--help"});
  EXPECT_EQ(result.code, 0);
  EXPECT_NE(result.out.find("Usage: ombrell-scan [options] PATH..."), std::string::npos);
  EXPECT_NE(result.out.find("--block whole"), std::string::npos);
  EXPECT_NE(result.out.find("cannot be read is reported on standard error"), std::string::npos);
  EXPECT_NE(result.out.find("1 something could not be read"), std::string::npos);
  // The two spaces put in front ask for the option at an indented place in the list; a mention
  // inside a sentence, after a single space, does not count.
  for (const char* option :
       {"--exclude-dir DIR", "--exclude PATTERN", "--min-size N", "--max-size N", "--ext LIST",
        "--skip-ext LIST", "--hidden", "--protect DIR", "--across-roots", "--with-protected"})
    EXPECT_NE(result.out.find(std::string("  ") + option), std::string::npos) << option;
  EXPECT_EQ(result.err, "");
}

// a/x.txt "hello", b/x.txt "hello", b/y.TXT "other", b/sub/z.txt "", c.d/e "hello.", .hidden/x.txt
class ScanTreeTest : public ::testing::Test {
 protected:
  // The sizes matter as much as the names. Both x.txt and y.TXT have 5 bytes, so they form one
  // size group of three, while z.txt with 0 bytes and e with 6 have no partner of their size.
  void SetUp() override {
    ax = dir.writeFile("a/x.txt", "hello");
    bx = dir.writeFile("b/x.txt", "hello");
    by = dir.writeFile("b/y.TXT", "other");
    bz = dir.writeFile("b/sub/z.txt", "");
    // One byte longer than "hello" and otherwise the same, so it must not join the content group
    // of the two x.txt files.
    ce = dir.writeFile("c.d/e", "hello.");
    dir.writeFile(".hidden/x.txt", "hello");
    // Taken once the files exist; the date modes are expected to show this text for each of the
    // five visible files.
    day = DateText(Now());
  }
  // GoogleTest builds a new fixture for each test, so links, modes and extra files made by one
  // test do not reach the next.
  TempDir dir;
  std::string ax, bx, by, bz, ce, day;
};

// Runs each mode over the same three folders and expects the whole output, so a row too many fails
// as well as one missing.
TEST_F(ScanTreeTest, EveryModeGivesItsRowsSortedWithSixFields) {
  const std::string a = dir / "a", b = dir / "b", c = dir / "c.d";
  struct ModeCase {
    std::vector<std::string> options;
    std::vector<std::string> expected;
  };
  // Fields run path, name group, size, content group, date, extension. In the ext mode .TXT is not
  // .txt, so y.TXT has no partner and no row, and the empty z.txt gets an empty size field. The
  // fragment "sub" is found in the folder of z.txt, not in its name. The two given modes list
  // files without a partner, and the date mode lists nothing for a day on which no file was made.
  const ModeCase cases[] = {
      {{"--mode", "name"}, {row({ax, "1", "", "", "", ""}), row({bx, "1", "", "", "", ""})}},
      {{"--mode=size"},
       {row({ax, "", "5バイト", "", "", ""}), row({bx, "", "5バイト", "", "", ""}),
        row({by, "", "5バイト", "", "", ""})}},
      {{"--mode", "content", "--block", "64"},
       {row({ax, "", "", "1", "", ""}), row({bx, "", "", "1", "", ""})}},
      {{"--mode", "name-given", "--fragment", "sub"}, {row({bz, "1", "", "", "", ""})}},
      {{"--mode", "ext", "--ext-column", "--size-column"},
       {row({ax, "", "5バイト", "", "", ".txt"}), row({bx, "", "5バイト", "", "", ".txt"}),
        row({bz, "", "", "", "", ".txt"})}},
      {{"--mode", "date-given", "--date", day, "--date-column"},
       {row({ax, "", "", "", day, ""}), row({bx, "", "", "", day, ""}), row({by, "", "", "", day, ""}),
        row({bz, "", "", "", day, ""}), row({ce, "", "", "", day, ""})}},
      {{"--mode", "date-given", "--date", "2002/09/02"}, {}},
  };
  for (const ModeCase& c : cases) {
    // A copy, because the folders are added to it while the case keeps its options for the label.
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {a, b, dir / "c.d"});
    const Result result = scan(args);
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<std::string> got = lines(result.out);
    // Rows that sort as equal keep the order in which the folder walk met them.
    std::vector<std::string> expected = c.expected;
    const std::string options = joined(c.options);
    // The size case is recognised by its exact spelling "--mode=size". A new case whose rows tie
    // needs to be added to this condition, or it depends on the order in which the folder lists
    // its names.
    if (options.find("date-given") != std::string::npos || options == "--mode=size") {
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(got, expected) << options;
    // Counts the tabs on the real output too, since a row with a field missing at its end would
    // look almost the same in a failure message.
    for (const std::string& line : got)
      EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 5) << line;
  }
}

TEST_F(ScanTreeTest, DateModeGroupsFilesByCreationTime) {
  const Result result = scan({"--mode", "date", dir / "a", dir / "b"});
  EXPECT_EQ(result.code, 0);
  // Files written within one test share a 2-second step more often than not; whatever groups
  // formed, every row shows a date and nothing else.
  for (const std::string& line : lines(result.out)) {
    // Four tabs in a row are the end of the path and the three empty fields for name group, size
    // and content group; the tab after the date begins the extension field.
    EXPECT_NE(line.find("\t\t\t\t" + day + "\t"), std::string::npos) << line;
  }
}

TEST_F(ScanTreeTest, ContentModeComparesOnlyTheFirstBlockPlusOneBytes) {
  // 65 equal bytes and then one that differs. Block 64 compares 65 bytes, which are the same in p
  // and q, so both are listed; block 128 reaches byte 66 and tells them apart.
  const std::string p = dir.writeFile("long/p", std::string(65, 'q') + "1");
  const std::string q = dir.writeFile("long/q", std::string(65, 'q') + "2");
  EXPECT_EQ(lines(scan({"--mode", "content", "--block", "64", p, q}).out).size(), 2u);
  EXPECT_EQ(lines(scan({"--mode", "content", "--block", "128", p, q}).out).size(), 0u);
  // Over whole files the last byte counts too, and so does the length.
  const std::string r = dir.writeFile("long/r", std::string(65, 'q') + "1");
  // 67 bytes, of which the first 66 are those of p and r, so only the length separates it from
  // them. Of the four files just p and r remain a pair.
  const std::string s = dir.writeFile("long/s", std::string(65, 'q') + "1\n");
  EXPECT_EQ(lines(scan({"--mode", "content", "--block", "whole", p, q, r, s}).out),
            (std::vector<std::string>{row({p, "", "", "1", "", ""}), row({r, "", "", "1", "", ""})}));
}

TEST_F(ScanTreeTest, ColumnOptionsApplyOnlyWhereTheModeLeavesTheColumn) {
  // In the size mode the size column stays the mode's: padded to the largest group, and no more rows.
  const std::string big1 = dir.writeFile("s/big1", std::string(100, 'x'));
  // Other content but the same 100 bytes, which is enough for the size mode.
  const std::string big2 = dir.writeFile("s/big2", std::string(100, 'y'));
  // The empty file has no partner of its size. It gets no row, although --size-column asks for
  // sizes to be shown.
  const Result sized = scan({"--mode", "size", "--size-column", ax, bx, big1, big2, bz});
  // The largest group has three digits, so 5 is written with two spaces before it. With that
  // padding, comparing the fields as text gives the order of the numbers.
  EXPECT_EQ(lines(sized.out),
            (std::vector<std::string>{
                row({ax, "", "  5バイト", "", "", ""}), row({bx, "", "  5バイト", "", "", ""}),
                row({big1, "", "100バイト", "", "", ""}), row({big2, "", "100バイト", "", "", ""})}));
  // Outside it the sizes are unpadded, and so sort as text.
  const std::string n1 = dir.writeFile("t1/n", std::string(100, 'x'));
  const std::string n2 = dir.writeFile("t2/n", std::string(100, 'x'));
  const std::string m1 = dir.writeFile("t1/m", std::string(20, 'x'));
  const std::string m2 = dir.writeFile("t2/m", std::string(20, 'x'));
  // No --mode is given, and the rows carry name groups: names are what the command compares by
  // default. The files m and n have no extension, so the last field stays empty in spite of
  // --ext-column.
  const Result named = scan({"--size-column", "--ext-column", m1, n1, m2, n2});
  EXPECT_EQ(lines(named.out),
            (std::vector<std::string>{
                row({m1, "1", "20バイト", "", "", ""}), row({m2, "1", "20バイト", "", "", ""}),
                row({n1, "2", "100バイト", "", "", ""}), row({n2, "2", "100バイト", "", "", ""})}));
}

TEST_F(ScanTreeTest, NoEntryTwiceAndPathsThatAreNotThereAreReportedWithTheReason) {
  // The file a/x.txt is reached three times: through a, by its own path, and through a with a
  // slash at its end. The path ax/deeper goes through a regular file, which the system answers
  // with "Not a directory" and not with a missing file.
  const Result result = scan({dir / "a", dir / "nothing", ax, dir / "a/", ax + "/deeper", dir / "b"});
  // The rows found are still printed; the code alone tells a script that the list may not cover
  // what was asked for.
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(lines(result.out),
            (std::vector<std::string>{row({ax, "1", "", "", "", ""}), row({bx, "1", "", "", "", ""})}));
  // The messages come in the order in which the paths were given.
  EXPECT_EQ(lines(result.err), (std::vector<std::string>{
                                   "ombrell-scan: " + (dir / "nothing") + ": No such file or directory",
                                   "ombrell-scan: " + ax + "/deeper: Not a directory",
                               }));
}

// Four ways to lose access, each with one message that names the exact path refused. The files
// behind them are also called x.txt, so any that slipped through would show up as a further row in
// the name group.
TEST_F(ScanTreeTest, WhatCannotBeReadIsReportedWithTheReasonAndTheRestIsSearched) {
  dir.writeFile("b/locked/x.txt", "hello");
  dir.writeFile("listless/x.txt", "hello");
  dir.writeFile("closed/x.txt", "hello");
  dir.writeFile("nosearch/x.txt", "hello");
  // Comes before the chmod calls, so that the modes set below are the ones that hold when the
  // child runs.
  test::openToEveryone(dir.path());
  // Lies inside b, so the walk meets it on its way down; the other three folders are reached from
  // paths given as arguments.
  ASSERT_EQ(::chmod((dir / "b/locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod((dir / "listless").c_str(), 0111), 0);  // can be passed through, not listed
  ASSERT_EQ(::chmod((dir / "closed").c_str(), 0444), 0);    // can be listed, not passed through
  // Has the same mode as closed, but is given as a folder. Its names can be listed while looking
  // up x.txt in it fails, so the message names the file and not the folder.
  ASSERT_EQ(::chmod((dir / "nosearch").c_str(), 0444), 0);
  const Result result =
      scanWithoutRootRights({dir / "a", dir / "b", dir / "listless", dir / "closed/x.txt", dir / "nosearch"});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(lines(result.out),
            (std::vector<std::string>{row({ax, "1", "", "", "", ""}), row({bx, "1", "", "", "", ""})}));
  EXPECT_EQ(lines(result.err), (std::vector<std::string>{
                                   "ombrell-scan: " + (dir / "b/locked") + ": Permission denied",
                                   "ombrell-scan: " + (dir / "listless") + ": Permission denied",
                                   "ombrell-scan: " + (dir / "closed/x.txt") + ": Permission denied",
                                   "ombrell-scan: " + (dir / "nosearch/x.txt") + ": Permission denied",
                               }));
}

TEST_F(ScanTreeTest, FoldersBeginningWithADotAreNotEntered) {
  // The root of the tree is given here, so the walk meets .hidden by itself. Its x.txt would be a
  // third row of the name group if it were entered.
  const Result result = scan({dir.path()});
  EXPECT_EQ(result.out.find(".hidden"), std::string::npos) << result.out;
  EXPECT_EQ(lines(result.out).size(), 2u);  // a/x.txt and b/x.txt
}

TEST_F(ScanTreeTest, WhatToLeaveOutAppliesToTheFilesFound) {
  // The one file of its size, so it has no row in the size mode. It is there for the limits to let
  // through: 2K is 2048 bytes and 3000 is above that.
  dir.writeFile("b/big.dat", std::string(3000, 'x'));
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> files;  // the rows of the size mode, sorted
  };
  const std::string big = dir / "b/big.dat";
  const std::string hidden = dir / ".hidden/x.txt";
  // A filter can act in two ways: it removes a file, or it takes away the partner a file needs to
  // be listed. With "--exclude a" the folder a goes and bx still pairs with by. Extensions ignore
  // case, so TXT keeps the .txt files too, and a second --ext adds to the first. Both limits
  // include their own value: a minimum and a maximum of 5 keep the files of 5 bytes.
  const Case cases[] = {
      {{}, {ax, bx, by}},
      {{"--exclude-dir", dir / "b"}, {}},
      {{"--exclude-dir", dir / "b/sub", "--exclude-dir=" + dir / "c.d"}, {ax, bx, by}},
      {{"--exclude", "y.*"}, {ax, bx}},
      {{"--exclude", dir / "b/*.txt"}, {ax, by}},  // case counts in patterns
      {{"--exclude", "a"}, {bx, by}},              // folders by name too
      {{"--hidden"}, {ax, bx, by, hidden}},
      {{"--hidden", "--exclude-dir", dir / ".hidden"}, {ax, bx, by}},
      {{"--ext", "TXT"}, {ax, bx, by}},
      {{"--ext", "txt", "--ext", "dat", "--min-size", "1"}, {ax, bx, by}},
      {{"--skip-ext", ".txt"}, {}},
      {{"--min-size", "2K"}, {}},  // big.dat alone
      {{"--max-size", "4"}, {}},   // only z.txt and the empty ones are that small
      {{"--max-size", "5", "--min-size", "5"}, {ax, bx, by}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--mode", "size"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {dir.path()});
    const Result result = scan(args);
    EXPECT_EQ(result.code, 0) << joined(c.options) << "\n" << result.err;
    std::vector<std::string> got;
    // Unnumbered fields do not matter here, so each row is cut at its first tab, which leaves the
    // path.
    for (const std::string& line : lines(result.out))
      got.push_back(line.substr(0, line.find('\t')));
    // Both sides are sorted, because three files of one size tie and come in the order of the
    // walk.
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected = c.files;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << joined(c.options);
  }
  // A PATH given is left out the same way: a file by its name, a folder left out with all in it.
  EXPECT_EQ(lines(scan({"--mode", "size", "--exclude", "y.TXT", ax, bx, by}).out).size(), 2u);
  // Leaving out b takes bx and b/sub with it although each is given by its own path. That leaves
  // ax alone, and a single file makes no group.
  EXPECT_EQ(lines(scan({"--mode", "size", "--exclude-dir", dir / "b", ax, dir / "b/sub", bx}).out).size(),
            0u);
  EXPECT_TRUE(scan({"--mode", "size", "--exclude-dir", dir / "b", ax, dir / "b"}).out.empty())
      << "b is not expanded";
}

// a/ holds the original, reached also through the link via -> a; b/ holds its copy.
TEST_F(ScanTreeTest, ProtectedFoldersByIdentityAndTheGroupsShown) {
  // Made before the first run, which names the link and not the folder: protection must be decided
  // by which folder it is, not by how the path is spelled.
  ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "via").c_str()), 0);
  // Takes the header off so that rows[0] is the first file. The empty check is needed because
  // erasing from an empty vector is undefined.
  const auto csvRows = [](const Result& result) {
    std::vector<std::string> rows = lines(result.out);
    if (!rows.empty()) rows.erase(rows.begin());  // the header
    return rows;
  };
  const Result result = scan({"--mode", "content", "--format", "csv", "--protect", dir / "via", ax, bx});
  EXPECT_EQ(result.code, 0) << result.err;
  const std::vector<std::string> rows = csvRows(result);
  ASSERT_EQ(rows.size(), 2u) << result.out;
  // rfind with position 0 can match at the very start alone, so this asks whether the row begins
  // with the path.
  EXPECT_EQ(rows[0].rfind(ax + ",", 0), 0u);
  // The last field tells whether the file is protected. Three characters are compared because csv
  // lines end in a carriage return, which lines() leaves in place.
  EXPECT_EQ(rows[0].substr(rows[0].size() - 3), ",1\r") << "protected through the link";
  EXPECT_EQ(rows[1].substr(rows[1].size() - 3), ",0\r");

  // Both files of the group are shown although just one of them is protected: the option picks
  // whole groups, not single files.
  const std::vector<std::string> withProtected =
      lines(scan({"--mode", "name", "--protect", dir / "a", "--with-protected", dir / "a", dir / "b"}).out);
  EXPECT_EQ(withProtected,
            (std::vector<std::string>{row({ax, "1", "", "", "", ""}), row({bx, "1", "", "", "", ""})}));
  // The folder c.d holds a file with a name of its own, so no group has a protected member and
  // nothing is left to show.
  EXPECT_TRUE(scan({"--mode", "name", "--protect", dir / "c.d", "--with-protected", dir.path()}).out.empty());

  // x.txt in a/ and b/: across the two PATHs a and b, not within the one PATH above them.
  EXPECT_EQ(lines(scan({"--mode", "name", "--across-roots", dir / "a", dir / "b"}).out).size(), 2u);
  // Here both files come from the same given path, so their group does not reach across two of
  // them.
  EXPECT_TRUE(scan({"--mode", "name", "--across-roots", dir.path()}).out.empty());
}

TEST_F(ScanTreeTest, SpecialFilesAreLeftOut) {
  const std::string fifo = dir / "fifo";
  // Opening a FIFO for reading waits until somebody opens it for writing. The command has to look
  // at the type first, or this run would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Result result = scan({"--mode", "content", fifo, ax, bx});
  // Leaving out a special file is told on standard error but does not count as a failure.
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(lines(result.out).size(), 2u);
  EXPECT_NE(result.err.find("not a regular file or folder"), std::string::npos);
}

TEST_F(ScanTreeTest, LinkedFolderIsLeftOut) {
  // Followed, the link would show every file twice, each paired with itself.
  const std::string link = dir / "link";
  ASSERT_EQ(::symlink((dir / "a").c_str(), link.c_str()), 0);
  // The link comes first, so if it were followed its spelling of x.txt would be the one shown in
  // the rows.
  const Result result = scan({link, dir / "a", dir / "b"});
  EXPECT_EQ(lines(result.out),
            (std::vector<std::string>{row({ax, "1", "", "", "", ""}), row({bx, "1", "", "", "", ""})}));
  EXPECT_NE(result.err.find("not a regular file or folder"), std::string::npos);
}

TEST_F(ScanTreeTest, AFileReachedThroughALinkedFolderIsOneFileAndNothingIsSaid) {
  // As for a file given twice: the first path stays, and a file is never its own copy.
  ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "link").c_str()), 0);
  // The link is in the middle of the path here, and the last part is a regular file, so the path
  // is accepted. Both paths lead to the same file, which leaves one file without a partner and
  // therefore no row.
  const Result result = scan({"--mode", "content", "--block", "whole", ax, dir / "link/x.txt"});
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  // The order decides the spelling: link/x.txt is given before ax, so the row shows the path
  // through the link and ax is dropped.
  const Result withCopy = scan({"--mode", "content", "--block", "whole", dir / "link/x.txt", ax, bx});
  EXPECT_EQ(lines(withCopy.out), (std::vector<std::string>{row({dir / "link/x.txt", "", "", "1", "", ""}),
                                                           row({bx, "", "", "1", "", ""})}));
}

TEST_F(ScanTreeTest, AFolderAndItsFuseMirrorListEachFileOnce) {
  // a/x.txt, b/x.txt and b/y.TXT hold five bytes each; mirror/ shows b/ through bindfs.
  const std::string mirror = dir.makeDir("mirror");
  const test::BindfsMirror mounted(dir / "b", mirror);
  // Not every machine can mount through FUSE, so the test is skipped there with the reason given
  // by the helper instead of failing.
  if (!mounted.mounted()) GTEST_SKIP() << mounted.refusal();
  const std::vector<std::string> content = {row({ax, "", "", "1", "", ""}), row({bx, "", "", "1", "", ""})};
  const std::vector<std::string> size = {row({ax, "", "5バイト", "", "", ""}),
                                         row({bx, "", "5バイト", "", "", ""}),
                                         row({by, "", "5バイト", "", "", ""})};
  // A mounted file system has a device number of its own, so device and inode alone do not show
  // that mirror/x.txt is b/x.txt. Counted twice, the content modes would give a third row and the
  // size mode two more. The content mode runs with whole files, with a given block and with the
  // default one.
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"--mode", "content", "--block", "whole"}, content},
      {{"--mode", "content", "--block", "64"}, content},
      {{"--mode", "content"}, content},
      {{"--mode", "size"}, size},
  };
  for (const auto& [options, expected] : cases) {
    std::vector<std::string> args = options;
    // The mirror comes last, so the paths under b are the ones that must stay.
    args.insert(args.end(), {dir / "a", dir / "b", mirror});
    const Result result = scan(args);
    EXPECT_EQ(result.code, 0) << joined(options) << "\n" << result.err;
    std::vector<std::string> got = lines(result.out);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << joined(options);
  }
}

TEST_F(ScanTreeTest, ATrailingDelimiterDoesNotMakeALinkedFolderFollowed) {
  const std::string link = dir / "link";
  ASSERT_EQ(::symlink((dir / "b").c_str(), link.c_str()), 0);
  // With a slash at its end the system resolves a path to the folder behind the link, so a plain
  // look at the type would see a folder. The slashes must be taken off first, however many there
  // are.
  for (const std::string& given : {link + "/", link + "//"}) {
    const Result result = scan({"--mode", "size", given, dir / "b"});
    EXPECT_EQ(result.out.find(link), std::string::npos) << given << "\n" << result.out;
    std::vector<std::string> got = lines(result.out);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{row({bx, "", "5バイト", "", "", ""}),
                                             row({by, "", "5バイト", "", "", ""})}))
        << "each file once, not also paired with itself through the link";
    EXPECT_NE(result.err.find("not a regular file or folder"), std::string::npos) << given;
  }
}

TEST_F(ScanTreeTest, ContentModeReadsFilesPastThePathLimit) {
  // 700 levels of "level/" are longer than the system's path limit; each holds an empty f.txt.
  const std::string top = dir.makeDir("deep");
  // Each level adds 6 characters, so the deepest path is over 4200 long and beyond the 4096 that
  // Linux takes in one call. The files cannot all be opened by their full path.
  const test::DeepChain chain(700, 1, "", {.folder = "level", .file = "f.txt", .in = top});
  const Result result = scan({"--mode", "content", top});
  // Cuts the message short, because a single path from this tree would fill pages.
  EXPECT_TRUE(result.err.empty()) << result.err.substr(0, 200);
  EXPECT_EQ(lines(result.out).size(), 700u) << "every empty file has the same content";
}

TEST_F(ScanTreeTest, TabsLineBreaksAndBackslashesInAFieldAreEscaped) {
  // Tab and backslash are in one name, so the escapes must stay distinct: a real tab becomes \t,
  // and a real backslash is doubled so that it cannot be read as the start of one.
  const std::string tab = dir.writeFile("t/a\tb\\c", "x");
  const std::string line = dir.writeFile("u/a\tb\\c", "x");
  // A raw line break in a name would split its row in two, which the count of four lines below
  // would show.
  const std::string other = dir.writeFile("n/p\nq", "y");
  const std::string same = dir.writeFile("m/p\nq", "y");
  const Result result = scan({tab, line, other, same});
  const std::vector<std::string> out = lines(result.out);
  // Must stop the test here, since the checks below read fixed places in the vector.
  ASSERT_EQ(out.size(), 4u) << result.out;
  for (const std::string& l : out)
    EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 5) << l;
  EXPECT_EQ(out[0], row({dir / "t/a\\tb\\\\c", "1", "", "", "", ""}));
  // The file under n was given before the one under m and is still first in its group: equal rows
  // keep the order given and are not sorted by path.
  EXPECT_EQ(out[2], row({dir / "n/p\\nq", "2", "", "", "", ""}));
}

TEST_F(ScanTreeTest, EachFormatWritesTheSameRows) {
  const std::vector<std::string> paths = {dir / "a", dir / "b"};
  // Takes the options by value because it adds the paths to them, so each call starts from the
  // list written at the call.
  auto withFormat = [&paths](std::vector<std::string> options) {
    options.insert(options.end(), paths.begin(), paths.end());
    return scan(options);
  };
  const Result plain = withFormat({"--mode", "content", "--block", "64"});
  const Result tsv = withFormat({"--mode", "content", "--block", "64", "--format", "tsv"});
  EXPECT_EQ(tsv.code, 0);
  EXPECT_EQ(tsv.out, plain.out) << "tsv is the default";
  EXPECT_EQ(lines(tsv.out),
            (std::vector<std::string>{row({ax, "", "", "1", "", ""}), row({bx, "", "", "1", "", ""})}));

  const Result csv = withFormat({"--mode", "content", "--block", "64", "--format=csv"});
  EXPECT_EQ(csv.code, 0) << csv.err;
  const std::vector<std::string> csvLines = lines(csv.out);
  ASSERT_EQ(csvLines.size(), 3u) << csv.out;
  // A UTF-8 byte order mark comes before the first header name and once only, as the next line
  // begins directly with the path.
  EXPECT_EQ(csvLines[0].rfind("\xEF\xBB\xBFファイル名,", 0), 0u) << csvLines[0];
  // After the path come empty fields for name group and size, content group 1, empty date and
  // extension, and then the plain size in bytes. So 5 is there although no size column was asked
  // for.
  EXPECT_EQ(csvLines[1].rfind(ax + ",,,1,,,5,", 0), 0u) << csvLines[1];
  EXPECT_EQ(csvLines[1].substr(csvLines[1].size() - 7), ",1,0,0\r")
      << "group 1, neither checked nor protected";

  const Result json = withFormat({"--mode", "content", "--block", "64", "--format", "json"});
  EXPECT_EQ(json.code, 0) << json.err;
  // Checks the start of the text, and with it the order of the keys: format and version come
  // before the settings, so a reader can tell what it has before going on.
  EXPECT_EQ(
      json.out.rfind("{\"format\":\"ombrell-results\",\"version\":1,\"mode\":\"content\",\"block\":64,", 0),
      0u)
      << json.out;
  // Groups and sizes are strings in json, empty where the mode does not fill them, while block
  // above is a number.
  EXPECT_NE(
      json.out.find("{\"path\":\"" + bx + "\",\"name_group\":\"\",\"size\":\"\",\"content_group\":\"1\","),
      std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"checked\":false,\"protected\":false,\"file_date\":"), std::string::npos);

  const Result unknown = withFormat({"--format", "html"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("unknown format 'html'"), std::string::npos) << unknown.err;
}

TEST_F(ScanTreeTest, ANameThatIsNotUtf8IsWrittenAsTheHelpSaysForEachFormat) {
  // "テスト.txt" in code page 932 bytes, beside a copy of its content.
  const std::string raw = dir.writeFile("sjis/\x83\x65\x83\x58\x83\x67.txt", "hello");
  // The same name as UTF-8 text, which is the form csv and json must show.
  const std::string shown = dir / "sjis/テスト.txt";
  const std::string help = scan({"--help"}).out;
  EXPECT_NE(help.find("tsv (default): the lines above, each name as the bytes it has on disk"),
            std::string::npos);
  EXPECT_NE(
      help.find("In csv and json a name that is not\n                   UTF-8 is written as shown on screen"),
      std::string::npos);
  // The raw name and ax have the same content, so both are listed and each output contains the row
  // with the odd name.
  const auto output = [&](const char* format) {
    return scan({"--mode", "content", "--format", format, raw, ax}).out;
  };
  const std::string tsv = output("tsv");
  // A tab follows the path in its row, so the name is matched up to its end.
  EXPECT_NE(tsv.find(raw + "\t"), std::string::npos) << "the bytes on disk";
  EXPECT_EQ(tsv.find(shown), std::string::npos);
  for (const char* format : {"csv", "json"}) {
    // The raw bytes are not valid UTF-8, and a csv or json text containing them would not be valid
    // either; hence the second check that they are absent.
    const std::string text = output(format);
    EXPECT_NE(text.find(shown), std::string::npos) << format << ": as shown on screen";
    EXPECT_EQ(text.find(raw), std::string::npos) << format;
  }
  // Next to the readable path json has this further field for the name.
  EXPECT_NE(output("json").find("\"path_base64\":\""), std::string::npos);
}

TEST_F(ScanTreeTest, ProgressOnlyWhenAsked) {
  EXPECT_EQ(scan({dir / "a", dir / "b"}).err, "");
  const Result shown = scan({dir / "a", dir / "b"}, true);
  // A carriage return moves back to the start of the line, so each report overwrites the one
  // before. It goes to the error stream, which leaves the rows as they were.
  EXPECT_NE(shown.err.find("\r"), std::string::npos);
  EXPECT_EQ(lines(shown.out).size(), 2u);
}

TEST_F(ScanTreeTest, OutputThatCannotBeWrittenExitsWithOne) {
  std::ostream broken(nullptr);  // every write fails
  std::ostringstream err;
  EXPECT_EQ(RunScanCommand({dir / "a", dir / "b"}, broken, err), 1);
  // The stream failed without a system call behind it, so the message ends here without a reason;
  // the next test covers a failure that has one.
  EXPECT_EQ(err.str(), "ombrell-scan: cannot write the rows to standard output\n");
}

TEST_F(ScanTreeTest, AFullDiskUnderStandardOutputIsNamedAsTheReason) {
  // Linux accepts opening this device and then fails each write to it with "No space left on
  // device", which stands in for a full disk.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  std::ostringstream err;
  {
    // Buffer and stream live in an inner block, so both are gone before the descriptor under them
    // is closed.
    DescriptorOutput buffer(full);
    std::ostream out(&buffer);
    EXPECT_EQ(RunScanCommand({dir / "a", dir / "b"}, out, err), 1);
  }
  ::close(full);
  EXPECT_EQ(err.str(), "ombrell-scan: cannot write the rows to standard output: No space left on device\n");
}

TEST_F(ScanTreeTest, RunningOutOfMemoryInAWorkerSaysSoAndWritesNoRows) {
  // A given block and whole files behave differently when a file cannot be read, so running out of
  // memory is tried with both.
  for (const char* block : {"1024", "whole"}) {
    SCOPED_TRACE(block);
    // Made anew in each round and gone at its end, so the failure does not leak into the other
    // round or into later tests.
    const FailWorkerAllocations failing;
    const Result result = scan({"--mode", "content", "--block", block, dir / "a", dir / "b"});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out, "") << "a list cut short is no answer";
    EXPECT_EQ(result.err, "ombrell-scan: out of memory\n");
  }
}

TEST(ScanCommandTest, RunningOutOfDescriptorsInTheWalkSaysWhereAndEndsTheSearch) {
  TempDir dir;
  std::string folder;
  for (int level = 0; level < 40; ++level) {
    // Each round adds one level, giving d0/, then d0/d1/ and so on. Every level gets two files of
    // the same name, one of them in a side folder s, which makes 80 files in one name group.
    folder += "d" + std::to_string(level) + "/";
    dir.writeFile(folder + "same.txt", "x");
    dir.writeFile(folder + "s/same.txt", "x");
  }
  // With descriptors enough, every file; with few, it stops and says so.
  EXPECT_EQ(lines(scan({dir.path()}).out).size(), 80u);
  // Declared outside the block so that it can be checked after the shortage has ended, when the
  // test has its descriptors back.
  Result result;
  {
    const RunOutOfFolderDescriptors runOut(8);
    result = scan({dir.path()});
  }
  EXPECT_EQ(result.code, 1);
  // The walk had already met some of the files, but a list that stops halfway is not printed.
  EXPECT_EQ(result.out, "");
  const std::vector<std::string> said = lines(result.err);
  ASSERT_FALSE(said.empty());
  // The closing words must be in the last line, after which nothing more is said about the folders
  // not reached.
  EXPECT_TRUE(said.back().ends_with(": Too many open files; the search ends")) << result.err;
  EXPECT_EQ(said.size(), 2u) << "the folder it could not open, then the end: " << result.err;
}

TEST_F(ScanTreeTest, FileThatCannotBeReadExitsWithOne) {
  test::openToEveryone(dir.path());
  ASSERT_EQ(::chmod(bx.c_str(), 0), 0);
  // Without --block one unreadable file ends the whole search, so even ax has no row. With whole
  // files the search goes on, as the next test shows.
  const Result result = scanWithoutRootRights({"--mode", "content", ax, bx});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "ombrell-scan: cannot open " + bx + ": Permission denied; the search ends\n");
}

TEST_F(ScanTreeTest, OverWholeFilesAFileThatCannotBeReadIsReportedAndLeftOut) {
  const std::string dx = dir.writeFile("d/x.txt", "hello");
  const std::string locked = dir.writeFile("d/locked.txt", "other");
  test::openToEveryone(dir.path());
  ASSERT_EQ(::chmod(bx.c_str(), 0), 0);
  // The owner may write but not read: being allowed to touch the file in some way is not enough.
  ASSERT_EQ(::chmod(locked.c_str(), 0200), 0);
  const Result result =
      scanWithoutRootRights({"--mode", "content", "--block", "whole", ax, bx, by, dx, locked});
  // The code is 1 although a complete group was printed, because two files are missing from the
  // comparison.
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(lines(result.out),
            (std::vector<std::string>{row({ax, "", "", "1", "", ""}), row({dx, "", "", "1", "", ""})}));
  EXPECT_EQ(lines(result.err), (std::vector<std::string>{"ombrell-scan: " + bx + ": Permission denied",
                                                         "ombrell-scan: " + locked + ": Permission denied"}));
}

TEST_F(ScanTreeTest, HardLinksAndTheIgnoreListDecideWhichContentGroupsAreShown) {
  const std::string link = dir / "a/x-link";
  ASSERT_EQ(::link(ax.c_str(), link.c_str()), 0);
  // Points the settings folder into the test's own tree, so the list saved below does not mix with
  // the one of the user running the test.
  const test::ScopedEnv configHome("XDG_CONFIG_HOME", dir / "config");
  // This file and its second name l2 are one file on disk. With nothing else of this content there
  // is no group, unless hard links are counted as files.
  const std::string lone = dir.writeFile("lone/l", "alone");
  ASSERT_EQ(::link(lone.c_str(), (dir / "lone/l2").c_str()), 0);
  // The rows in byte order: the walk meets the names of a folder in the order the folder has them.
  const auto content = [this](std::vector<std::string> options) {
    // The options of the case go between the fixed mode and the folders. The result comes back
    // together with its sorted rows, because some checks need the code or messages and others the
    // rows.
    options.insert(options.begin(), {"--mode", "content", "--block", "64"});
    options.insert(options.end(), {dir / "a", dir / "b", dir / "lone"});
    Result result = scan(options);
    std::vector<std::string> sorted = lines(result.out);
    std::sort(sorted.begin(), sorted.end());
    return std::make_pair(result, sorted);
  };
  // Byte order puts x-link before x.txt, as the hyphen comes before the dot. Both names of the one
  // file are shown because bx is a second file with the same content.
  const std::vector<std::string> all = {row({link, "", "", "1", "", ""}), row({ax, "", "", "1", "", ""}),
                                        row({bx, "", "", "1", "", ""})};
  EXPECT_EQ(content({}).second, all) << "lone/l and its other name are one file";
  EXPECT_EQ(content({"--hide-shared-groups"}).second, all) << "nothing shares its blocks here";
  EXPECT_EQ(content({"--hard-links-as-files"}).second,
            (std::vector<std::string>{all[0], all[1], all[2], row({lone, "", "", "2", "", ""}),
                                      row({dir / "lone/l2", "", "", "2", "", ""})}));

  // A list that does not exist yet counts as an empty one and is no error.
  EXPECT_EQ(content({"--ignore-list"}).second, all) << "no list yet: nothing is left out";
  TIgnoreList list;
  // Records a file by path, identity and file system, as it is now. The identity is taken without
  // a check, so the path must exist.
  const auto recorded = [](const std::string& path) {
    const FileIdentity file = *CurrentIdentity(path);
    return TIgnoredFile{path, file, FileSystemKeyAt(path, file.device)};
  };
  // Names all three members, the second hard link included, which is the whole group as the
  // command shows it.
  list.Add(TIgnoredGroup{smContentMatch, 0, {recorded(ax), recorded(link), recorded(bx)}});
  int error = 0;
  ASSERT_TRUE(SaveIgnoreList(list, IgnoreListPath(), error));
  const Result ignored = content({"--ignore-list"}).first;
  EXPECT_EQ(ignored.code, 0) << ignored.err;
  EXPECT_EQ(ignored.out, "");
  EXPECT_EQ(content({}).second, all) << "only where asked";

  test::TempDir other;
  // Valid json, but an array is not what an ignore list looks like, so the file can be read and
  // still not be used.
  const std::string broken = other.writeFile("ombrell/ignored-groups.json", "[]");
  // Replaces the setting made above until the test ends.
  const test::ScopedEnv brokenHome("XDG_CONFIG_HOME", other.path());
  const Result refused = content({"--ignore-list"}).first;
  // The command refuses to go on without the list it was asked to use, since it would show groups
  // the user has put aside.
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "ombrell-scan: " + broken + ": not an ignore list\n");
  EXPECT_EQ(test::fileContents(broken), "[]") << "left as it is";
}

// Trees of files in groups for the verdict cache, whose changes are old enough to be recorded.
class ScanCacheTest : public ::testing::Test {
 protected:
  // count files in folder, in groups of three of one size and content.
  std::vector<std::string> tree(const std::string& folder, int count, char seed) {
    // Integer division makes the groups: f0 to f2 get 100 times the seed letter, f3 to f5 get 101
    // times the next one. With thousands of files the letters repeat after 256 groups, but each
    // group has its own length, so no two groups of one tree are alike.
    std::vector<std::string> files;
    for (int k = 0; k < count; ++k)
      files.push_back(dir.writeFile(folder + "/f" + std::to_string(k),
                                    std::string(100 + k / 3, static_cast<char>(seed + k / 3))));
    return files;
  }
  void settle(const std::vector<std::string>& files) {
    // Waits until the clock is a second past the changes of these files; without that a run would
    // not record them and the next would read them again. A failed ASSERT leaves this helper
    // alone, not the test that called it.
    ASSERT_TRUE(test::awaitClockPastChanges(dir.path(), files, 1'000'000'000));
  }

  TempDir dir;
  TempDir cacheHome;
  // Members are built in the order they are declared, so cacheHome must stay above this line,
  // which uses its path. It also keeps the tests away from the user's own cache.
  test::ScopedEnv xdg{"XDG_CACHE_HOME", cacheHome.path()};
  // Files a second old are recorded: as if the kernel wrote changed pages back at once.
  test::ScopedEnv writtenBack{"OMBRELL_DIRTY_PAGE_WINDOW_CENTISECS", "0"};
};

TEST_F(ScanCacheTest, TheCacheIsUsedOnlyWhenAskedForAndWhereItIsPlaced) {
  const std::vector<std::string> files = tree("t", 6, 'a');
  settle(files);
  const std::vector<std::string> whole = {"--mode", "content", "--block", "whole", dir / "t"};
  const Result plain = scan(whole);
  ASSERT_EQ(plain.code, 0);
  // Six files in two groups of three, so each of them has a row.
  ASSERT_EQ(lines(plain.out).size(), 6u);
  EXPECT_FALSE(test::pathExists(cacheHome / "ombrell")) << "no side effects without --cache";
  std::vector<std::string> cached = whole;
  cached.insert(cached.begin(), "--cache");
  // The first run with the cache fills it. Its rows must be the same as without, since the cache
  // may save reading but not change the answer.
  EXPECT_EQ(scan(cached).out, plain.out);
  EXPECT_TRUE(test::pathExists(cacheHome / (std::string("ombrell/") + VerdictStore::kFileName)));
  {
    // Watches from here on, so the reads of the runs before it are not counted.
    test::ReadWatch watch({dir / "t"});
    EXPECT_EQ(scan(cached).out, plain.out);
    EXPECT_TRUE(watch.Take().empty()) << "the second run reads nothing";
  }
  std::vector<std::string> placed = whole;
  // Given without --cache, and with a space in the folder's name.
  placed.insert(placed.begin(), {"--cache-dir", dir / "own cache"});
  EXPECT_EQ(scan(placed).out, plain.out);
  EXPECT_TRUE(test::pathExists(dir / (std::string("own cache/") + VerdictStore::kFileName)))
      << "--cache-dir is --cache";
  // An empty folder name is bad usage, not a request for the usual place.
  EXPECT_EQ(scan({"--cache-dir=", dir / "t"}).code, 2);
}

TEST_F(ScanCacheTest, AStoreThatCannotBeUsedIsToldOnStandardErrorAndTheSearchGoesOn) {
  const std::vector<std::string> files = tree("t", 3, 'a');
  // The right name in the right place, but filled with bytes that are no store.
  const std::string store =
      dir.writeFile("cache/" + std::string(VerdictStore::kFileName), std::string(4096, 'x'));
  const Result result =
      scan({"--cache-dir", dir / "cache", "--mode", "content", "--block", "whole", dir / "t"});
  // The cache is a help and not a source of rows, so losing it does not count as a failure of the
  // search.
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(lines(result.out).size(), 3u);
  const std::vector<std::string> told = lines(result.err);
  ASSERT_EQ(told.size(), 1u);
  // The message is checked in three pieces, because the reason in brackets and the end of the name
  // it is set aside under are not fixed here.
  EXPECT_EQ(
      told[0].rfind("ombrell-scan: the verdict cache " + store + " is damaged or not a verdict cache (", 0),
      0u)
      << told[0];
  EXPECT_NE(told[0].find("; set aside as " + store + ".aside-"), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("; searching without it"), std::string::npos) << told[0];
}

// ombrell-scan with the cache on the given folders, started as programs side by side.
void scanAtOnce(const std::string& cache, const std::vector<std::vector<std::string>>& runs) {
  std::vector<std::unique_ptr<test::ChildProcess>> programs;
  // Starts all the programs before reading from any of them, so that they really work on the cache
  // at the same time.
  for (const std::vector<std::string>& folders : runs) {
    std::vector<std::string> argv = {
        OMBRELL_SCAN_PROGRAM, "--cache-dir", cache, "--mode", "content", "--block", "whole"};
    argv.insert(argv.end(), folders.begin(), folders.end());
    programs.push_back(std::make_unique<test::ChildProcess>(argv, test::environmentWith({})));
    ASSERT_TRUE(programs.back()->started());
    // The programs take nothing from standard input, so it is closed at once.
    programs.back()->closeInput();
  }
  for (std::size_t k = 0; k < programs.size(); ++k) {
    // Each folder has 3000 files in groups of three, so every file has a row and the count follows
    // from the number of folders given.
    EXPECT_EQ(lines(programs[k]->readAll(std::chrono::minutes(2))).size(), 3000 * runs[k].size()) << k;
    EXPECT_EQ(programs[k]->wait(std::chrono::minutes(2)), 0) << k;
  }
}

TEST_F(ScanCacheTest, TwoProgramsWritingTheCacheAtOnceBothRecordWhatTheyProved) {
  std::vector<std::string> all = tree("one", 3000, 'a');
  // One letter further on than the first tree: for each length there is a group in both trees with
  // different content. A run over both has to compare them, which neither single run did.
  const std::vector<std::string> second = tree("two", 3000, 'b');
  all.insert(all.end(), second.begin(), second.end());
  settle(all);
  // Beside the two trees and not inside them, so reading the cache is not counted by the watch.
  const std::string cache = dir / "cache";
  // The files the next run reads.
  const auto readByAScanOfBoth = [&] {
    test::ReadWatch watch({dir / "one", dir / "two"});
    const Result result =
        scan({"--cache-dir", cache, "--mode", "content", "--block", "whole", dir / "one", dir / "two"});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(lines(result.out).size(), 6000u);
    return watch.Take().size();
  };
  // Each program works on a tree of its own, so their records do not overlap and neither may push
  // out the other's. Afterwards a run over both reads one file for each of the 1000 groups in each
  // tree, which is 2000.
  scanAtOnce(cache, {{dir / "one"}, {dir / "two"}});
  // Each recorded all it proved, but no run compared the two trees: one file of each class is
  // read now, once.
  EXPECT_EQ(readByAScanOfBoth(), 2000u);
  // The comparison between the trees was recorded by the run before, so nothing is left to read.
  EXPECT_EQ(readByAScanOfBoth(), 0u);
  // Two programs writing the same rows at once: whichever wrote last, its rows are whole.
  std::filesystem::remove_all(cache);
  // Both programs now compare both trees, so the next run finds everything it needs in the cache.
  scanAtOnce(cache, {{dir / "one", dir / "two"}, {dir / "one", dir / "two"}});
  EXPECT_EQ(readByAScanOfBoth(), 0u);
}

// A chain of twenty thousand folders whose deepest two hundred hold one file each, all alike: the
// whole-file mode expands it, looks every file up and compares them, one group of all of them.
TEST(ScanCommandDeep, TwentyThousandLevelsAreExpandedLookedUpAndCompared) {
  constexpr int kDepth = 20000;
  constexpr int kFiles = 200;
  // Files begin at level 20000 - 200 + 1 = 19801 and go down to 20000, which makes 200.
  const test::DeepChain chain(kDepth, kDepth - kFiles + 1, std::string(100, 'x'));
  const Result result = scan({"--mode", "content", "--block", "whole", chain.root()});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> rows = lines(result.out);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFiles));
  const std::string deepest = chain.folder(kDepth);
  // Levels are counted from 1, so one more place is needed for the deepest; place 0 is not used.
  std::vector<int> seen(kDepth + 1, 0);
  for (const std::string& row : rows) {
    const std::string path = row.substr(0, row.find('\t'));
    // Each level adds 2 characters to the path and the file "/f" another 2. With a root of 10
    // characters a file at level 3 has a path of 10 + 6 + 2 = 18, and (18 - 10 - 2) / 2 gives 3
    // back.
    const std::size_t level = (path.size() - chain.root().size() - 2) / 2;
    // The path up to this level must be the start of the deepest folder's path, which catches a
    // part that is missing or swapped and not just a wrong length.
    ASSERT_EQ(path, deepest.substr(0, chain.root().size() + 2 * level) + "/f");
    ASSERT_GT(level, static_cast<std::size_t>(kDepth - kFiles));
    ++seen[level];
    // Path, name group, size, content group 1 for all of them.
    const std::size_t group = row.find('\t', row.find('\t', row.find('\t') + 1) + 1) + 1;
    // The three nested searches step over three tabs, so group is where the fourth field starts,
    // and the field runs to the next tab.
    EXPECT_EQ(row.substr(group, row.find('\t', group) - group), "1");
  }
  // Exactly 200 levels were seen once. Together with the 200 rows this rules out both a missing
  // file and one listed twice.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kFiles);
}

}  // namespace
}  // namespace ombrell

namespace ombrell {
namespace {

// A picture of soft bands (no painter: the command has no window system), written as format; a
// patch of grey in its middle where patched.
void WritePicture(const std::string& path, int width, int height, int seed, const char* format,
                  bool patched = false) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Positions are taken as a share of the width and height, so the same seed gives the same
      // picture at any size, and 400 by 300 is a true half of 800 by 600.
      const double u = static_cast<double>(x) / width;
      const double v = static_cast<double>(y) / height;
      // 127 plus or minus 120 stays between 7 and 247, so no colour leaves the range of 0 to 255.
      const int r = static_cast<int>(127 + 120 * std::sin(6.0 * u * (seed + 1) + 2.0 * v));
      const int g = static_cast<int>(127 + 120 * std::cos(4.0 * v * (seed + 2) - u));
      const int b = static_cast<int>(127 + 120 * std::sin(3.0 * (u + v) * (seed + 1)));
      // Covers 24 percent of each side around the centre, about 192 by 144 pixels in a picture of
      // 800 by 600.
      const bool patch = patched && std::abs(u - 0.5) < 0.12 && std::abs(v - 0.5) < 0.12;
      image.setPixel(x, y, patch ? qRgb(127, 127, 127) : qRgb(r, g, b));
    }
  QImageWriter writer(QString::fromStdString(path), format);
  writer.setQuality(85);
  // A failed ASSERT returns from this function alone; the test that called it goes on.
  ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
}

TEST(ScanCommandPictures, SimilarPicturesArePrintedWithTheirGroupDistanceAndPixels) {
  TempDir dir;
  const std::string photo = dir / "photo.png";
  const std::string half = dir / "half.jpg";
  const std::string other = dir / "other.png";
  WritePicture(photo, 800, 600, 1, "png");
  WritePicture(half, 400, 300, 1, "jpeg");
  // Another seed changes the number of bands, so this picture has the size of photo.png but not
  // its look.
  WritePicture(other, 800, 600, 4, "png");
  dir.writeFile("notes.txt", "not a picture");
  const Result result = scan({"--mode", "similar-image", photo, half, other, dir / "notes.txt"});
  EXPECT_EQ(result.code, 0) << "a file that is no picture is no failure";
  const std::vector<std::string> out = lines(result.out);
  ASSERT_EQ(out.size(), 2u) << result.out;
  // This mode adds three fields after the usual six: picture group, distance and size in pixels.
  // Five fields after the path are empty, hence six tabs before the group. The first picture of
  // the group has distance 0.
  EXPECT_EQ(out[0], photo + "\t\t\t\t\t\t1\t0\t800×600");
  // The 8 characters after the path are six tabs, the group and one more tab. The distance behind
  // them is left open, since scaling and JPEG can change a few bits.
  EXPECT_EQ(out[1].substr(0, half.size() + 8), half + "\t\t\t\t\t\t1\t");
  EXPECT_NE(out[1].find("\t400×300"), std::string::npos);
  // Counts the text file alone: other.png can be decoded and merely has no partner, which is not
  // worth a message.
  EXPECT_EQ(result.err, "ombrell-scan: left out 1 file that is no picture that can be decoded\n");
}

TEST(ScanCommandPictures, TheDistanceGivenIsTheMostBitsAPictureMayDiffer) {
  TempDir dir;
  const std::string photo = dir / "photo.png";
  const std::string other = dir / "patched.png";
  WritePicture(photo, 800, 600, 1, "png");
  WritePicture(other, 800, 600, 1, "png", true);
  // 32 is the largest distance accepted, so the pair is found whatever its exact distance within
  // that range, and the real one can be read from the row.
  const std::vector<std::string> out =
      lines(scan({"--mode", "similar-image", "--distance", "32", photo, other}).out);
  ASSERT_EQ(out.size(), 2u) << "alike in shape and colours, some bits apart";
  // The distance is the last field but one. The inner search finds the tab before the pixels, the
  // outer one the tab before the distance, and stoi stops at the tab after the number.
  const int distance = std::stoi(out[1].substr(out[1].rfind('\t', out[1].rfind('\t') - 1) + 1));
  // With 0 the last check would ask for -1, which is a usage error with empty output, and the test
  // would pass without having tried the limit.
  ASSERT_GT(distance, 0);
  const auto withDistance = [&](int d) {
    return scan({"--mode", "similar-image", "--distance", std::to_string(d), photo, other}).out;
  };
  EXPECT_NE(withDistance(distance), "");
  // The limit includes its own value: at the measured distance the pair is shown, and one less
  // gives no rows.
  EXPECT_EQ(withDistance(distance - 1), "");
}

}  // namespace
}  // namespace ombrell
