/*
 * Reads owner, permissions and extended attributes through one descriptor, so that they all belong
 * to the same inode. The attribute names are listed first and each value is then fetched by name,
 * both through the same helper, which leaves errno for its caller to tell an absent attribute from
 * a failed read. One unreadable value fails the whole result, so a partial list is never returned.
 */
#include "platform/core/FileMetadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/core/LongPath.h"

namespace ombrell {
namespace {

// The file open for reading its attributes; closed when it goes.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The bytes a call that reports its size fills: asked for its size first, and again if the value
// grew meanwhile.
template <class Call>
std::optional<std::string> SizedValue(Call call) {
  // The value can change between the two calls; ERANGE means it outgrew the buffer and the size is
  // asked again. A fourth ERANGE ends as a failure.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = call(value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ExtendedAttributes> ExtendedAttributesOf(int fd) {
  const std::optional<std::string> names =
      SizedValue([fd](char* data, std::size_t size) { return ::flistxattr(fd, data, size); });
  // ENOTSUP means no attributes can exist here, which is an empty list, not a failure.
  if (!names)
    return errno == ENOTSUP ? std::optional<ExtendedAttributes>(ExtendedAttributes{}) : std::nullopt;
  ExtendedAttributes attributes;
  for (std::size_t start = 0; start < names->size();) {
    // The list is names that each end in a zero byte: for "user.a" and "user.b", start goes 0, 7,
    // 14, and 14 is the list's size.
    const std::string name(names->c_str() + start);
    start += name.size() + 1;
    const std::optional<std::string> value =
        SizedValue([&](char* data, std::size_t size) { return ::fgetxattr(fd, name.c_str(), data, size); });
    // Gone since it was listed: it is not there.
    if (!value && errno == ENODATA) continue;
    if (!value) return std::nullopt;
    attributes.emplace_back(name, *value);
  }
  // FileMetadata compares its attributes in order, and the system promises none for the list.
  std::sort(attributes.begin(), attributes.end());
  return attributes;
}

std::optional<FileMetadata> MetadataOf(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before the type check could turn it
  // away.
  const OpenFile file(OpenPath(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::optional<ExtendedAttributes> attributes = ExtendedAttributesOf(file.fd());
  if (!attributes) return std::nullopt;
  return FileMetadata{st.st_uid, st.st_gid, st.st_mode & 07777, std::move(*attributes)};
}

}  // namespace ombrell
