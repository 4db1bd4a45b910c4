#pragma once
// The folders above a folder by what they are, not by the text of its path: two paths to one place
// (a symbolic link on the way, a bind mount) give the same folders, so that what is asked of a
// folder "and everything below it" holds by whatever path a file below it is reached.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/FileIdentity.h"

namespace ombrell {

// One mount as the system lists it: where it is seen, which folder of which file system it shows.
struct MountedFolder {
  std::string point;  // where it is mounted
  std::string root;   // the folder it shows, from the top of its file system
  uint32_t device = 0;
};

// The mounts listed in the text of /proc/self/mountinfo, in its order.
std::vector<MountedFolder> ParseMountTable(std::string_view table);

// Looks each path up once for as long as it lives.
class FolderAncestry {
 public:
  // folder and every folder above it, each once: those its path as given passes through (links
  // followed), those above where it really lies (every link resolved), and where a folder on that
  // way is the top of a bind mount, those above the folder it shows in its file system, as far as
  // that file system is mounted where the program can see it. Empty when no folder is there.
  std::vector<FolderIdentity> Of(const std::string& folder);

  // The mounts to go by in place of the system's (tests).
  void UseMounts(std::vector<MountedFolder> mounts) {
    mounts_ = std::move(mounts);
    topsKnown_ = false;
  }

 private:
  std::optional<FolderIdentity> IdentityOf(const std::string& path);
  std::string Resolved(const std::string& folder);
  void AddFoldersOnTheWay(std::string_view path, std::vector<FolderIdentity>& out);
  void AddMountSources(const std::string& real, std::vector<FolderIdentity>& out, int depth);
  const std::vector<MountedFolder>& Mounts();

  std::unordered_map<std::string, std::optional<FolderIdentity>> identities_;
  std::unordered_map<std::string, std::string> resolved_;
  std::unordered_map<std::string, std::vector<FolderIdentity>> known_;  // what Of gave
  std::optional<std::vector<MountedFolder>> mounts_;
  // Where the mount seen at a place shows a folder from inside its file system: its index.
  std::unordered_map<std::string, std::size_t> topMounts_;
  bool topsKnown_ = false;
};

}  // namespace ombrell
