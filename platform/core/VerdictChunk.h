#pragma once
// The verdicts of many files of one file system as one string of bytes: a chunk of the verdict
// store. The store keeps a file system's verdicts in layers, each written at once, in inode order
// and cut into chunks; of two layers the newer has the last word on a file (Overlay). A chunk
// costs the store one row where a row per file cost it one each, and takes less than half their
// room.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/VerdictStore.h"

namespace ombrell {

struct BlockDigest {
  int32_t block = 0;
  StoredDigest digest;
  friend bool operator==(const BlockDigest&, const BlockDigest&) = default;
};

// What one layer says of one file: a state with what was proven of it, or only that a search met
// the file (in the state a layer below holds).
struct VerdictEntry {
  uint64_t inode = 0;
  int32_t seenDay = 0;
  bool hasState = false;
  bool hasClass = false;
  StoredIdentity identity;
  StoredClass wholeFile;
  std::vector<BlockDigest> digests;  // by block, ascending
  friend bool operator==(const VerdictEntry&, const VerdictEntry&) = default;
};

// below becomes what below and above say of their file together, above being the newer: a state
// of above's own replaces below's with all that was known of it; in the same state, above's class
// and digests replace those of the same kind, and below's others stay. The seen day is the later.
void Overlay(VerdictEntry& below, VerdictEntry&& above);

// The digest of block bytes of the entry, where it has one.
const StoredDigest* DigestOfBlock(const VerdictEntry& entry, int32_t block);
// Adds or replaces the digest of its block.
void SetDigest(VerdictEntry& entry, const BlockDigest& digest);

// The entries, in inode order, as a chunk's bytes.
std::string EncodeChunk(std::span<const VerdictEntry> entries);

// Reads a chunk's entries one by one.
class ChunkDecoder {
 public:
  // first: the inode of its first entry, as the store keeps it beside the bytes.
  ChunkDecoder(std::string_view bytes, uint64_t first);
  // The next entry; false at the end or where the bytes are not a chunk (Damaged()).
  bool Next(VerdictEntry& entry);
  bool Damaged() const { return damaged_; }

 private:
  bool Read(VerdictEntry& entry);
  bool Varint(uint64_t& value);
  bool Fixed(uint64_t& value);

  std::string_view bytes_;
  std::size_t at_ = 0;
  uint64_t inode_ = 0;
  int32_t seenBase_ = 0;
  bool started_ = false;
  bool damaged_ = false;
};

// The seal of a chunk: a hash over its bytes and what the store keeps beside them.
int64_t ChunkSeal(int64_t fileSystem, uint64_t first, int64_t files, std::string_view bytes);

}  // namespace ombrell
