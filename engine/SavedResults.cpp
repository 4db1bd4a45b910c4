#include "engine/SavedResults.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <charconv>
#include <limits>

#include "engine/FolderSet.h"
#include "engine/JsonFields.h"
#include "engine/PathParts.h"
#include "platform/core/FileSystemKey.h"
#include "platform/core/PathInfo.h"
#include "platform/core/PieceWork.h"
#include "platform/core/WorkerThreads.h"

namespace ombrell {

namespace {

const QString kFormat = QStringLiteral("ombrell-results");
constexpr int64_t kVersion = 1;
constexpr std::string_view kRowsOpen = "\"rows\":[";
constexpr std::string_view kRowsClose = "]}";

QLatin1StringView Key(const char* key) {
  return QLatin1StringView(key);
}

bool ParseObject(std::string_view text, QJsonObject& object) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(
      QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
  object = document.object();
  return true;
}

bool IntIn(const QJsonValue& value, int64_t low, int64_t high, int64_t& number) {
  return Int64FromJson(value, number) && number >= low && number <= high;
}

// A group number as its column shows it: digits, or nothing for none.
bool GroupNumber(const QJsonValue& value, int32_t& number) {
  if (!value.isString()) return false;
  const std::string text = value.toString().toStdString();
  number = 0;
  if (text.empty()) return true;
  const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && at == text.data() + text.size() && number > 0;
}

bool ModeOfName(const QString& name, TSearchMode& mode) {
  for (const TSearchMode m : {smNameMatch, smSizeMatch, smContentMatch, smDateMatch, smNameGiven, smExtMatch,
                              smDateGiven, smSimilarImage}) {
    if (name.toStdString() == ModeName(m)) {
      mode = m;
      return true;
    }
  }
  return false;
}

// One row as the file describes it, read apart from the others (on any thread).
struct ParsedRow {
  std::string path;
  TResultRow row;          // FilePath is set when the row is added
  std::string fileSystem;  // the key of its file system
  int64_t shared = 0;
  bool checked = false;
  bool isProtected = false;
};

// The picture's facts of a row of the similar-picture mode: its group, distance and "W×H".
bool PictureOf(const QJsonObject& object, TResultRow& row) {
  int64_t distance = 0;
  const QJsonValue distanceText = object.value(Key("distance"));
  const QJsonValue pixels = object.value(Key("pixels"));
  if (!GroupNumber(object.value(Key("similar_group")), row.SimilarNo) || !distanceText.isString() ||
      !pixels.isString())
    return false;
  if (!distanceText.toString().isEmpty() && !IntIn(QJsonValue(distanceText.toString()), 0, 255, distance))
    return false;
  row.Distance = static_cast<uint8_t>(distance);
  const QString size = pixels.toString();
  if (size.isEmpty()) return true;
  const qsizetype times = size.indexOf(QChar(0x00D7));
  if (times <= 0) return false;
  int64_t width = 0;
  int64_t height = 0;
  constexpr int64_t kMost = std::numeric_limits<uint32_t>::max();
  if (!IntIn(QJsonValue(size.left(times)), 1, kMost, width) ||
      !IntIn(QJsonValue(size.mid(times + 1)), 1, kMost, height))
    return false;
  row.PixelWidth = static_cast<uint32_t>(width);
  row.PixelHeight = static_cast<uint32_t>(height);
  return true;
}

// False where a field is missing or out of range.
bool RowOf(const QJsonObject& object, ParsedRow& parsed, bool pictures) {
  TResultRow& row = parsed.row;
  int64_t size = 0;
  const QJsonValue sizeText = object.value(Key("size"));
  const QJsonValue date = object.value(Key("date"));
  const QJsonValue extension = object.value(Key("extension"));
  const QJsonValue fileDate = object.value(Key("file_date"));
  const QJsonValue checked = object.value(Key("checked"));
  const QJsonValue isProtected = object.value(Key("protected"));
  if (!PathFromJson(object, parsed.path) || !IdentityFromJson(object, row.Identity) ||
      !FileSystemFromJson(object, row.Identity, parsed.fileSystem) ||
      !GroupNumber(object.value(Key("name_group")), row.NameNo) ||
      !GroupNumber(object.value(Key("content_group")), row.DataNo) ||
      !IntIn(object.value(Key("size_bytes")), 0, std::numeric_limits<int64_t>::max(), size) ||
      !sizeText.isString() || !date.isString() || !extension.isString() || !fileDate.isDouble() ||
      !checked.isBool() || !isProtected.isBool())
    return false;
  if (pictures && !PictureOf(object, row)) return false;
  const QJsonValue shared = object.value(Key("shared_bytes"));
  if (!shared.isUndefined() && !IntIn(shared, 0, size, parsed.shared)) return false;
  row.Identity.size = size;
  row.FileSize = sizeText.toString().isEmpty() ? 0 : size;
  row.HasFileDate = !date.toString().isEmpty();
  row.FileDate = fileDate.toDouble();
  row.ExtLength = extension.toString().isEmpty() ? 0 : static_cast<uint32_t>(ExtensionOf(parsed.path).size());
  parsed.checked = checked.toBool();
  parsed.isProtected = isProtected.toBool();
  return true;
}

// Builds the rows as the file describes them; false at the first thing it cannot read.
class Reader {
 public:
  explicit Reader(TResultRows& rows) : rows_(rows) {}

