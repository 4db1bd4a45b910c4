/*
 * Writes the result list as text in one of four formats, passing it to a sink in pieces.
 * ExportRows drives it all: it groups the rows where the format shows facts, writes the header,
 * gathers each row's facts, lets the format's line function append to a shared buffer, and flushes
 * when the buffer is full enough. The field functions do the escaping, so the line functions only
 * place separators. The sink's first refusal ends the export.
 */
#include "engine/ResultExport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>

#include "engine/JsonFields.h"
#include "engine/ResultGroups.h"

namespace ombrell {

namespace {

constexpr std::size_t kChunk = 1 << 16;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The shown columns (the last three in the similar-picture mode only), then the facts.
constexpr std::string_view kColumnCaptions[TResultRows::kImageColumnCount] = {
    "ファイル名",       "ファイル名重複番号", "ファイルサイズ", "ファイル内容重複番号",
    "ファイル作成日時", "ファイル拡張子",     "類似画像番号",   "距離",
    "画像サイズ"};
// In the same order as kFactKeys and the array FactFields returns; a fact added or moved in one
// has to follow in the others, and in AppendJsonRow, which picks the keys by index.
constexpr std::string_view kFactCaptions[] = {"バイト数", "作成日時", "グループ", "チェック", "保護"};

constexpr std::string_view kColumnKeys[TResultRows::kImageColumnCount] = {
    "path",      "name_group",    "size",     "content_group", "date",
    "extension", "similar_group", "distance", "pixels"};
constexpr std::string_view kFactKeys[] = {"size_bytes", "time", "group", "checked", "protected"};

// What a saved list says of itself, so that it can be opened again (SavedResults).
constexpr std::string_view kJsonFormat = "ombrell-results";
constexpr int kJsonVersion = 1;

// What a row holds beyond the six texts.
struct RowFacts {
  // Left at these defaults for the plain rows, which print no facts.
  int64_t bytes = 0;
  std::string time;
  uint32_t group = 0;  // 0: outside any group
  bool checked = false;
  bool isProtected = false;
};

// Outside any group the field is empty rather than 0; the JSON writes null there.
std::string GroupText(uint32_t group) {
  return group == 0 ? std::string() : std::to_string(group);
}

// The fields after the shown columns in CSV and TSV: bytes, full time, group, checked, protected.
std::array<std::string, 5> FactFields(const RowFacts& facts) {
  return {std::to_string(facts.bytes), facts.time, GroupText(facts.group), facts.checked ? "1" : "0",
          facts.isProtected ? "1" : "0"};
}

// Buffers the output and hands it to the sink in large pieces.
class ChunkedWriter {
 public:
  // The 4096 bytes beyond the chunk leave room for the line that crosses the limit, so that the
  // buffer seldom has to grow.
  explicit ChunkedWriter(TExportSink& sink) : sink_(sink) { buffer_.reserve(kChunk + 4096); }
  std::string& Buffer() { return buffer_; }
  // Without all, a buffer below 65536 bytes is kept and counts as success. The buffer is emptied
  // even when the sink refuses, so a caller must stop on false: those bytes are not offered again.
  bool Flush(bool all) {
    if (!all && buffer_.size() < kChunk) return true;
    const bool written = buffer_.empty() || sink_.Write(buffer_);
    buffer_.clear();
    return written;
  }

