#pragma once
// The groups of a content search by leading block hold files whose first bytes are alike, not
// always their whole bytes. Before their checked files are deleted, moved to the trash or moved,
// each is compared whole (as the whole-file mode compares) with the copies its group keeps: a
// checked file whose bytes none of them holds would be the last copy of its content.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/CleanupPlan.h"
#include "engine/FileTables.h"
#include "engine/WholeFilePool.h"

namespace ombrell {

class TWholeContentCheck {
 public:
  // The checked files to compare and the copies to compare them with, as the plan finds them
  // (only groups that need it and keep a copy); rows and plan must stay as they are while it lives.
  TWholeContentCheck(const TResultRows& rows, TCleanupPlan& plan, const TWholeFileLimits& limits = {});

  // Whether there is anything to compare.
  bool Needed() const { return !files_.empty(); }
  // The bytes of all the files to compare.
  int64_t Bytes() const { return bytes_; }

  // Compares the files on worker threads; meanwhile(bytesRead, bytesPlanned) is called about
  // every wait (bytesPlanned -1 until known), and its false stops the comparison: nothing then.
  // A file that cannot be read holds no copy's bytes.
  std::optional<TWholeContent> Run(const std::function<bool(int64_t read, int64_t planned)>& meanwhile,
                                   std::chrono::milliseconds wait = std::chrono::milliseconds(50));

 private:
  const TResultRows& rows_;
  const TWholeFileLimits limits_;
  std::vector<FileData> files_;
  std::vector<std::size_t> rowOf_;  // the row of each file
  std::vector<uint32_t> groupOf_;   // the group of each file
  std::vector<bool> checked_;       // whether each file is a checked row's
  int64_t bytes_ = 0;
};

}  // namespace ombrell
