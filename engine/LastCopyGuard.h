#pragma once
// The last copy, checked again at the act: right before a checked file of a content group is
// deleted, moved to the trash or made one with another file (a hard link, a shared copy), its
// group must still keep a copy: an unchecked row whose file is as the search found it (or as the
// act itself left it: a name of it removed, a link made), that is not the file acted on and not
// one the act has acted on before. A question or a progress window may stand open for long, and
// another hand may remove or rewrite the kept file meanwhile; the file acted on is then left.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/FileIdentity.h"
#include "platform/core/OwnChanges.h"

namespace ombrell {

class TFileLookup;

// Why a group keeps no copy for a checked file: what became of the row it would have kept (the
// first unchecked one), or that there is none.
enum class TNoCopyReason : uint8_t {
  AllChecked,  // no row of the group is left unchecked
  Gone,        // the kept file is gone (removed, or moved away)
  Rewritten,   // its size or modification time moved: other bytes
  Names,       // it has more or fewer names (hard links) than it had
  Attributes,  // only its change time moved: its permissions, owner or other attributes changed
  Replaced,    // another file, a folder or a link is at its path
  SameFile,    // it is the checked file itself, reached by another path (or acted on already)
  OtherBytes,  // the copies its group keeps were taken for alike, but none holds all its bytes
};

// What became of a file that was `expected` and is `now` (nothing: nothing is there).
TNoCopyReason ChangeOf(const FileIdentity& expected, const std::optional<FileIdentity>& now);

// A row's file as the guard keeps it: the list may change while the act runs.
struct TGuardedFile {
  std::string path;
  FileIdentity identity;  // as the row recorded it
};

class TLastCopyGuard {
 public:
  // An item to be acted on, and the group it belongs to: an index into `groups`, or nothing where
  // no copy is to be kept for it (another mode, or a group the user let go whole).
  struct TItem {
    TGuardedFile file;
    std::optional<std::size_t> group;
  };
  // groups: the unchecked rows of each group, in list order. lookup must look at the disk afresh
  // at every question and outlive the guard.
  TLastCopyGuard(std::vector<TItem> items, std::vector<std::vector<TGuardedFile>> groups,
                 TFileLookup& lookup);

  // Whether item may be acted on now, changes being what the act has changed itself so far. Yes
  // counts the item as acted on; no notes it as held back.
  bool MayActOn(std::size_t item, const OwnChanges& changes);

  struct THeldBack {
    std::size_t item;
    TNoCopyReason reason;
  };
  // The items refused, in the order they were asked for.
  const std::vector<THeldBack>& HeldBack() const { return heldBack_; }
  // The paths of the items refused, in that order.
  std::vector<std::string> HeldBackPaths() const;

 private:
  struct TGroup {
    std::vector<TGuardedFile> kept;
    std::unordered_map<uint64_t, std::vector<TGuardedFile>> actedOn;  // by inode number
  };
  bool Keeps(const TGroup& group, const TGuardedFile& kept, const TGuardedFile& item,
             const OwnChanges& changes);
  bool ActedOn(const TGroup& group, const TGuardedFile& file);
  TNoCopyReason WhyNot(const TGroup& group, const OwnChanges& changes);

  std::vector<TItem> items_;
  std::vector<TGroup> groups_;
  TFileLookup& lookup_;
  std::vector<THeldBack> heldBack_;
};

}  // namespace ombrell