 private:
  TExportSink& sink_;
  std::string buffer_;
};

void AppendTsvLine(std::string& out, const TResultRows& rows, std::size_t row, const RowFacts* facts) {
  AppendTsvField(out, rows.Caption(row));
  // Column 0 is the caption written above, so sub-item s is column s + 1 and there is one fewer of
  // them than columns.
  for (int32_t s = 0; s < rows.ColumnCount() - 1; ++s) {
    out.push_back('\t');
    AppendTsvField(out, rows.SubItem(row, s));
  }
  if (facts) {
    for (const std::string& field : FactFields(*facts)) {
      out.push_back('\t');
      AppendTsvField(out, field);
    }
  }
  out.push_back('\n');
}

void AppendCsvLine(std::string& out, const TResultRows& rows, std::size_t row, const RowFacts& facts) {
  for (int32_t column = 0; column < rows.ColumnCount(); ++column) {
    if (column > 0) out.push_back(',');
    AppendCsvField(out, Utf8Text(rows.ColumnText(row, column)));
  }
  for (const std::string& field : FactFields(facts)) {
    out.push_back(',');
    AppendCsvField(out, field);
  }
  out.append("\r\n");
}

// Starts with the comma, so it fits only after a first member; in a row that is the path.
void AppendJsonKey(std::string& out, std::string_view key) {
  out.push_back(',');
  AppendJsonString(out, key);
  out.push_back(':');
}

void AppendJsonRow(std::string& out, const TResultRows& rows, std::size_t row, const RowFacts& facts,
                   FileSystemKeys& fileSystems) {
  out.push_back('{');
  AppendJsonPath(out, rows.Caption(row));
  // From 1, as column 0 is the path, which AppendJsonPath has written already.
  for (int32_t column = 1; column < rows.ColumnCount(); ++column) {
    AppendJsonKey(out, kColumnKeys[column]);
    AppendJsonString(out, Utf8Text(rows.ColumnText(row, column)));
  }
  AppendJsonKey(out, kFactKeys[0]);
  out.append(std::to_string(facts.bytes));
  AppendJsonKey(out, kFactKeys[1]);
  AppendJsonString(out, facts.time);
  AppendJsonKey(out, kFactKeys[2]);
  out.append(facts.group == 0 ? std::string("null") : std::to_string(facts.group));
  AppendJsonKey(out, kFactKeys[3]);
  out.append(facts.checked ? "true" : "false");
  AppendJsonKey(out, kFactKeys[4]);
  out.append(facts.isProtected ? "true" : "false");
  // What opening the list again needs: the date the column shows it from, the file's identity.
  const TDateTime date = rows.FileDate(row);
  char number[32];
  // Seventeen significant digits bring the same double back when read. A date that is not finite
  // becomes 0, since JSON has no number for infinity or NaN. The longest text, such as
  // -1.2345678901234567e+308, takes 24 characters and fits the array.
  std::snprintf(number, sizeof number, "%.17g", std::isfinite(date) ? date : 0.0);
  out.append(",\"file_date\":").append(number).push_back(',');
  AppendJsonIdentity(out, rows.Identity(row));
  AppendJsonFileSystem(out, fileSystems.At(rows.Caption(row), rows.Identity(row).device));
  // Left out when nothing is shared, so a reader has to take a missing field as 0.
  if (const int64_t shared = rows.SharedBytes(row); shared > 0)
    out.append(",\"shared_bytes\":").append(std::to_string(shared));
  out.push_back('}');
}

// The header: the format, the mode (and in the content mode how files were compared), the sort, the number
// columns' widths, the protected folders; the rows follow one to a line.
void AppendJsonHeader(std::string& out, const TResultRows& rows) {
  out.append("{\"format\":");
  AppendJsonString(out, kJsonFormat);
  out.append(",\"version\":").append(std::to_string(kJsonVersion)).append(",\"mode\":");
  AppendJsonString(out, ModeName(rows.RunMode));
  // How content groups were compared: a list of leading blocks must never pass for whole files.
  if (rows.RunMode == smContentMatch)
    out.append(",\"block\":").append(rows.RunWholeFile ? "\"whole\"" : std::to_string(rows.RunBlockSize));
  out.append(",\"sort_column\":").append(std::to_string(rows.SortColumn));
  out.append(",\"sorted_column\":").append(std::to_string(rows.SortedColumn()));
  out.append(",\"one_file_per_inode\":").append(rows.OneFilePerInode ? "true" : "false");
  out.append(",\"references\":{\"name_count\":").append(std::to_string(rows.NameCount()));
  // In quotes, unlike the counts around it: a reader gets a string here.
  out.append(",\"size_max\":\"").append(std::to_string(rows.SizeMax()));
  out.append("\",\"data_count\":").append(std::to_string(rows.DataCount()));
  out.append(",\"similar_count\":").append(std::to_string(rows.SimilarCount())).append("}");
  out.append(",\"protected_folders\":[");
  bool first = true;
  for (const std::string& folder : rows.ProtectedFolderPaths()) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('{');
    AppendJsonPath(out, folder);
    out.push_back('}');
  }
  // The array and the outer object stay open; ExportRows closes them after the last row.
  out.append("],\"rows\":[");
}

void AppendCsvHeader(std::string& out, int32_t columns) {
  out.append(kByteOrderMark);
  for (int32_t column = 0; column < columns; ++column) {
    if (column > 0) out.push_back(',');
    AppendCsvField(out, kColumnCaptions[column]);
  }
  for (const std::string_view caption : kFactCaptions) {
    out.push_back(',');
    AppendCsvField(out, caption);
  }
  out.append("\r\n");
}

}  // namespace

