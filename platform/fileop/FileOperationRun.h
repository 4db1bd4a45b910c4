#pragma once
// One run of the file-operation service: the items of a request worked through in order, with
// the dialogs of the run, and the outcome (first error, cancel, skips).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fileop/FileOperationDialogs.h"
#include "platform/fileop/FileOperationPosix.h"

namespace ombrell::fileop {

struct FileOperationOrder {
  uint32_t operation = 0;
  uint16_t flags = 0;
  std::vector<std::string> sources;
  std::vector<std::string> targets;
  std::string progressTitle;
};

class FileOperationRun {
 public:
  FileOperationRun(FileOperationOrder order, FileOperationDialogs& dialogs);

  // 0 when every item succeeded; the errno of the first failure; or kFileOperationCancelled.
  int32_t execute();
  // The user cancelled, answered No, or skipped an item.
  bool aborted() const { return cancelled_ || skipped_; }

 private:
  enum class Outcome { Done, Failed, Skipped, Cancelled };
  // Where an item goes once a collision is settled.
  struct Destination {
    std::string path;
    bool merge = false;    // both are folders: fill the existing one
    bool replace = false;  // the existing entry is to be replaced
  };
  using Node = NodeInfo;

  bool has(uint16_t flag) const { return (order_.flags & flag) != 0; }
  bool confirmDelete();
  void openProgress();
  bool stepAndGoOn(const std::string& path);
  Outcome fail(const std::string& path, int error);
  Outcome failWith(const std::string& path, int error, const std::string& reason);
  Outcome checkSource(const std::string& path, Node& info);

  void runDelete();
  Outcome deleteItem(const std::string& path);
  Outcome removeTree(const std::string& path, const Node& info);

  void runTransfer();
  std::optional<std::string> destinationFolder();
  bool ensureFolder(const std::string& folder, const std::string& forItem);
  std::optional<std::string> targetFor(std::size_t index, const std::string& source,
                                       const std::optional<std::string>& folder);
  Outcome settleCollision(const Node& info, const std::string& target, Destination& out);
  std::string freeNameFor(const std::string& target) const;
  Outcome transferItem(const std::string& source, const Node& info, const std::string& target);
  Outcome copyTree(const std::string& from, const Node& info, const Destination& to);
  Outcome moveTree(const std::string& from, const Node& info, const Destination& to);
  Outcome forEachChild(const std::string& from, const std::string& to, bool move);
  bool insideItself(const std::string& from, const std::string& to) const;

  FileOperationOrder order_;
  FileOperationDialogs& dialogs_;
  std::unique_ptr<FileOperationProgress> progress_;
  int done_ = 0;
  int firstError_ = 0;
  bool cancelled_ = false;
  bool skipped_ = false;
};

}  // namespace ombrell::fileop
