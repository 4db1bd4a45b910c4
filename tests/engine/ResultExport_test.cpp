// The exported result list, read back by other programs' readers: Python's csv module for CSV,
// a JSON parser for JSON.
#include "engine/ResultExport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using Table = std::vector<std::vector<std::string>>;

const std::string kAwkwardPath = "/d/say \"hi\", then\nbye.txt";      // a quote, a comma, a line break
const std::string kNotUtf8Path = "/d/\xff\xfe.bin";                   // neither UTF-8 nor code page 932
const std::string kShiftJisPath = "/d/\x83\x65\x83\x58\x83\x67.txt";  // "テスト.txt" in code page 932

// Three rows of a name-mode run: two in group 1 (the second checked), one in group 2.
TResultRows namedRows() {
  TResultRows rows;
  rows.RunMode = smNameMatch;
  rows.SetReferences(3, 1, 1);
  const std::string* paths[] = {&kAwkwardPath, &kNotUtf8Path, &kShiftJisPath};
  const int32_t groups[] = {1, 1, 2};
  for (int i = 0; i < 3; ++i) {
    TResultRow row;
    row.FilePath = *paths[i];
    row.NameNo = groups[i];
    // Counts the dot: the last four characters, ".txt" or ".bin", fill the extension column. Rows
    // that leave it unset, as in pictureRows, export an empty extension whatever their path ends
    // in.
    row.ExtLength = 4;
    // Feeds the byte count column: 1000, 2000, 3000. FileSize stays unset, which leaves the list's
    // own size column empty. The creation times below differ by one millisecond (.680, .681,
    // .682), and their millisecond product is computed in int, where 682,000,000 still fits.
    row.Identity.size = 1000 * (i + 1);
    row.Identity.inode = 100 + static_cast<uint64_t>(i);
    row.Identity.regular = true;
    // 2026/12/20 16:04:15.68x in Tokyo, the tests' time zone: the creation time the keep rules use.
    row.Identity.created = 1'797'750'255'000'000'000 + (680 + i) * 1'000'000;
    rows.Add(row);
  }
  rows.SetChecked(1, true);
  return rows;
}

// Without a predicate the protected column is 0 in each row.
std::string exported(const TResultRows& rows, TExportFormat format, const TRowProtected& isProtected = {}) {
  std::ostringstream out;
  TStreamExportSink sink(out);
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_TRUE(ExportRows(rows, format, sink, isProtected));
  return out.str();
}

std::string utf8(const QString& text) {
  return text.toStdString();
}

// The rows of a CSV file as Python's csv module reads them (encoding utf-8-sig: the byte-order
// mark is taken off only when it is there, so its absence shows in the first field).
std::optional<Table> readByPython(const std::string& file) {
  // No value means that Python is missing, which callers turn into a skip. An empty table means
  // that Python rejected the file, which fails their row count check.
  if (access("/usr/bin/python3", X_OK) != 0) return std::nullopt;
  // strict=True makes the reader raise an error on malformed quoting, and newline='' keeps line
  // breaks inside a field as they were written. json.dumps escapes non-ASCII characters, so the
  // output does not depend on the child's locale.
  test::ChildProcess python({"/usr/bin/python3", "-c",
                             "import csv, json, sys\n"
                             "raw = open(sys.argv[1], 'rb').read()\n"
                             "assert raw.startswith(b'\\xef\\xbb\\xbf'), 'no byte-order mark'\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                             "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
                             file},
                            test::environmentWith({}));
  // Read to the end before waiting: a child blocked on a full pipe would not exit.
  const std::string output = python.readAll();
  if (python.wait() != 0) return Table{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(output));
  Table table;
  for (const QJsonValue& line : document.array()) {
    table.emplace_back();
    for (const QJsonValue& field : line.toArray())
      table.back().push_back(utf8(field.toString()));
  }
  return table;
}