bool TStreamExportSink::Write(std::string_view bytes) {
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out_);
}

void AppendTsvField(std::string& line, std::string_view field) {
  // Deep paths are long and rarely hold such a byte: a field without one goes in whole. memchr
  // goes through a long field many bytes at a time (find_first_of calls it once per byte).
  const auto holds = [field](char c) { return std::memchr(field.data(), c, field.size()) != nullptr; };
  // The test for an empty field comes first because an empty view may hold a null pointer, which
  // memchr must not be given.
  if (field.empty() || !(holds('\t') || holds('\n') || holds('\r') || holds('\\'))) {
    line.append(field);
    return;
  }
  for (const char c : field) {
    switch (c) {
      case '\t':
        line.append("\\t");
        break;
      case '\n':
        line.append("\\n");
        break;
      case '\r':
        line.append("\\r");
        break;
      // Doubling the backslash keeps the field reversible: a real tab becomes \t, while a
      // backslash followed by the letter t becomes \\t.
      case '\\':
        line.append("\\\\");
        break;
      default:
        line.push_back(c);
    }
  }
}

// The field a "b",c is written as "a ""b"",c", while one without any of the four special
// characters goes in bare. Line breaks stay as they are inside the quotes.
void AppendCsvField(std::string& line, std::string_view field) {
  const auto special = [](char c) { return c == '"' || c == ',' || c == '\r' || c == '\n'; };
  if (std::none_of(field.begin(), field.end(), special)) {
    line.append(field);
    return;
  }
  line.push_back('"');
  for (const char c : field) {
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out.append(escaped);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

bool ExportRows(const TResultRows& rows, TExportFormat format, TExportSink& sink,
                const TRowProtected& isProtected) {
  ChunkedWriter writer(sink);
  std::string& out = writer.Buffer();
  std::optional<TRowGroups> groups;
  // Grouping looks at the whole list, so it is done once before the first row; the plain rows show
  // no group and skip its cost.
  if (format != TExportFormat::TsvRows) groups = GroupRows(rows);
  if (format == TExportFormat::Csv) AppendCsvHeader(out, rows.ColumnCount());
  if (format == TExportFormat::Json) AppendJsonHeader(out, rows);
  // One object serves every row of the export; only the JSON rows ask it for keys.
  FileSystemKeys fileSystems;
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    RowFacts facts;
    if (groups) {
      facts.bytes = rows.Identity(row).size;
      facts.time = FullTimeText(rows, row);
      facts.group = groups->groupOf[row];
      facts.checked = rows.Checked(row);
      // An empty function must not be called, so it is tested first and leaves the row
      // unprotected.
      facts.isProtected = isProtected && isProtected(row);
    }
    switch (format) {
      case TExportFormat::TsvRows:
        AppendTsvLine(out, rows, row, nullptr);
        break;
      case TExportFormat::Tsv:
        AppendTsvLine(out, rows, row, &facts);
        break;
      case TExportFormat::Csv:
        AppendCsvLine(out, rows, row, facts);
        break;
      case TExportFormat::Json:
        // The comma goes before each row but the first, so none trails the last; a list without
        // rows still closes as a valid empty array.
        out.append(row == 0 ? "\n" : ",\n");
        AppendJsonRow(out, rows, row, facts, fileSystems);
        break;
    }
    // Tested after each row, so the buffer holds little more than one chunk plus one line, and a
    // refusing sink ends the work early.
    if (!writer.Flush(false)) return false;
  }
  if (format == TExportFormat::Json) out.append("\n]}\n");
  // Hands over what is left below the chunk size; a failure on these last bytes is reported like
  // any other.
  return writer.Flush(true);
}

}  // namespace ombrell
