#pragma once
// The content signature of a file: its first N + 1 bytes, as the hexadecimal text of the window
// program's tradition, or compactly as a 128-bit digest of those bytes plus their count.
#include <cstdint>
#include <string>

namespace ombrell {

struct TContentDigest {
  uint64_t low = 0;
  uint64_t high = 0;
  uint32_t count = 0;  // number of bytes digested (min(file length, N + 1))

  friend bool operator==(const TContentDigest&, const TContentDigest&) = default;
};

// The count of a file whose bytes are not content to compare (a file whose size read 0 gave
// bytes: a pseudo-file under /proc, say): it joins no content group.
inline constexpr uint32_t kNoContentCount = UINT32_MAX;

// The first N + 1 bytes of the file as upper-case hexadecimal ("0AFF..."); nothing when N < 0.
// Throws EFOpenError when the file is not a regular file that can be opened for reading.
std::string ReadFileHex(const std::string& FileName, int32_t N);

// The digest of the same bytes ReadFileHex would spell out. Throws EFOpenError likewise. knownSize:
// the size a look-up has just reported for the regular file FileName, so that neither its type nor
// its end needs another system call; -1 when there was no look-up.
TContentDigest ReadFileDigest(const std::string& FileName, int32_t N, int64_t knownSize = -1);

// The digest of bytes already read.
TContentDigest DigestOf(const void* bytes, std::size_t count);

}  // namespace ombrell
