/*
 * Makes an entry through the caller's function under a temporary name in the folder of a given
 * path, and removes it on destruction unless Release came first.
 */
#include "platform/fileop/core/FreshEntry.h"

#include <cerrno>

#include "platform/core/OwnTemporaryName.h"
#include "platform/core/PathInfo.h"
#include "platform/fileop/core/FileOperationPosix.h"

namespace ombrell::fileop {

namespace {

constexpr int kMaxNameAttempts = 100;

}  // namespace

FreshEntry::FreshEntry(const std::string& beside, const std::function<int(const std::string& path)>& make) {
  const std::string folder = ParentPath(beside);
  RemoveLeftoverTemporaries(folder);
  // Starting at EEXIST lets the loop in; success or another error ends it, and 100 taken names
  // leave EEXIST.
  error_ = EEXIST;
  for (int attempt = 0; attempt < kMaxNameAttempts && error_ == EEXIST; ++attempt) {
    const std::string fresh = JoinPath(folder, OwnTemporaryName(TemporaryKind::Link));
    error_ = make(fresh);
    if (error_ == 0) path_ = fresh;
  }
}

FreshEntry::~FreshEntry() {
  RemoveNow();
}

void FreshEntry::RemoveNow() {
  // An empty path means nothing is left to remove, so the destructor does nothing after Release or
  // an earlier RemoveNow.
  if (!path_.empty()) RemoveEntry(path_);
  path_.clear();
}

}  // namespace ombrell::fileop