TEST(ResultExportTest, CsvReadsBackInPythonWithEveryFieldWhole) {
  test::TempDir dir;
  const TResultRows rows = namedRows();
  const std::string file =
      dir.writeFile("rows.csv", exported(rows, TExportFormat::Csv, [](std::size_t row) { return row == 2; }));
  const std::optional<Table> table = readByPython(file);
  if (!table) GTEST_SKIP() << "this machine has no /usr/bin/python3";
  ASSERT_EQ(table->size(), 4u) << "a header and three rows";
  // Six list columns, then five facts. Two of the headings are dates: the fifth column is the
  // list's own and empty in these rows, the eighth holds the recorded creation time.
  EXPECT_EQ((*table)[0],
            (std::vector<std::string>{"ファイル名", "ファイル名重複番号", "ファイルサイズ",
                                      "ファイル内容重複番号", "ファイル作成日時", "ファイル拡張子",
                                      "バイト数", "作成日時", "グループ", "チェック", "保護"}));
  // The hundredths are cut off, not rounded up, so .680, .681 and .682 seconds give .68 in all
  // three rows. The group in the ninth field equals NameNo in this mode.
  EXPECT_EQ((*table)[1], (std::vector<std::string>{kAwkwardPath, "1", "", "", "", ".txt", "1000",
                                                   "2026/12/20 16:04:15.68", "1", "0", "0"}));
  EXPECT_EQ((*table)[2], (std::vector<std::string>{"/d/\uFFFD\uFFFD.bin", "1", "", "", "", ".bin", "2000",
                                                   "2026/12/20 16:04:15.68", "1", "1", "0"}))
      << "a name that is not text is written as the list shows it";
  EXPECT_EQ((*table)[3], (std::vector<std::string>{"/d/テスト.txt", "2", "", "", "", ".txt", "3000",
                                                   "2026/12/20 16:04:15.68", "2", "0", "1"}));
}

TEST(ResultExportTest, JsonParsesWithTheModeEveryFieldAndTheBytesOfANameThatIsNotText) {
  const TResultRows rows = namedRows();
  const std::string text = exported(rows, TExportFormat::Json, [](std::size_t row) { return row == 0; });
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << utf8(error.errorString()) << "\n" << text;
  const QJsonObject top = document.object();
  EXPECT_EQ(top.value("mode").toString(), "name");
  const QJsonArray list = top.value("rows").toArray();
  ASSERT_EQ(list.size(), 3);
  const QJsonObject first = list[0].toObject();
  EXPECT_EQ(utf8(first.value("path").toString()), kAwkwardPath);
  EXPECT_FALSE(first.contains("path_base64")) << "a path that is UTF-8 stands in path alone";
  // The list columns are JSON strings, even when they hold a number: toString() on a JSON number
  // would give an empty string. In contrast, size_bytes and group are numbers, and checked and
  // protected are booleans, as the accessors below require.
  EXPECT_EQ(first.value("name_group").toString(), "1");
  EXPECT_EQ(first.value("size").toString(), "");
  EXPECT_EQ(first.value("content_group").toString(), "");
  EXPECT_EQ(first.value("date").toString(), "");
  EXPECT_EQ(first.value("extension").toString(), ".txt");
  EXPECT_EQ(first.value("size_bytes").toInteger(), 1000);
  EXPECT_EQ(first.value("time").toString(), "2026/12/20 16:04:15.68");
  EXPECT_EQ(first.value("group").toInt(), 1);
  EXPECT_FALSE(first.value("checked").toBool());
  EXPECT_TRUE(first.value("protected").toBool());
  const QJsonObject second = list[1].toObject();
  EXPECT_EQ(second.value("path").toString(), QStringLiteral("/d/\uFFFD\uFFFD.bin"));
  // The two replacement characters in path have lost the bytes ff and fe; path_base64 is what
  // still leads to the file.
  EXPECT_EQ(QByteArray::fromBase64(second.value("path_base64").toString().toLatin1()).toStdString(),
            kNotUtf8Path);
  EXPECT_TRUE(second.value("checked").toBool());
  const QJsonObject third = list[2].toObject();
  EXPECT_EQ(third.value("path").toString(), QStringLiteral("/d/テスト.txt"));
  // Although this name could be decoded to readable text, its bytes differ from the UTF-8 in path,
  // so they are given as well.
  EXPECT_EQ(QByteArray::fromBase64(third.value("path_base64").toString().toLatin1()).toStdString(),
            kShiftJisPath);
  EXPECT_EQ(third.value("group").toInt(), 2);
}

