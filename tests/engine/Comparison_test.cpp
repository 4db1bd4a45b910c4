/*
 * Checks CompareFiles against a direct reference that visits every pair of files and applies the
 * matching rule literally. Random tables of RefFile feed both sides: pairwise works on the files
 * themselves, while tableOf and digestsOf turn them into the engine's input. The marks and run
 * values are compared first, then the finished six-column texts from refRows and engineRows. Small
 * fixed tables after that pin down numbering, zero sizes, single-file tables and early stopping.
 */
#include "engine/Comparison.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "engine/PadNumber.h"
#include "engine/PathParts.h"
#include "engine/ResultRows.h"
#include "engine/RowBuilder.h"
#include "text/VB.h"
#include "text/modStringCut.h"

namespace ombrell {
namespace {

// ---- The literal pairwise algorithm, kept as the reference ----

struct RefFile {
  std::string path;
  int64_t size = 0;
  TDateTime time = 0;
  std::string signature;  // the leading bytes themselves
};

// Zero or an empty string means "not marked", which is why a matching size of 0 leaves no trace
// here.
struct RefRow {
  int32_t NameNo = 0;
  int64_t FileSize = 0;
  int32_t DataNo = 0;
  std::string FileDate;
  std::string FileExt;
};

using Texts = std::array<std::string, 6>;

// From the last whole-character "." to the end, when no "/" follows it.
std::string refExtension(const std::string& path) {
  // Steps by whole characters of the active code page, so a trailing byte that happens to equal
  // "." or "/" is not taken for one.
  const CodePage cp = CodePage::Active();
  std::size_t dot = std::string::npos;
  for (std::size_t at = 0; at < path.size(); at += cp.CharLength(path, at)) {
    if (path[at] == '.') dot = at;
    // A dot in a folder name is dropped again: "/e.x/a" finds the dot at 2, then the slash at 4
    // clears it and the result is empty.
    if (path[at] == '/') dot = std::string::npos;
  }
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string refName(const std::string& path) {
  return StringCut(path, "/", 2, 0);
}

// Gives a matching pair one shared group number. The counter advances only when neither side has a
// number yet; otherwise the existing number is passed across, with a's winning if both are set.
void number(int32_t& a, int32_t& b, int32_t& counter) {
  if (a == 0 && b == 0) {
    a = b = counter++;
  } else if (a != 0) {
    b = a;
  } else {
    a = b;
  }
}

// Same spreading as number(), but with the matched text itself as the mark. An empty v leaves both
// sides unmarked.
void label(std::string& a, std::string& b, const std::string& v) {
  if (a.empty() && b.empty()) {
    a = b = v;
  } else if (!a.empty()) {
    b = a;
  } else {
    a = b;
  }
}

void pairwise(const std::vector<RefFile>& files, const TComparisonRule& rule, std::vector<RefRow>& t,
              TRunValues& values) {
  const int64_t n = static_cast<int64_t>(files.size());
  // Every pair is visited once with i < j, in ascending order, and that order decides which group
  // gets the lower number. With fewer than two files neither loop body runs, so even the "given"
  // modes mark nothing.
  for (int64_t i = 0; i <= n - 2; ++i) {
    for (int64_t j = i + 1; j <= n - 1; ++j) {
      RefRow& A = t[i];
      RefRow& B = t[j];
      const RefFile& FA = files[i];
      const RefFile& FB = files[j];
      switch (rule.Mode) {
        case smNameMatch:
          if (refName(FA.path) == refName(FB.path)) number(A.NameNo, B.NameNo, values.NameCount);
          break;
        case smSizeMatch:
          if (FA.size == FB.size) {
            // For two empty files this branch runs but stores 0, so they stay unmarked and SizeMax
            // does not move.
            if (A.FileSize == 0 && B.FileSize == 0) {
              A.FileSize = B.FileSize = FA.size;
              if (FA.size > values.SizeMax) values.SizeMax = FA.size;
            } else if (A.FileSize != 0) {
              B.FileSize = A.FileSize;
            } else {
              A.FileSize = B.FileSize;
            }
          }
          break;
        case smContentMatch:
          if (FA.signature == FB.signature) number(A.DataNo, B.DataNo, values.DataCount);
          break;
        case smDateMatch:
          // The match is on the raw time values; DateText only supplies the label. Times 37501.5
          // and 37501.25 therefore do not match each other.
          if (FA.time == FB.time) label(A.FileDate, B.FileDate, DateText(FA.time));
          break;
        case smExtMatch: {
          const std::string ea = refExtension(FA.path);
          // Files without an extension are not grouped with one another, but a lone "." counts as
          // an extension.
          if (ea == refExtension(FB.path) && !ea.empty()) label(A.FileExt, B.FileExt, ea);
          break;
        }
        case smNameGiven:
          // NameCount is read and not advanced, so all files containing the fragment share one
          // number, and testing a file again in later pairs writes the same value.
          if (VBInStr(FA.path, rule.NameFragment) > 0) A.NameNo = values.NameCount;
          if (VBInStr(FB.path, rule.NameFragment) > 0) B.NameNo = values.NameCount;
          break;
        case smDateGiven: {
          const std::string given = DateText(rule.GivenDate);
          // Unlike smDateMatch, this compares the formatted texts, so times that differ but format
          // alike both match.
          if (DateText(FA.time) == given) A.FileDate = DateText(FA.time);
          if (DateText(FB.time) == given) B.FileDate = DateText(FB.time);
          break;
        }
        case smSimilarImage:
          break;  // pictures are grouped apart from the table
      }
    }
  }
}

// Builds the expected column texts for marked files. It writes the extra columns into t, so any
// check of the bare marks has to come before this call.
std::vector<Texts> refRows(const std::vector<RefFile>& files, std::vector<RefRow>& t, const TRunValues& v,
                           const TExtraColumns& extra) {
  std::vector<Texts> rows;
  for (std::size_t k = 0; k < files.size(); ++k) {
    RefRow& r = t[k];
    // Must be tested before the extra columns are filled in, or an unmarked file would gain a row
    // just because its size or date was requested.
    if (r.NameNo + r.FileSize + r.DataNo + VBLen(r.FileDate) + VBLen(r.FileExt) <= 0) continue;
    if (extra.Size) r.FileSize = files[k].size;
    if (extra.Date) r.FileDate = DateText(files[k].time);
    if (extra.Ext) r.FileExt = refExtension(files[k].path);
    Texts texts;
    texts[0] = files[k].path;
    if (r.NameNo != 0) texts[1] = PadNumber(r.NameNo, v.NameCount, true);
    if (r.FileSize != 0) texts[2] = PadNumber(r.FileSize, v.SizeMax, false) + "バイト";
    if (r.DataNo != 0) texts[3] = PadNumber(r.DataNo, v.DataCount, true);
    texts[4] = r.FileDate;
    texts[5] = r.FileExt;
    rows.push_back(texts);
  }
  return rows;
}

// ---- The engine's side ----

std::vector<FileData> tableOf(const std::vector<RefFile>& files) {
  std::vector<FileData> table;
  for (const RefFile& f : files)
    table.push_back(FileData{f.path, f.time, FileIdentity{.size = f.size}});
  return table;
}

std::vector<TContentDigest> digestsOf(const std::vector<RefFile>& files) {
  std::vector<TContentDigest> digests;
  for (const RefFile& f : files)
    digests.push_back(DigestOf(f.signature.data(), f.signature.size()));
  return digests;
}

const TCheckPoint kGoOn = [](int64_t) { return true; };

std::vector<Texts> engineRows(const std::vector<FileData>& table, std::vector<tSearchFiles>& t,
                              const TRunValues& v, const TExtraColumns& extra) {
  TResultRows rows;
  rows.SetReferences(v.NameCount, v.SizeMax, v.DataCount);
  for (std::size_t k = 0; k < table.size(); ++k) {
    // IsMarked looks at the comparison's own marks; the extra columns enter only through
    // ResultRowOf, matching the order in refRows.
    if (IsMarked(t[k])) rows.Add(ResultRowOf(table[k], t[k], extra));
  }
  std::vector<Texts> texts(rows.Count());
  for (std::size_t i = 0; i < rows.Count(); ++i) {
    for (int32_t c = 0; c < 6; ++c)
      texts[i][c] = rows.ColumnText(i, c);
  }
  return texts;
}

// ---- Random tables ----

template <class T, std::size_t N>
const T& pick(std::mt19937& rng, const std::array<T, N>& choices) {
  // The distribution includes both ends, hence N - 1. A value listed twice in a choice array is
  // drawn twice as often.
  return choices[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

RefFile randomFile(std::mt19937& rng) {
  static const std::array<std::string, 5> folders = {"/d/", "/e.x/", "/日本/", "/d/sub/", "/"};
  static const std::array<std::string, 7> stems = {"a", "b", "A", "", "日", "a.b", "c"};
  static const std::array<std::string, 7> exts = {".txt", ".TXT", ".jp語", "", ".", ".txt", ""};
  // The two largest sizes do not fit in 32 bits: 4294967296 would truncate to 0 and so look like
  // an empty file.
  static const std::array<int64_t, 8> sizes = {0, 1, 2, 20, 100, 500, 4294967296LL, 5368709120LL};
  // 0.0 and -0.0 compare equal though their bits differ, so grouping by bit pattern would disagree
  // with the reference.
  static const std::array<TDateTime, 8> times = {0.0,     -0.0, 37501.5,      37501.25,
                                                 37502.0, -1.5, 45000.999988, 37501.5};
  // The one-byte string is built by length because a "\0" literal would convert to an empty
  // string.
  static const std::array<std::string, 6> signatures = {"", "a", "ab", "b", std::string(1, '\0'), "ab"};
  RefFile f;
  f.path = pick(rng, folders) + pick(rng, stems) + pick(rng, exts);
  f.size = pick(rng, sizes);
  f.time = pick(rng, times);
  f.signature = pick(rng, signatures);
  return f;
}

TEST(ComparisonTest, MatchesThePairwiseAlgorithmOnRandomTables) {
  static const std::array<std::string, 6> fragments = {"", "a", "日", "d/", ".t", "zz"};
  static const std::array<TDateTime, 4> givenDates = {37501.0, 37501.9, 0.0, 45000.3};
  // The fixed seed makes a failing round repeatable with the same standard library; the
  // distributions may draw differently in another one.
  std::mt19937 rng(20021109);
  for (int round = 0; round < 400; ++round) {
    // The first 50 rounds use 0 to 3 files, to hit empty, single and pair tables often; later ones
    // go up to 60.
    const int n = std::uniform_int_distribution<int>(0, round < 50 ? 3 : 60)(rng);
    std::vector<RefFile> files;
    for (int k = 0; k < n; ++k)
      files.push_back(randomFile(rng));
    const std::vector<FileData> table = tableOf(files);
    const std::vector<TContentDigest> digests = digestsOf(files);
    for (int m = smNameMatch; m <= smDateGiven; ++m) {
      const TComparisonRule rule{static_cast<TSearchMode>(m), pick(rng, fragments), pick(rng, givenDates),
                                 nullptr, &digests};
      const TExtraColumns extra{rng() % 2 == 0, rng() % 2 == 0, rng() % 2 == 0};
      SCOPED_TRACE("round " + std::to_string(round) + " mode " + std::to_string(m));

      std::vector<RefRow> expected(files.size());
      TRunValues expectedValues;
      pairwise(files, rule, expected, expectedValues);

      std::vector<tSearchFiles> actual(files.size());
      TRunValues actualValues;
      ASSERT_TRUE(CompareFiles(table, rule, actual, actualValues, kGoOn));

      EXPECT_EQ(actualValues, expectedValues);
      for (std::size_t k = 0; k < files.size(); ++k) {
        EXPECT_EQ(actual[k].NameNo, expected[k].NameNo) << k;
        EXPECT_EQ(actual[k].FileSize, expected[k].FileSize) << k;
        EXPECT_EQ(actual[k].DataNo, expected[k].DataNo) << k;
        // On the engine's side FileDate and FileExt only say whether the file is marked, so the
        // text is derived from the file before comparing.
        EXPECT_EQ(actual[k].FileDate ? DateText(files[k].time) : "", expected[k].FileDate) << k;
        EXPECT_EQ(actual[k].FileExt ? std::string(ExtensionOf(files[k].path)) : "", expected[k].FileExt) << k;
      }
      EXPECT_EQ(engineRows(table, actual, actualValues, extra),
                refRows(files, expected, expectedValues, extra));
    }
  }
}

std::vector<FileData> namedTable(std::initializer_list<const char*> paths) {
  std::vector<FileData> table;
  for (const char* path : paths)
    table.push_back(FileData{path, 0, {}});
  return table;
}

TEST(ComparisonTest, GroupsAreNumberedInOrderOfTheirFirstMember) {
  const auto table = namedTable({"/p/x.txt", "/q/y.txt", "/r/x.txt", "/r/y.txt", "/s/z.txt", "/t/x.txt"});
  std::vector<tSearchFiles> t(table.size());
  TRunValues values;
  ASSERT_TRUE(CompareFiles(table, {smNameMatch, "", 0}, t, values, kGoOn));
  // x.txt appears first and takes 1, y.txt takes 2, and z.txt has no partner and stays 0.
  // NameCount ends at 3, the next unused number.
  const int32_t expected[] = {1, 2, 1, 2, 0, 1};
  for (std::size_t k = 0; k < table.size(); ++k)
    EXPECT_EQ(t[k].NameNo, expected[k]) << k;
  EXPECT_EQ(values.NameCount, 3);
}

TEST(ComparisonTest, EmptyFilesNeverShowInTheSizeMode) {
  std::vector<FileData> table = {{"/a", 0, {.size = 500}},
                                 {"/b", 0, {.size = 500}},
                                 {"/c", 0, {.size = 70}},
                                 {"/d", 0, {.size = 0}},
                                 {"/e", 0, {.size = 0}}};
  std::vector<tSearchFiles> t(table.size());
  TRunValues values;
  ASSERT_TRUE(CompareFiles(table, {smSizeMatch, "", 0}, t, values, kGoOn));
  // The size 70 has no partner, and the two empty files match with a value that equals "unmarked".
  const int64_t expected[] = {500, 500, 0, 0, 0};
  for (std::size_t k = 0; k < table.size(); ++k)
    EXPECT_EQ(t[k].FileSize, expected[k]) << k;
  EXPECT_EQ(values.SizeMax, 500);
}

TEST(ComparisonTest, OneFileMarksNothingEvenWhenItMatches) {
  const auto table = namedTable({"/docs/a.txt"});
  for (TSearchMode mode : {smNameGiven, smDateGiven, smNameMatch}) {
    std::vector<tSearchFiles> t(1);
    TRunValues values;
    // The path contains "doc" and the file's time equals the given date, yet the entry must stay
    // at its defaults because there is no second file to pair with.
    ASSERT_TRUE(CompareFiles(table, {mode, "doc", 0}, t, values, kGoOn));
    EXPECT_EQ(t[0], tSearchFiles{}) << mode;
  }
}

TEST(ComparisonTest, StopCheckEndsThePhase) {
  const auto table = namedTable({"/a", "/a", "/a", "/a"});
  for (int m = smNameMatch; m <= smDateGiven; ++m) {
    std::vector<tSearchFiles> t(table.size());
    TRunValues values;
    int calls = 0;
    const TCheckPoint stopAtSecond = [&calls](int64_t position) {
      EXPECT_GE(position, 0);
      // With four files the outer index of the pairwise loop runs from 0 to 2, so no position may
      // go beyond that.
      EXPECT_LE(position, 2);
      return ++calls < 2;
    };
    EXPECT_FALSE(CompareFiles(table, {static_cast<TSearchMode>(m), "", 0}, t, values, stopAtSecond)) << m;
    // Exactly two calls: the first lets the run go on, the second stops it, and the check must not
    // be consulted again after that.
    EXPECT_EQ(calls, 2);
  }
}

}  // namespace
}  // namespace ombrell