  TSavedResultsRead Header(const QJsonObject& header, int64_t& version) {
    if (header.value(Key("format")).toString() != kFormat) {
      // A list saved before the lists told their format: ours, but without the files' identities.
      const bool older = header.value(Key("mode")).isString() && header.contains(Key("rows"));
      return older ? TSavedResultsRead::Unknown : TSavedResultsRead::NotOurs;
    }
    if (!Int64FromJson(header.value(Key("version")), version) || version < 1)
      return TSavedResultsRead::Unknown;
    if (version > kVersion) return TSavedResultsRead::Newer;
    int64_t sortColumn = 0;
    int64_t sortedColumn = 0;
    int64_t nameCount = 0;
    int64_t sizeMax = 0;
    int64_t dataCount = 0;
    int64_t similarCount = 0;
    const QJsonObject references = header.value(Key("references")).toObject();
    constexpr int64_t kInt32 = std::numeric_limits<int32_t>::max();
    if (!ModeOfName(header.value(Key("mode")).toString(), rows_.RunMode) ||
        !IntIn(header.value(Key("sort_column")), 0, rows_.ColumnCount() - 1, sortColumn) ||
        !IntIn(header.value(Key("sorted_column")), -1, rows_.ColumnCount() - 1, sortedColumn) ||
        !header.value(Key("one_file_per_inode")).isBool() ||
        !IntIn(references.value(Key("name_count")), 1, kInt32, nameCount) ||
        !IntIn(references.value(Key("size_max")), 1, std::numeric_limits<int64_t>::max(), sizeMax) ||
        !IntIn(references.value(Key("data_count")), 1, kInt32, dataCount) ||
        !IntIn(references.value(Key("similar_count")), 1, kInt32, similarCount) ||
        !header.value(Key("protected_folders")).isArray())
      return TSavedResultsRead::Unknown;
    for (const QJsonValue& folder : header.value(Key("protected_folders")).toArray()) {
      std::string path;
      if (!PathFromJson(folder.toObject(), path)) return TSavedResultsRead::Unknown;
      folders_.push_back(std::move(path));
    }
    rows_.OneFilePerInode = header.value(Key("one_file_per_inode")).toBool();
    rows_.SetReferences(static_cast<int32_t>(nameCount), sizeMax, static_cast<int32_t>(dataCount),
                        static_cast<int32_t>(similarCount));
    sortColumn_ = static_cast<int32_t>(sortColumn);
    sortedColumn_ = static_cast<int32_t>(sortedColumn);
    return TSavedResultsRead::Read;
  }

  // Whether the rows have the similar-picture mode's facts (known once the header is read).
  bool Pictures() const { return rows_.RunMode == smSimilarImage; }

  void Add(ParsedRow& parsed) {
    parsed.row.FilePath = parsed.path;
    rows_.Add(parsed.row);
    // One device number of one list is one file system; a list that says otherwise tells none.
    const auto [known, added] =
        rows_.SavedFileSystems.try_emplace(parsed.row.Identity.device, parsed.fileSystem);
    if (!added && known->second != parsed.fileSystem) known->second.clear();
    if (parsed.shared > 0) rows_.SetSharedBytes(parsed.row.Identity, parsed.shared);
    if (parsed.checked) checked_.push_back(rows_.Count() - 1);
    if (parsed.isProtected) protectedRows_.push_back(ParentPath(parsed.path));
  }

