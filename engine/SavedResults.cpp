#include "engine/SavedResults.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>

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

// How the list's content groups were compared: "whole", or the leading block's size in bytes.
bool ComparisonOf(const QJsonValue& block, TResultRows& rows) {
  int64_t size = 0;
  rows.RunWholeFile = block.isString() && block.toString() == QLatin1StringView("whole");
  if (rows.RunWholeFile) return true;
  if (!Int64FromJson(block, size) || !IsBlockSizeChoice(size)) return false;
  rows.RunBlockSize = static_cast<int32_t>(size);
  return true;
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
    // A content list that does not say how its files were compared cannot say what its groups are.
    if (rows_.RunMode == smContentMatch && !ComparisonOf(header.value(Key("block")), rows_))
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

// What is at each row's path now, looked up on worker threads in pieces, while the caller's thread
// pumps, shows the progress and asks whether to go on.
class FileLookups {
 public:
  FileLookups(const TResultRows& rows, const TFileAt& fileAt)
      : rows_(rows), fileAt_(fileAt), total_(rows.Count()), now_(total_) {}

  // False when the host stopped it; a worker's error is thrown here.
  bool Run(TRecheckHost& host) {
    const std::size_t pieces = (total_ + kPiece - 1) / kPiece;
    const auto wanted = static_cast<unsigned>(std::min<std::size_t>(WorkerCount(0, kMostWorkers), pieces));
    if (wanted > 0) workers_.Start(wanted, [this](unsigned) { Work(); });
    bool stopped = workers_.Empty() ? !RunHere(host) : !Await(host);
    workers_.Join();
    if (failure_) std::rethrow_exception(failure_);
    stopped = stopped || stop_;
    if (!stopped) host.Progress(total_, total_);
    return !stopped;
  }

  const std::vector<std::optional<FileIdentity>>& Found() const { return now_; }

 private:
  static constexpr std::size_t kPiece = 256;
  static constexpr unsigned kMostWorkers = 8;
  static constexpr std::chrono::milliseconds kWait{10};

  void LookUp(std::size_t begin, std::size_t end) {
    for (std::size_t row = begin; row < end; ++row)
      now_[row] = fileAt_(std::string(rows_.Caption(row)));
    done_.fetch_add(end - begin, std::memory_order_relaxed);
  }

  void Work() {
    try {
      for (std::size_t begin = next_.fetch_add(kPiece); begin < total_ && !stop_;
           begin = next_.fetch_add(kPiece)) {
        WorkerAllocates();
        LookUp(begin, std::min(total_, begin + kPiece));
      }
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      stop_ = true;
    }
    const std::lock_guard lock(mutex_);
    ++ended_;
    endedOne_.notify_all();
  }

  // Until every worker has ended: a stop lets those looking at a file finish it, the window alive.
  bool Await(TRecheckHost& host) {
    bool goOn = true;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (endedOne_.wait_for(lock, kWait, [this] { return ended_ == workers_.Count(); })) break;
      }
      host.Progress(done_.load(std::memory_order_relaxed), total_);
      host.Pump();
      if (goOn && !host.GoOn()) {
        goOn = false;
        stop_ = true;
      }
    }
    return goOn;
  }

  // Without worker threads: a piece at a time on the caller's thread.
  bool RunHere(TRecheckHost& host) {
    for (std::size_t begin = 0; begin < total_; begin += kPiece) {
      LookUp(begin, std::min(total_, begin + kPiece));
      host.Progress(done_.load(std::memory_order_relaxed), total_);
      host.Pump();
      if (!host.GoOn()) return false;
    }
    return true;
  }

  const TResultRows& rows_;
  const TFileAt& fileAt_;
  const std::size_t total_;
  std::vector<std::optional<FileIdentity>> now_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> done_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable endedOne_;
  std::size_t ended_ = 0;
  std::exception_ptr failure_;  // guarded by mutex_
  WorkerThreads workers_;
};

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
  rows.GroupsFromFile = read == TSavedResultsRead::Read;
  return read;
}

TRecheckOutcome RecheckFiles(TResultRows& rows, const TFileAt& fileAt, TRecheckHost& host) {
  TRecheckOutcome outcome;
  FileLookups lookups(rows, fileAt);
  if (!lookups.Run(host)) {
    outcome.stopped = true;
    return outcome;
  }
  const std::vector<std::optional<FileIdentity>>& now = lookups.Found();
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

TRecheckOutcome RecheckFiles(TResultRows& rows, const TFileAt& fileAt) {
  TRecheckHost waitOnly;
  return RecheckFiles(rows, fileAt, waitOnly);
}

}  // namespace ombrell
