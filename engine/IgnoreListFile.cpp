/*
 * Ties the ignore list to its file. Loading also works out whether the path may be written
 * afterwards, and UpdateIgnoreList writes only when it may, with locking, reading, changing and
 * saving done in that order.
 */
#include "engine/IgnoreListFile.h"

#include <cerrno>

#include "platform/core/ConfigFiles.h"
#include "platform/core/PathInfo.h"

namespace ombrell {

std::string IgnoreListPath() {
  return JoinPath(ConfigFolder(), "ignored-groups.json");
}

TIgnoreListLoad LoadIgnoreList(const std::string& path, bool setAside) {
  TIgnoreListLoad load;
  const std::optional<std::string> bytes = ReadWholeFile(path, load.error);
  if (!bytes) {
    // A file that is not there is simply an empty list, so the error is cleared; after other read
    // failures the path must not be written.
    load.writable = load.error == ENOENT;
    if (load.writable) load.error = 0;
    return load;
  }
  load.read = ReadIgnoreListJson(*bytes, load.list);
  if (load.read == TIgnoreListRead::Read) return load;
  load.writable = false;
  if (setAside) {
    load.setAside = SetFileAside(path, load.error);
    load.writable = load.setAside.has_value();
  }
  return load;
}

bool SaveIgnoreList(const TIgnoreList& list, const std::string& path, int& error) {
  return WriteFileSafely(path, IgnoreListJson(list), error);
}

TIgnoreListUpdate UpdateIgnoreList(const std::string& path, const std::function<void(TIgnoreList&)>& change,
                                   int lockWaitMs) {
  TIgnoreListUpdate update;
  // The lock lies beside the list, in a folder that may not be there yet.
  if (!MakeFolders(ParentPath(path), update.error)) return update;
  const FileWriteLock lock(path, lockWaitMs);
  update.locked = lock.Locked();
  if (!update.locked) return update;
  // Read only once the lock is held, or a change saved in between would be lost.
  update.load = LoadIgnoreList(path, true);
  if (!update.load.writable) return update;
  // Changed as a copy, so a failed save leaves load.list as the file held it.
  TIgnoreList changed = update.load.list;
  change(changed);
  update.saved = SaveIgnoreList(changed, path, update.error);
  if (update.saved) update.load.list = std::move(changed);
  return update;
}

}  // namespace ombrell
