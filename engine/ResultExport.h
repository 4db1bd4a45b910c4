#pragma once
// The result list written out for other programs: tab-separated lines, CSV for spreadsheets
// (RFC 4180, UTF-8 with a byte-order mark, a header row) or one JSON object. Every format but the
// plain rows has, after the six columns as shown (nine in the similar-picture mode: its group,
// distance and size in pixels), the size in bytes, the full creation time, the group, and whether
// the row is checked and protected. The JSON also says what it is (its format and version), and
// records the sort, the protected folders and each file's identity, so that the list can be
// opened again (SavedResults).
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "engine/ResultRows.h"

namespace ombrell {

enum class TExportFormat {
  TsvRows,  // the shown columns only, as ombrell-scan has always printed them
  Tsv,      // the shown columns and the five facts after them
  Csv,
  Json
};

// Where the bytes go; false when they could not be written.
class TExportSink {
 public:
  virtual ~TExportSink() = default;
  virtual bool Write(std::string_view bytes) = 0;
};

class TStreamExportSink final : public TExportSink {
 public:
  explicit TStreamExportSink(std::ostream& out) : out_(out) {}
  bool Write(std::string_view bytes) override;

 private:
  std::ostream& out_;
};

// Whether a row's file lies in a protected folder; empty: none does.
using TRowProtected = std::function<bool(std::size_t row)>;

// Writes every row in the list's order; false as soon as the sink refuses bytes.
bool ExportRows(const TResultRows& rows, TExportFormat format, TExportSink& sink,
                const TRowProtected& isProtected = {});

// A field of a tab-separated line: a tab, line break or backslash written as \t, \n, \r or \\.
void AppendTsvField(std::string& line, std::string_view field);
// A CSV field, quoted (with doubled quotes) when it holds a quote, a comma or a line break.
void AppendCsvField(std::string& line, std::string_view field);
// A JSON string literal of UTF-8 text.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace ombrell
