#pragma once
// Where the ignore list lives and how it is read and written: ignored-groups.json in the user's
// configuration folder, written safely (a failure leaves the file as it was). A file that cannot
// be read as a list is set aside, never written over.
#include <functional>
#include <optional>
#include <string>

#include "engine/IgnoreList.h"
#include "platform/core/FileWriteLock.h"

namespace ombrell {

// ignored-groups.json in ConfigFolder().
std::string IgnoreListPath();

struct TIgnoreListLoad {
  TIgnoreList list;
  // Read: the list (an empty one when the file is not there). Otherwise what the bytes were.
  TIgnoreListRead read = TIgnoreListRead::Read;
  int error = 0;                        // the system's, where the file could not be read or set aside
  std::optional<std::string> setAside;  // where a file that could not be read as a list went
  // False when a file is there that was neither read nor set aside: writing would lose it.
  bool writable = true;
};

// Reads the list at path. A file that is not a list this version can read is set aside where
// setAside is true (the window), and left as it is otherwise (ombrell-scan, which writes nothing).
TIgnoreListLoad LoadIgnoreList(const std::string& path, bool setAside);

// Writes the list to path; false, with the system's error, when it could not be.
bool SaveIgnoreList(const TIgnoreList& list, const std::string& path, int& error);

// How a change of the list went.
struct TIgnoreListUpdate {
  bool saved = false;
  // The list as the file held it just before, with the change where saved; what reading it met.
  TIgnoreListLoad load;
  bool locked = true;  // false: another process held the list's lock all the while
  int error = 0;       // the system's, where the list could not be written
};

// Changes the list as its file holds it now, so that what another window or program wrote since
// this one read it stays: under the file's write lock, reads it again (a file that cannot be read
// as a list is set aside, as when it is loaded), applies change and writes it.
TIgnoreListUpdate UpdateIgnoreList(const std::string& path, const std::function<void(TIgnoreList&)>& change,
                                   int lockWaitMs = FileWriteLock::kWait);

}  // namespace ombrell
