#pragma once
// Whether the files of result rows are still as the search found them, each path looked up once
// for as long as it lives (one delete command): the question about the last copies and the check
// before the delete see the same answers.
#include <cstddef>
#include <string>
#include <unordered_map>

#include "engine/ResultRows.h"

namespace ombrell {

class UnchangedFiles {
 public:
  explicit UnchangedFiles(const TResultRows& rows) : rows_(rows) {}

  // The row's file is a regular file with the device, inode, size and modification time that
  // the search recorded; a link, a folder or nothing at the path is not.
  bool operator()(std::size_t row);

 private:
  const TResultRows& rows_;
  std::unordered_map<std::string, bool> known_;  // by path: the rows may move meanwhile
};

}  // namespace ombrell
