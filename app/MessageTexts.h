#pragma once
// How the window's messages write numbers and lists of files.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/CacheNotice.h"

namespace ombrell {

// The search run ended because the memory ran out.
inline constexpr const char* kSearchOutOfMemory = "メモリが足りないため、検索を中止しました。";
// A folder's files stopped coming into the target list because the memory ran out.
inline constexpr const char* kAddingOutOfMemory = "メモリが足りないため、フォルダの追加を中止しました。";
// A saved result list was not opened because the memory ran out.
inline constexpr const char* kOpeningOutOfMemory =
    "メモリが足りないため、保存した検索結果を開けませんでした。";
// Any other command of the window that the lack of memory ended.
inline constexpr const char* kCommandOutOfMemory = "メモリが足りないため、操作を中止しました。";

// A number with thousands separators, as the window writes counts and bytes: "37,502".
QString Grouped(int64_t number);

// A heading, then at most ten of count lines (line(i) writes the i-th) and "ほか %1 件" for the rest.
QString NamedLines(const QString& heading, std::size_t count,
                   const std::function<QString(std::size_t)>& line);

// A notice of the verdict cache as one paragraph of a message: the store, what is wrong with it,
// SQLite's or the system's words, and where it was set aside.
QString CacheNoticeText(const TCacheNotice& notice);

// A heading, then at most ten paths one to a line and "ほか %1 件" for the rest.
QString NamedPaths(const QString& heading, const std::vector<std::string>& paths);

// Paths sorted by the reason they were left as they were, each reason once, in the order first
// met, for one box at the end of an act.
class TPathsByReason {
 public:
  void Add(const QString& reason, std::string path);
  bool Empty() const { return groups_.empty(); }
  // Only the one reason, and that one.
  bool OnlyFor(const QString& reason) const { return groups_.size() == 1 && groups_.front().first == reason; }
  // The heading, then each reason with its paths (as NamedPaths writes them).
  QString Text(const QString& heading) const;

 private:
  std::vector<std::pair<QString, std::vector<std::string>>> groups_;
};

}  // namespace ombrell