  // The protections (the folders, and the folder of each row saved as protected that they do not
  // cover: a row protected then stays so), the checks, and the sort the list had.
  void Finish() {
    const TFolderSet saved(folders_);
    for (const std::string& folder : protectedRows_)
      if (!saved.Covers(JoinPath(folder, "x"))) folders_.push_back(folder);
    rows_.ProtectFolders(folders_);
    for (const std::size_t row : checked_)
      rows_.SetChecked(row, true);
    if (sortedColumn_ >= 0) {
      rows_.SortColumn = sortedColumn_;
      rows_.Sort();
    }
    rows_.SortColumn = sortColumn_;
  }

 private:
  TResultRows& rows_;
  std::vector<std::string> folders_;
  std::vector<std::string> protectedRows_;
  std::vector<std::size_t> checked_;
  int32_t sortColumn_ = 0;
  int32_t sortedColumn_ = -1;
};

enum class Layout { Read, NotLines, BrokenRow };

// The layout the program writes: the header on the first line up to the rows' opening bracket,
// then one row to a line, then the closing brackets. Each line is parsed by itself, so that a
// long list is never held as one document.
Layout ReadByLines(std::string_view bytes, Reader& reader, TSavedResultsRead& read, int64_t& version,
                   bool& ours) {
  std::size_t end = bytes.find('\n');
  if (end == std::string_view::npos) return Layout::NotLines;
  std::string_view first = bytes.substr(0, end);
  if (!first.ends_with(kRowsOpen)) return Layout::NotLines;
  QJsonObject header;
  if (!ParseObject(std::string(first).append(kRowsClose), header)) return Layout::NotLines;
  read = reader.Header(header, version);
  if (read != TSavedResultsRead::Read) return Layout::Read;
  ours = true;
  std::vector<std::string_view> lines;
  bool closed = false;
  for (std::size_t start = end + 1; start < bytes.size() && !closed; start = end + 1) {
    end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    closed = line == kRowsClose;
    if (closed) break;
    if (line.ends_with(',')) line.remove_suffix(1);
    lines.push_back(line);
  }
  if (!closed || bytes.find_first_not_of(" \t\r\n", end) != std::string_view::npos) return Layout::NotLines;
  // The lines are parsed on worker threads, a batch at a time, and added in their order.
  const bool pictures = reader.Pictures();
  constexpr std::size_t kBatch = 1 << 16;
  enum : uint8_t { kParsed, kNotJson, kBroken };
  std::vector<ParsedRow> parsed;
  std::vector<uint8_t> state;
  for (std::size_t batch = 0; batch < lines.size(); batch += kBatch) {
    const std::size_t count = std::min(kBatch, lines.size() - batch);
    parsed.assign(count, ParsedRow{});
    state.assign(count, kParsed);
    WorkInPieces(
        count, 1024,
        [&](std::size_t begin, std::size_t stop) {
          for (std::size_t i = begin; i < stop; ++i) {
            QJsonObject object;
            if (!ParseObject(lines[batch + i], object)) {
              state[i] = kNotJson;
            } else if (!RowOf(object, parsed[i], pictures)) {
              state[i] = kBroken;
            }
          }
        },
        ProcessorCount());
    for (std::size_t i = 0; i < count; ++i) {
      if (state[i] == kNotJson) return Layout::NotLines;
      if (state[i] == kBroken) return Layout::BrokenRow;
      reader.Add(parsed[i]);
    }
  }
  return Layout::Read;
}

// Any other layout of the same JSON (a file reformatted by another program), read whole.
TSavedResultsRead ReadWhole(std::string_view bytes, Reader& reader, int64_t& version) {
  QJsonObject document;
  if (!ParseObject(bytes, document)) return TSavedResultsRead::NotOurs;
  const TSavedResultsRead read = reader.Header(document, version);
  if (read != TSavedResultsRead::Read) return read;
  const QJsonValue rows = document.value(Key("rows"));
  if (!rows.isArray()) return TSavedResultsRead::Unknown;
  for (const QJsonValue& row : rows.toArray()) {
    ParsedRow parsed;
    if (!row.isObject() || !RowOf(row.toObject(), parsed, reader.Pictures()))
      return TSavedResultsRead::Unknown;
    reader.Add(parsed);
  }
  return TSavedResultsRead::Read;
}

// Whether the file at the row's path now is the one the row records, on the file system the list
// recorded for its device.
bool IsAsRecorded(const TResultRows& rows, std::size_t row, const FileIdentity& now, FileSystemKeys& keys) {
  const FileIdentity& recorded = rows.Identity(row);
  if (!recorded.regular) return false;
  const auto saved = rows.SavedFileSystems.find(recorded.device);
  const std::string fileSystem =
      saved != rows.SavedFileSystems.end() ? saved->second : DeviceFileSystemKey(recorded.device);
  return SameRecordedFile(recorded, fileSystem, now, [&] { return keys.At(rows.Caption(row), now.device); });
}

// The rows whose file system came back on another device take the device it has now, so that
// this run's comparisons (one inode, one file system) hold for them; what they share goes with them.
void TakeDevicesOfNow(TResultRows& rows, const std::vector<std::pair<std::size_t, FileIdentity>>& moved) {
  if (moved.empty()) return;
  std::vector<int64_t> shared;
  shared.reserve(moved.size());
  for (const auto& [row, identity] : moved)
    shared.push_back(rows.SharedBytes(row));
  for (const auto& [row, identity] : moved)
    rows.SetSharedBytes(rows.Identity(row), 0);
  rows.SetIdentities(moved);
  for (std::size_t k = 0; k < moved.size(); ++k)
    rows.SetSharedBytes(moved[k].second, shared[k]);
}

}  // namespace

TSavedResultsRead ReadSavedResults(std::string_view bytes, TResultRows& rows, int64_t& version) {
  version = 0;
  TSavedResultsRead read = TSavedResultsRead::Read;
  // The first line, or the start the program writes, says so, whatever comes after it.
  bool ours = bytes.starts_with(R"({"format":"ombrell-results")");
  {
    Reader reader(rows);
    switch (ReadByLines(bytes, reader, read, version, ours)) {
      case Layout::Read:
        if (read == TSavedResultsRead::Read) reader.Finish();
        break;
      case Layout::BrokenRow:
        read = TSavedResultsRead::Unknown;
        break;
      case Layout::NotLines: {
        rows.Clear();
        version = 0;
        Reader whole(rows);
        read = ReadWhole(bytes, whole, version);
        if (read == TSavedResultsRead::NotOurs && ours) read = TSavedResultsRead::Unknown;  // cut short
        if (read == TSavedResultsRead::Read) whole.Finish();
        break;
      }
    }
  }
  if (read != TSavedResultsRead::Read) rows.Clear();
  return read;
}

TRecheckOutcome RecheckFiles(TResultRows& rows, const TFileAt& fileAt) {
  TRecheckOutcome outcome;
  // Looked up on worker threads, then sorted out in list order.
  std::vector<std::optional<FileIdentity>> now(rows.Count());
  WorkInPieces(
      rows.Count(), 1024,
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t row = begin; row < end; ++row)
          now[row] = fileAt(std::string(rows.Caption(row)));
      },
      ProcessorCount());
  std::vector<bool> gone(rows.Count(), false);
  FileSystemKeys keys;
  std::vector<std::pair<std::size_t, FileIdentity>> moved;  // on a file system with another device now
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    if (!now[row]) {
      gone[row] = true;
      outcome.gone.emplace_back(rows.Caption(row));
    } else if (!IsAsRecorded(rows, row, *now[row], keys)) {
      rows.MarkChanged(row);
      ++outcome.changed;
    } else if (now[row]->device != rows.Identity(row).device) {
      moved.emplace_back(row, *now[row]);
    }
  }
  TakeDevicesOfNow(rows, moved);
  rows.SavedFileSystems.clear();
  if (!outcome.gone.empty()) rows.RemoveIf([&gone](std::size_t row) { return gone[row]; });
  return outcome;
}

}  // namespace ombrell