TEST(ResultExportTest, RowsOutsideAnyGroupHaveNoGroup) {
  TResultRows rows;
  rows.RunMode = smNameGiven;
  TResultRow row;
  row.FilePath = "/a";
  // A number alone makes no group: in smNameMatch a NameNo of 1 exports as group 1, in smNameGiven
  // the group stays empty.
  row.NameNo = 1;
  rows.Add(row);
  // Looks at the raw text because toInt() gives 0 for null and for a real 0 alike.
  EXPECT_NE(exported(rows, TExportFormat::Json).find("\"group\":null"), std::string::npos);
  // Path, number 1, four empty list columns, 0 bytes, empty time, empty group, unchecked,
  // unprotected: eleven fields with ten tabs.
  EXPECT_EQ(exported(rows, TExportFormat::Tsv), "/a\t1\t\t\t\t\t0\t\t\t0\t0\n")
      << "no file recorded, no time";
}

TEST(ResultExportTest, TsvKeepsTheSixEscapedFieldsAndAddsTheFactsAfterThem) {
  TResultRows rows;
  rows.RunMode = smSizeMatch;
  rows.SetReferences(1, 100, 1);
  TResultRow row;
  // Holds a real tab, backslash and carriage return. Unescaped, the tab would start a new field
  // and the carriage return could be read as the end of the row.
  row.FilePath = "/d/a\tb\\c\rd";
  row.FileSize = 5;
  row.Identity.size = 5;
  row.Identity.regular = true;
  row.Identity.created = 1'030'896'123'045'000'000;  // 2002/09/02 01:02:03.045 in Tokyo
  rows.Add(row);
  rows.SetChecked(0, true);
  // TsvRows stops after the six list columns. The size is padded with two spaces to three digits,
  // as wide as the 100 given to SetReferences.
  EXPECT_EQ(exported(rows, TExportFormat::TsvRows), "/d/a\\tb\\\\c\\rd\t\t  5バイト\t\t\t\n");
  // The same six fields, then the plain byte count 5, the time, group 1, checked 1 and protected
  // 0. The .045 seconds become .04, cut off at hundredths.
  EXPECT_EQ(exported(rows, TExportFormat::Tsv),
            "/d/a\\tb\\\\c\\rd\t\t  5バイト\t\t\t\t5\t2002/09/02 01:02:03.04\t1\t1\t0\n");
}

TEST(ResultExportTest, CsvQuotesAFieldWithAnyOfItsSpecialCharactersEvenAlone) {
  // Each pair is a field and its written form. A lone quote becomes four characters: the opening
  // quote, the doubled one and the closing quote. An empty field stays empty, without quotes.
  const std::pair<std::string, std::string> cases[] = {
      {",", "\",\""},     {"\"", "\"\"\"\""}, {"\n", "\"\n\""},   {"\r", "\"\r\""},
      {"a,b", "\"a,b\""}, {"", ""},           {"plain", "plain"}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
  };
  for (const auto& [field, written] : cases) {
    // Starts empty for each case, since AppendCsvField adds to what the string holds.
    std::string line;
    AppendCsvField(line, field);
    EXPECT_EQ(line, written) << field;
  }
}

TEST(ResultExportTest, JsonEscapesControlCharacters) {
  std::string out;
  AppendJsonString(out, "a\"b\\c\n\x01\x1f\t");
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\u0001\\u001f\\t\"");
}

// Refuses every write after the first `accepted` ones.
class FailingSink : public TExportSink {
 public:
  explicit FailingSink(int accepted) : accepted_(accepted) {}
  // Compares before it decrements: with accepted_ at 1 the first call gives true and leaves 0, the
  // second gives false and leaves -1, and later calls are refused too.
  bool Write(std::string_view) override { return accepted_-- > 0; }

 private:
  int accepted_;
};

