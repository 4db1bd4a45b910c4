/*
 * Packs entries in ascending inode order into a compact string and reads them back one by one.
 * Each inode is stored as its distance from the one before, each day as a count back from the
 * chunk's latest, and the other times relative to the modification time, so that most numbers stay
 * short. The first inode is not in the bytes: ChunkDecoder must be given it. PutEntry and
 * ChunkDecoder::Read must keep the same field order.
 */
#include "platform/core/VerdictChunk.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace ombrell {
namespace {

// Which fields an entry's bytes hold.
constexpr uint8_t kHasState = 1;
constexpr uint8_t kHasClass = 2;
constexpr uint8_t kHasBirth = 4;
constexpr uint8_t kKnownFlags = kHasState | kHasClass | kHasBirth;
// A digest takes at least its block's byte and its 16 bytes.
constexpr std::size_t kLeastDigestBytes = 17;

// Folds the sign into the lowest bit so that small negative numbers also make short varints: 0,
// -1, 1, -2 become 0, 1, 2, 3.
uint64_t ZigZag(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}

int64_t FromZigZag(uint64_t value) {
  return static_cast<int64_t>((value >> 1) ^ (~(value & 1) + 1));
}

// The difference of two times, wrapping as unsigned numbers do: it gives the time back whatever the
// two are.
int64_t Difference(int64_t time, int64_t base) {
  return static_cast<int64_t>(static_cast<uint64_t>(time) - static_cast<uint64_t>(base));
}

int64_t Sum(int64_t base, int64_t difference) {
  return static_cast<int64_t>(static_cast<uint64_t>(base) + static_cast<uint64_t>(difference));
}

// Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes AC 02.
// The largest value takes ten bytes.
void PutVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void PutFixed(std::string& out, uint64_t value) {
  std::array<char, 8> bytes{};
  for (std::size_t k = 0; k < bytes.size(); ++k)
    bytes[k] = static_cast<char>(value >> (8 * k));
  out.append(bytes.data(), bytes.size());
}

void PutEntry(std::string& out, const VerdictEntry& entry, uint64_t previous, int32_t seenBase) {
  PutVarint(out, entry.inode - previous);
  // A creation time of 0 means none; it is not written, and Read gives 0 back.
  const bool hasBirth = entry.hasState && entry.identity.created != 0;
  const bool hasClass = entry.hasState && entry.hasClass;
  out.push_back(static_cast<char>((entry.hasState ? kHasState : 0) | (hasClass ? kHasClass : 0) |
                                  (hasBirth ? kHasBirth : 0)));
  // Taken in 64 bits, since two 32-bit days can lie further apart than 32 signed bits hold. It is
  // never negative, seenBase being the latest day.
  PutVarint(out, static_cast<uint64_t>(int64_t{seenBase} - entry.seenDay));
  if (!entry.hasState) return;
  const StoredIdentity& id = entry.identity;
  PutVarint(out, ZigZag(id.size));
  PutFixed(out, static_cast<uint64_t>(id.modified));
  PutVarint(out, ZigZag(Difference(id.changed, id.modified)));
  if (hasBirth) PutVarint(out, ZigZag(Difference(id.created, id.modified)));
  PutVarint(out, id.links);
  PutVarint(out, entry.digests.size());
  for (const BlockDigest& digest : entry.digests) {
    PutVarint(out, ZigZag(digest.block));
    PutFixed(out, digest.digest.low);
    PutFixed(out, digest.digest.high);
  }
  if (!hasClass) return;
  PutVarint(out, ZigZag(entry.wholeFile.run));
  PutVarint(out, entry.wholeFile.member);
}

}  // namespace

// The later day is kept in every case. A different identity replaces the whole entry, as old
// digests and class describe another state of the file. With the same identity the two are joined,
// above winning: blocks 0 and 4 below with 4 and 7 above give 0, 4 and 7, the digest of 4 from
// above.
void Overlay(VerdictEntry& below, VerdictEntry&& above) {
  const int32_t seen = std::max(below.seenDay, above.seenDay);
  if (!above.hasState) {
    below.seenDay = seen;
    return;
  }
  if (!below.hasState || !(below.identity == above.identity)) {
    below = std::move(above);
    below.seenDay = seen;
    return;
  }
  below.seenDay = seen;
  if (above.hasClass) {
    below.hasClass = true;
    below.wholeFile = above.wholeFile;
  }
  for (const BlockDigest& digest : above.digests)
    SetDigest(below, digest);
}

// The pointer leads into entry.digests, so a SetDigest that inserts can leave it dangling.
const StoredDigest* DigestOfBlock(const VerdictEntry& entry, int32_t block) {
  for (const BlockDigest& digest : entry.digests)
    if (digest.block == block) return &digest.digest;
  return nullptr;
}

void SetDigest(VerdictEntry& entry, const BlockDigest& digest) {
  // The binary search needs the digests ascending by block; inserting at its result keeps them so,
  // one for each block.
  const auto at = std::lower_bound(entry.digests.begin(), entry.digests.end(), digest.block,
                                   [](const BlockDigest& d, int32_t block) { return d.block < block; });
  if (at != entry.digests.end() && at->block == digest.block)
    *at = digest;
  else
    entry.digests.insert(at, digest);
}

// The inodes must be strictly ascending. This is not checked here, but the decoder refuses a
// repeated or falling one.
std::string EncodeChunk(std::span<const VerdictEntry> entries) {
  std::string out;
  if (entries.empty()) return out;
  int32_t seenBase = std::numeric_limits<int32_t>::min();
  // Days 100, 103 and 101 give the base 103 and are stored as 3, 0 and 2.
  for (const VerdictEntry& entry : entries)
    seenBase = std::max(seenBase, entry.seenDay);
  out.reserve(entries.size() * 32);
  PutVarint(out, ZigZag(seenBase));
  uint64_t previous = entries.front().inode;
  for (const VerdictEntry& entry : entries) {
    PutEntry(out, entry, previous, seenBase);
    previous = entry.inode;
  }
  return out;
}

