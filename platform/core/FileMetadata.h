#pragma once
// What a file carries besides its bytes and times, which a hard link shares with the file it is
// a name of: its owner, its permissions and its extended attributes (the access control list of
// the file among them, and desktop tags, ratings and comments).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrell {

struct FileMetadata {
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t permissions = 0;  // the mode's bits 07777
  // Names and values, sorted by name.
  std::vector<std::pair<std::string, std::string>> attributes;

  friend bool operator==(const FileMetadata&, const FileMetadata&) = default;
};

using ExtendedAttributes = std::vector<std::pair<std::string, std::string>>;

// The extended attributes of the file open as fd, names and values sorted by name (empty where
// the file system keeps none); nothing when they cannot be read.
std::optional<ExtendedAttributes> ExtendedAttributesOf(int fd);

// The metadata of the regular file at path (a final symbolic link is not followed); nothing when
// it is not one or cannot be read.
std::optional<FileMetadata> MetadataOf(const std::string& path);

}  // namespace ombrell