TEST(ResultExportTest, AWriteThatFailsEndsTheExportWithFalse) {
  TResultRows rows;
  const std::string path(1000, 'x');
  // The paths alone come to 200,000 bytes. If the output went out in a single write, the sink
  // below that accepts one would let the export succeed.
  for (int i = 0; i < 200; ++i) {  // more than one piece of output
    TResultRow row;
    row.FilePath = path;
    rows.Add(row);
  }
  for (const TExportFormat format :
       {TExportFormat::TsvRows, TExportFormat::Tsv, TExportFormat::Csv, TExportFormat::Json}) {
    FailingSink first(0);
    EXPECT_FALSE(ExportRows(rows, format, first));
    // The first piece is accepted, so the false has to come from a later write.
    FailingSink later(1);
    EXPECT_FALSE(ExportRows(rows, format, later));
  }
}

}  // namespace
}  // namespace ombrell

namespace ombrell {
namespace {

// Two pictures of one group, the first checked, and one of another group.
TResultRows pictureRows() {
  TResultRows rows;
  rows.RunMode = smSimilarImage;
  rows.SetReferences(1, 1, 1, 3);
  struct Picture {
    const char* path;
    int32_t group;
    // An 8-bit integer is a character type to C++ streams; the expected rows need it written as
    // digits, such as "3".
    uint8_t distance;
    uint32_t width, height;
  };
  const Picture pictures[] = {{"/p/photo.jpg", 1, 0, 4000, 3000},
                              {"/p/half.jpg", 1, 3, 2000, 1500},
                              {"/q/other.png", 2, 0, 640, 480}};
  for (const Picture& p : pictures) {
    TResultRow row;
    row.FilePath = p.path;
    row.SimilarNo = p.group;
    row.Distance = p.distance;
    row.PixelWidth = p.width;
    row.PixelHeight = p.height;
    // The creation time is left unset, so the time column of these rows is empty.
    row.Identity.size = 100;
    rows.Add(row);
  }
  rows.SetChecked(0, true);
  return rows;
}

TEST(ResultExportTest, PicturesHaveTheirGroupDistanceAndPixelsAfterTheSixColumns) {
  const TResultRows rows = pictureRows();
  // Five empty list columns follow the path, then group, distance and pixel size. The sign between
  // width and height is ×, not the letter x.
  EXPECT_EQ(exported(rows, TExportFormat::TsvRows),
            "/p/photo.jpg\t\t\t\t\t\t1\t0\t4000×3000\n"
            "/p/half.jpg\t\t\t\t\t\t1\t3\t2000×1500\n"
            "/q/other.png\t\t\t\t\t\t2\t0\t640×480\n");
  test::TempDir dir;
  const std::optional<Table> table =
      readByPython(dir.writeFile("rows.csv", exported(rows, TExportFormat::Csv)));
  if (!table) GTEST_SKIP() << "this machine has no /usr/bin/python3";
  ASSERT_EQ(table->size(), 4u);
  // Fourteen columns: the three for pictures stand between the six list columns and the five
  // facts, so the byte count moves from the seventh place to the tenth.
  EXPECT_EQ((*table)[0], (std::vector<std::string>{"ファイル名", "ファイル名重複番号", "ファイルサイズ",
                                                   "ファイル内容重複番号", "ファイル作成日時",
                                                   "ファイル拡張子", "類似画像番号", "距離", "画像サイズ",
                                                   "バイト数", "作成日時", "グループ", "チェック", "保護"}));
  // Index 2 is the second picture, as the header takes index 0. It shares group 1 with the checked
  // photo but is not checked itself.
  EXPECT_EQ((*table)[2], (std::vector<std::string>{"/p/half.jpg", "", "", "", "", "", "1", "3", "2000×1500",
                                                   "100", "", "1", "0", "0"}));
  const QJsonObject top =
      QJsonDocument::fromJson(QByteArray::fromStdString(exported(rows, TExportFormat::Json))).object();
  EXPECT_EQ(top.value("mode").toString(), "similar-image");
  const QJsonObject first = top.value("rows").toArray()[0].toObject();
  // The picture columns are strings like the other list columns, while group below repeats the
  // same 1 as a number.
  EXPECT_EQ(first.value("similar_group").toString(), "1");
  EXPECT_EQ(first.value("distance").toString(), "0");
  EXPECT_EQ(first.value("pixels").toString(), QStringLiteral("4000×3000"));
  EXPECT_EQ(first.value("group").toInt(), 1);
  EXPECT_TRUE(first.value("checked").toBool());
}

}  // namespace
}  // namespace ombrell
