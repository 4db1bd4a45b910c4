#pragma once
// A set of folders, and whether a path lies in one of them or below, by whole path components: a
// folder "/a/b" holds "/a/b/x" and "/a/b/c/x", never "/a/bc/x".
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ombrell {

class TFolderSet {
 public:
  TFolderSet() = default;
  explicit TFolderSet(const std::vector<std::string>& folders);

  // A folder given without a final delimiter gets one; an empty text adds nothing.
  void Add(std::string folder);
  void Clear() {
    folders_.clear();
    lengths_.clear();
  }
  bool Empty() const { return folders_.empty(); }
  std::size_t Count() const { return folders_.size(); }
  // The folders, each ending with the delimiter, in byte order.
  std::vector<std::string> Folders() const;
  // Whether the path lies in one of the folders or in a folder below one.
  bool Covers(std::string_view path) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  // Each ends with the delimiter.
  std::unordered_set<std::string, Hash, std::equal_to<>> folders_;
  // The lengths of the folders, each once, shortest first: a path is looked up only at those cuts,
  // not at every delimiter of a deep path.
  std::vector<std::size_t> lengths_;
};

}  // namespace ombrell
