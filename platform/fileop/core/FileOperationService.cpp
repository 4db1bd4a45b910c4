#include "platform/fileop/core/FileOperationService.h"

#include <string>
#include <vector>

#include "platform/fileop/core/FileOperationDialogs.h"
#include "platform/fileop/core/FileOperationRun.h"

namespace ombrell::fileop {

namespace {

// The names of a list that ends with an empty name (two NULs in a row).
std::vector<std::string> NamesOfList(const char* list) {
  std::vector<std::string> names;
  if (!list) return names;
  for (const char* p = list; *p != '\0'; p += names.back().size() + 1)
    names.emplace_back(p);
  return names;
}

}  // namespace

int32_t RunFileOperation(FileOperationRequest& request, FileOperationDialogs& dialogs) {
  request.fAnyOperationsAborted = 0;
  if (!request.pFrom) return kFileOperationBadRequest;
  FileOperationOrder order;
  order.operation = request.wFunc;
  order.flags = request.fFlags;
  order.sources = NamesOfList(request.pFrom);
  order.targets = NamesOfList(request.pTo);
  if (request.pExpected) order.expected.assign(request.pExpected, request.pExpected + order.sources.size());
  if (request.lpszProgressTitle) order.progressTitle = request.lpszProgressTitle;
  FileOperationRun run(std::move(order), dialogs);
  const int32_t result = run.Execute();
  request.fAnyOperationsAborted = run.Aborted() ? 1 : 0;
  return result;
}

}  // namespace ombrell::fileop
