/*
 * Rejects a malformed order before any run exists; a well-formed one gets a run object of its own,
 * whose end becomes the outcome returned.
 */
#include "platform/fileop/core/FileOperationService.h"

#include <algorithm>

#include "platform/fileop/core/FileOperationDialogs.h"
#include "platform/fileop/core/FileOperationRun.h"

namespace ombrell::fileop {

namespace {

bool HoldsNul(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& name) { return name.find('\0') != std::string::npos; });
}

bool WellFormed(const FileOperationOrder& order) {
  if (order.sources.empty() || HoldsNul(order.sources) || HoldsNul(order.targets)) return false;
  // Identities are paired with sources by position: for three sources, none or exactly three pass,
  // while two are refused.
  return order.expected.empty() || order.expected.size() == order.sources.size();
}

}  // namespace

FileOperationOutcome RunFileOperation(const FileOperationOrder& order, FileOperationDialogs& dialogs) {
  if (!WellFormed(order)) return {kFileOperationBadRequest, false};
  FileOperationRun run(order, dialogs);
  // Execute comes first, as the abort flag is asked for once the run has ended.
  const int32_t result = run.Execute();
  return {result, run.Aborted()};
}

}  // namespace ombrell::fileop
