#pragma once
// A target list that refuses duplicates: paths in the order first added, each once (byte-equal),
// kept compactly enough for a million entries.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace ombrell {

class TPathList {
 public:
  // False (and nothing added) when an equal path is already in the list.
  bool Add(std::string path);
  bool Contains(std::string_view path) const;
  std::size_t Count() const { return paths_.size(); }
  // Hands the paths over in order and leaves the list empty.
  std::vector<std::string> Take();

 private:
  std::size_t Find(std::string_view path, uint64_t hash) const;  // the slot holding path, or a free one
  void Grow();

  std::deque<std::string> paths_;  // no moves when it grows
  std::vector<uint32_t> slots_;    // index + 1 into paths_, 0 = free
  std::vector<uint32_t> tags_;     // upper hash bits of the slot's path
};

}  // namespace ombrell
