#pragma once
// The entries of the target list: full paths as raw bytes, in the order added, never twice.
#include <QAbstractListModel>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ombrell {

class TargetListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit TargetListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Every entry, including those the views have not heard of yet.
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& At(int row) const { return items_[static_cast<std::size_t>(row)]; }
  const std::vector<std::string>& Items() const { return items_; }

  // Appends the path unless an equal entry (byte for byte) exists; true when it was added.
  // Views hear of new rows in batches, at the next event processing or at Flush. root: the folder
  // it came from (AddRoot), 0 for a file given by its own name.
  bool Add(const std::string& path, uint32_t root = 0);
  // A folder added whole, for the entries found in it: its number from 1 (an equal folder added
  // before keeps its number).
  uint32_t AddRoot(const std::string& folder);
  // The folders added whole, and each entry's folder number (0: none).
  const std::vector<std::string>& Roots() const { return roots_; }
  const std::vector<uint32_t>& ItemRoots() const { return itemRoots_; }
  // Tells the views of every row added so far.
  void Flush();
  // Every entry, and the sources and the entries forgotten below.
  void Clear();
  // Removes the rows for which remove(row) is true; the others keep their order.
  void RemoveIf(const std::function<bool(int row)>& remove);

  // What the list was made from, in the order added: the folders (once expanded) and the files
  // dropped, chosen or named on the command line, each once. A rebuild adds them again.
  struct Source {
    std::string path;
    bool folder = false;
  };
  // Adding a source again forgets nothing any more that lies in it.
  void AddSource(const std::string& path, bool folder);
  const std::vector<Source>& Sources() const { return sources_; }
  std::vector<std::string> SourcePaths() const;
  // Entries the user took out of the list: a rebuild leaves them out.
  void Forget(const std::string& path) { forgotten_.insert(path); }
  bool Forgotten(const std::string& path) const { return forgotten_.contains(path); }
  bool ForgotAny() const { return !forgotten_.empty(); }
  // Every entry, the sources and the entries forgotten kept.
  void ClearEntries();

 signals:
  // An entry was added; count is the number of entries now.
  void Added(int count);

 private:
  // The set holds row numbers and hashes and compares the rows' texts, so no path is stored twice.
  struct RowHash {
    using is_transparent = void;
    const std::vector<std::string>* items;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    std::size_t operator()(uint32_t row) const { return (*this)((*items)[row]); }
  };
  struct RowEqual {
    using is_transparent = void;
    const std::vector<std::string>* items;
    std::string_view Text(uint32_t row) const { return (*items)[row]; }
    std::string_view Text(std::string_view text) const { return text; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return Text(a) == Text(b);
    }
  };

  void RebuildKnown();

  std::vector<std::string> items_;
  std::vector<uint32_t> itemRoots_;  // one per item
  std::vector<std::string> roots_;
  int notified_ = 0;  // rows the views know of
  bool flushQueued_ = false;
  std::unordered_set<uint32_t, RowHash, RowEqual> known_;
  std::vector<Source> sources_;
  std::unordered_set<std::string> forgotten_;
};

}  // namespace ombrell
