#pragma once
// What a search tells its window (or ombrell-scan) about the verdict cache: once per problem.
#include <string>

#include "platform/core/VerdictStore.h"

namespace ombrell {

struct TCacheNotice {
  StoreProblem Problem = StoreProblem::None;
  std::string Path;          // the store's database file
  std::string SetAsidePath;  // where it was renamed to; empty when it stays where it is
  std::string Detail;        // the words of SQLite or of the system
};

}  // namespace ombrell
