#pragma once
// What an act has changed of files itself, so that it does not take its own changes for those of
// another hand: removing one name of a hard-linked file, or linking a new name to it, moves the
// change time and the link count of every other name of it. Kept by inode: what each was when the
// act first changed it, and what the act left of it.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "platform/core/FileIdentity.h"

namespace ombrell {

class OwnChanges {
 public:
  // What a file recorded as `recorded` must be now: recorded, or what the act made of it.
  FileIdentity Expected(const FileIdentity& recorded) const;
  // The act changed the inode that was `before` (as Expected gave it) into `after`; nothing when
  // no name of it is left or it could not be looked at.
  void Note(const FileIdentity& before, const std::optional<FileIdentity>& after);
  bool Empty() const { return changes_.empty(); }

 private:
  struct Change {
    FileIdentity before;
    FileIdentity after;
  };
  using Key = std::pair<uint32_t, uint64_t>;
  static Key KeyOf(const FileIdentity& identity) { return {identity.device, identity.inode}; }

  std::map<Key, Change> changes_;
};

}  // namespace ombrell
