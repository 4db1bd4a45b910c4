#include "platform/core/OwnChanges.h"

namespace ombrell {

FileIdentity OwnChanges::Expected(const FileIdentity& recorded) const {
  const auto found = changes_.find(KeyOf(recorded));
  if (found == changes_.end() || found->second.before != recorded) return recorded;
  return found->second.after;
}

void OwnChanges::Note(const FileIdentity& before, const std::optional<FileIdentity>& after) {
  if (!after || *after == before) return;
  const auto [it, added] = changes_.try_emplace(KeyOf(before), Change{before, *after});
  // A later change of an inode met before: it was `before` then, and still is for the act.
  if (!added && it->second.after == before) it->second.after = *after;
}

}  // namespace ombrell