ChunkDecoder::ChunkDecoder(std::string_view bytes, uint64_t first) : bytes_(bytes), inode_(first) {
  uint64_t base = 0;
  if (bytes_.empty()) return;
  if (!Varint(base)) return;
  const int64_t seenBase = FromZigZag(base);
  if (seenBase < std::numeric_limits<int32_t>::min() || seenBase > std::numeric_limits<int32_t>::max())
    damaged_ = true;
  seenBase_ = static_cast<int32_t>(seenBase);
}

// False at the end as well as on damage, and after damage at every later call. The entry may be
// half filled then.
bool ChunkDecoder::Next(VerdictEntry& entry) {
  if (damaged_ || at_ >= bytes_.size()) return false;
  if (Read(entry)) return true;
  damaged_ = true;
  return false;
}

bool ChunkDecoder::Read(VerdictEntry& entry) {
  uint64_t delta = 0;
  if (!Varint(delta)) return false;
  // Strictly ascending, and the first where the store says it is.
  if (started_ ? delta == 0 || inode_ + delta < inode_ : delta != 0) return false;
  started_ = true;
  inode_ += delta;
  // Its digests' room is kept for the next file: a store is read a million files at a time.
  std::vector<BlockDigest> room = std::move(entry.digests);
  room.clear();
  entry = VerdictEntry{};
  entry.digests = std::move(room);
  entry.inode = inode_;
  if (at_ >= bytes_.size()) return false;
  const auto flags = static_cast<uint8_t>(bytes_[at_++]);
  // Refuses unknown bits, and a class or creation time without a state, which PutEntry never
  // writes.
  if ((flags & ~kKnownFlags) != 0 || ((flags & kHasState) == 0 && flags != 0)) return false;
  uint64_t seenBack = 0;
  // The bound keeps the day from falling below the lowest 32-bit number.
  if (!Varint(seenBack) || seenBack > static_cast<uint64_t>(int64_t{seenBase_} - INT32_MIN)) return false;
  entry.seenDay = static_cast<int32_t>(int64_t{seenBase_} - static_cast<int64_t>(seenBack));
  entry.hasState = (flags & kHasState) != 0;
  if (!entry.hasState) return true;
  StoredIdentity& id = entry.identity;
  uint64_t size = 0, modified = 0, changed = 0, created = 0, links = 0, digests = 0;
  if (!Varint(size) || !Fixed(modified) || !Varint(changed)) return false;
  if ((flags & kHasBirth) != 0 && !Varint(created)) return false;
  if (!Varint(links) || links > UINT32_MAX || !Varint(digests)) return false;
  id.size = FromZigZag(size);
  id.modified = static_cast<int64_t>(modified);
  id.changed = Sum(id.modified, FromZigZag(changed));
  id.created = (flags & kHasBirth) != 0 ? Sum(id.modified, FromZigZag(created)) : 0;
  id.links = static_cast<uint32_t>(links);
  // Checked before the resize, so that a damaged count cannot ask for huge memory: 40 bytes left
  // allow at most 2 digests.
  if (digests > (bytes_.size() - at_) / kLeastDigestBytes) return false;
  entry.digests.resize(static_cast<std::size_t>(digests));
  for (BlockDigest& digest : entry.digests) {
    uint64_t block = 0;
    if (!Varint(block) || !Fixed(digest.digest.low) || !Fixed(digest.digest.high)) return false;
    const int64_t value = FromZigZag(block);
    if (value < INT32_MIN || value > INT32_MAX) return false;
    digest.block = static_cast<int32_t>(value);
  }
  entry.hasClass = (flags & kHasClass) != 0;
  if (!entry.hasClass) return true;
  uint64_t run = 0;
  if (!Varint(run) || !Varint(entry.wholeFile.member)) return false;
  entry.wholeFile.run = FromZigZag(run);
  return true;
}

bool ChunkDecoder::Varint(uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (at_ >= bytes_.size()) return false;
    const auto byte = static_cast<uint8_t>(bytes_[at_++]);
    value |= uint64_t{byte & 0x7Fu} << shift;
    // The tenth byte, at shift 63, has room for one bit; more would overflow 64 bits.
    if ((byte & 0x80) == 0) return shift < 63 || byte <= 1;
  }
  return false;
}

bool ChunkDecoder::Fixed(uint64_t& value) {
  // at_ never passes the end, so the subtraction cannot wrap.
  if (bytes_.size() - at_ < 8) return false;
  value = 0;
  for (std::size_t k = 0; k < 8; ++k)
    value |= uint64_t{static_cast<uint8_t>(bytes_[at_ + k])} << (8 * k);
  at_ += 8;
  return true;
}

// The hash of the three fields seeds the hash of the bytes, which ties the seal to the chunk's
// place: the same bytes under another file system, first inode or count give another seal, barring
// a collision. The fields are hashed as they lie in memory, so the seal depends on the machine's
// byte order.
int64_t ChunkSeal(int64_t fileSystem, uint64_t first, int64_t files, std::string_view bytes) {
  const std::array<int64_t, 3> fields = {fileSystem, static_cast<int64_t>(first), files};
  const XXH64_hash_t seed = XXH3_64bits(fields.data(), sizeof fields);
  return static_cast<int64_t>(XXH3_64bits_withSeed(bytes.data(), bytes.size(), seed));
}

}  // namespace ombrell
