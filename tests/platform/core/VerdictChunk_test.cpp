// The bytes a chunk of verdicts is kept in: what they give back, what they refuse, and how two
// layers' words on one file make one.
#include "platform/core/VerdictChunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace ombrell {
namespace {

// The low digits are not zero, so a chunk that rounded its times would fail to give back what it
// was given.
constexpr int64_t kNow = 1'735'850'000'123'456'789;

// The three times all come from one number yet differ from each other, so two of them swapped in
// the bytes would show, and changing that number by one makes another state.
VerdictEntry stateOf(uint64_t inode, int64_t size, int64_t changed, int32_t seen = 20000) {
  VerdictEntry entry;
  entry.inode = inode;
  entry.seenDay = seen;
  entry.hasState = true;
  entry.identity = StoredIdentity{size, changed - 1000, changed, changed - 50'000, 1};
  return entry;
}

// The size is fixed at 300, so this entry has the same state as stateOf(inode, 300, changed). The
// overlay cases rely on that.
VerdictEntry classOf(uint64_t inode, int64_t changed, int64_t run, uint64_t member, int32_t seen = 20000) {
  VerdictEntry entry = stateOf(inode, 300, changed, seen);
  entry.hasClass = true;
  entry.wholeFile = StoredClass{run, member};
  return entry;
}

// Sets neither flag, so the entry says only on which day the file was met and nothing of its
// state.
VerdictEntry seenOnly(uint64_t inode, int32_t seen) {
  VerdictEntry entry;
  entry.inode = inode;
  entry.seenDay = seen;
  return entry;
}

// One entry is used for every call of Next, so a field Next failed to reset would leak from one
// file into the next. Damage is asked for after the loop, because Next also returns false at a
// plain end.
std::vector<VerdictEntry> decode(std::string_view bytes, uint64_t first, bool& damaged) {
  ChunkDecoder decoder(bytes, first);
  std::vector<VerdictEntry> entries;
  VerdictEntry entry;
  while (decoder.Next(entry))
    entries.push_back(entry);
  damaged = decoder.Damaged();
  return entries;
}

// Files of every kind and the edges of every field, in inode order.
std::vector<VerdictEntry> everyKind() {
  std::vector<VerdictEntry> entries;
  entries.push_back(seenOnly(0, 19000));
  entries.push_back(stateOf(1, 0, kNow));
  // A creation time of 0 among files that have one.
  VerdictEntry noBirth = stateOf(2, 12, kNow);
  noBirth.identity.created = 0;
  entries.push_back(noBirth);
  entries.push_back(classOf(3, kNow, 1, 0));
  entries.push_back(classOf(700, kNow, int64_t{1} << 40, std::numeric_limits<uint64_t>::max()));
  VerdictEntry digests = stateOf(701, 5000, kNow, 20100);
  // The block sizes rise up to the largest int32_t, and the digest words include ones with all or
  // nearly all bits set.
  digests.digests = {{64, {1, 2}}, {4096, {~0ull, 0}}, {std::numeric_limits<int32_t>::max(), {3, ~3ull}}};
  entries.push_back(digests);
  // State, class and digests together, with a day before day 0, so the days need their sign.
  VerdictEntry both = classOf(1ull << 40, kNow, 7, 9, -5);
  both.digests = {{1024, {5, 6}}};
  entries.push_back(both);
  // An inode above the signed range, with times at both ends of int64_t: a difference taken
  // between two such times does not fit in 64 signed bits.
  VerdictEntry extremes = stateOf((1ull << 63) + 1, std::numeric_limits<int64_t>::max(), 0);
  extremes.identity = {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                       std::numeric_limits<int64_t>::max(), -1, std::numeric_limits<uint32_t>::max()};
  entries.push_back(extremes);
  // The last inode there is, so the step to it from the file before is the widest of this list.
  entries.push_back(seenOnly(std::numeric_limits<uint64_t>::max(), std::numeric_limits<int32_t>::max()));
  return entries;
}

TEST(VerdictChunk, GivesBackWhatItWasGiven) {
  const std::vector<VerdictEntry> entries = everyKind();
  const std::string bytes = EncodeChunk(entries);
  // Starts as true, so the check below also shows that a good chunk clears it.
  bool damaged = true;
  EXPECT_EQ(decode(bytes, entries.front().inode, damaged), entries);
  EXPECT_FALSE(damaged);
  EXPECT_TRUE(EncodeChunk({}).empty());
}

TEST(VerdictChunk, KeepsAFileOfTheCacheInAFewDozenBytes) {
  // A run's files: close inodes, times of one second, a class each.
  std::vector<VerdictEntry> entries;
  // A fixed seed makes a failure repeatable.
  std::mt19937_64 random(7);
  for (uint64_t k = 0; k < 256; ++k)
    entries.push_back(
        classOf(1000 + k * 3, kNow + static_cast<int64_t>(random() % 1'000'000'000), 12, random() % 100'000));
  EXPECT_LE(EncodeChunk(entries).size(), 256u * 32);
}

// Each length short of the whole is tried, from 0 up. Whatever is read must be a prefix of the
// real files. Damage is not asked for, since a cut just between two files leaves a well-formed
// shorter chunk; the count kept beside the bytes has to tell that one.
TEST(VerdictChunk, BytesCutShortGiveNoOtherFiles) {
  const std::vector<VerdictEntry> entries = everyKind();
  const std::string bytes = EncodeChunk(entries);
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    // Bytes that end where their memory ends: the sanitizer build sees a read beyond them.
    const std::unique_ptr<char[]> cut(new char[length]);
    std::copy_n(bytes.begin(), length, cut.get());
    bool damaged = false;
    const std::vector<VerdictEntry> read = decode({cut.get(), length}, entries.front().inode, damaged);
    ASSERT_LE(read.size(), entries.size());
    for (std::size_t k = 0; k < read.size(); ++k)
      EXPECT_EQ(read[k], entries[k]) << "cut at " << length;
  }
  // A second file at the inode of the first.
  bool damaged = false;
  // EncodeChunk takes the doubled inode without complaint; it is the decoder that must refuse it.
  // In the check below && runs decode first, so damaged is read after it is set.
  const std::string twice = EncodeChunk(std::vector<VerdictEntry>{seenOnly(5, 1), seenOnly(5, 1)});
  EXPECT_TRUE(decode(twice, 5, damaged).size() <= 1 && damaged);
}

// Bytes put together by hand, as no store of ours writes them.
std::string varint(uint64_t value) {
  // Seven bits a byte, lowest first, with the top bit set on all but the last: 300 gives 0xAC
  // 0x02. The last byte is written outside the loop, so 0 still takes one byte.
  std::string bytes;
  while (value >= 0x80) {
    bytes.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  bytes.push_back(static_cast<char>(value));
  return bytes;
}

// Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1 and 64
// become 0, 1, 2 and 128. The right shift gives all ones for a negative value and zero otherwise.
uint64_t zigZag(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}

// A chunk of one file with a state: seen on day 0, size 1, times 0, the fields given as bytes.
std::string oneState(const std::string& links, const std::string& digests, char flags = 1) {
  // The order is the chunk's latest seen day, the step from its first inode, the flags, the file's
  // seen day, the size, the times, the links and the digests. Flag 1 stands for a state and 2 for
  // a class, whose bytes come after the digests.
  return varint(0) + varint(0) + std::string(1, flags) + varint(0) + varint(zigZag(1)) +
         std::string(8, '\0') + varint(0) + links + digests;
}

TEST(VerdictChunk, FieldsBeyondTheirRangeAreDamage) {
  const std::string oneDigest = varint(1) + varint(zigZag(64)) + std::string(16, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    bool damaged;
  };
  // The limits are missed by as little as possible: 2^32 links for a uint32_t, a block of 2^31 for
  // an int32_t. Nine bytes of 0xff carry 63 bits, so the tenth may add one bit only, and 0x02
  // would be bit 64. The first row is well formed, which shows that the builder is not what makes
  // the others fail.
  const Case cases[] = {
      {"a well-formed file", oneState(varint(1), oneDigest), false},
      {"more links than a file can have", oneState(varint(uint64_t{1} << 32), oneDigest), true},
      {"a block beyond its range",
       oneState(varint(1), varint(1) + varint(zigZag(int64_t{1} << 31)) + std::string(16, '\0')), true},
      {"more digests than bytes", oneState(varint(1), varint(2) + varint(zigZag(64)) + std::string(16, '\0')),
       true},
      {"a count of digests no chunk could hold", oneState(varint(1), varint(uint64_t{1} << 40)), true},
      {"a seen day beyond its range",
       varint(0) + varint(0) + std::string(1, '\0') + varint(uint64_t{1} << 33), true},
      {"a latest seen day beyond its range",
       varint(zigZag(int64_t{1} << 40)) + varint(0) + std::string(1, '\0') + varint(0), true},
      {"a class of no state", varint(0) + varint(0) + std::string(1, '\2') + varint(0), true},
      {"flags no version of the store writes", oneState(varint(1), oneDigest, '\x41'), true},
      {"a number of more than 64 bits",
       oneState(varint(1), varint(0), '\3') + varint(zigZag(1)) + std::string(9, '\xff') + "\x02", true},
      {"a first file not at the chunk's first inode",
       varint(0) + varint(5) + std::string(1, '\0') + varint(0), true},
      {"a second file past the last inode",
       varint(zigZag(0)) + varint(0) + std::string(1, '\0') + varint(0) + varint(~uint64_t{0}) +
           std::string(1, '\0') + varint(0),
       true},
  };
  for (const Case& c : cases) {
    bool damaged = false;
    // Each chunk is read as beginning at inode 1, so a step of 2^64 - 1 from there runs past the
    // last inode.
    decode(c.bytes, 1, damaged);
    EXPECT_EQ(damaged, c.damaged) << c.name;
  }
}

TEST(VerdictChunk, RandomBytesAreReadSafely) {
  std::mt19937_64 random(11);
  for (int round = 0; round < 2000; ++round) {
    // Lengths from 0 to 79, the empty chunk included. Nothing is compared, as random bytes have no
    // right answer.
    std::string bytes(random() % 80, '\0');
    for (char& byte : bytes)
      byte = static_cast<char>(random());
    bool damaged = false;
    decode(bytes, random(), damaged);  // no read beyond the bytes (the sanitizer build watches)
  }
}

TEST(VerdictChunk, ASealTellsEveryChangeOfTheBytesOrWhatIsKeptBesideThem) {
  const std::string bytes = EncodeChunk(everyKind());
  // File system 3, first inode 0 and the 9 files of everyKind; each check below changes one of the
  // arguments.
  const int64_t seal = ChunkSeal(3, 0, 9, bytes);
  EXPECT_EQ(ChunkSeal(3, 0, 9, bytes), seal);
  EXPECT_NE(ChunkSeal(4, 0, 9, bytes), seal) << "another file system";
  EXPECT_NE(ChunkSeal(3, 1, 9, bytes), seal) << "another first inode";
  EXPECT_NE(ChunkSeal(3, 0, 8, bytes), seal) << "another count";
  // One bit of each byte in turn, so no position may be left out of the seal.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 1);
    EXPECT_NE(ChunkSeal(3, 0, 9, changed), seal) << at;
  }
}

// Overlay writes its result into the lower entry, which is then compared whole with the expected
// one.
struct OverlayCase {
  const char* name;
  VerdictEntry below;
  VerdictEntry above;
  VerdictEntry expected;
};

VerdictEntry withDigests(VerdictEntry entry, std::vector<BlockDigest> digests) {
  entry.digests = std::move(digests);
  return entry;
}

VerdictEntry seenOn(VerdictEntry entry, int32_t day) {
  entry.seenDay = day;
  return entry;
}

TEST(VerdictChunk, TheNewerLayerHasTheLastWord) {
  // Blocks 64 and 128 lie below, 128 and 256 above. For the same state the merge must give all
  // three, with 128 from above.
  const VerdictEntry old = withDigests(classOf(9, kNow, 1, 4, 100), {{64, {1, 1}}, {128, {2, 2}}});
  VerdictEntry stateAgain = withDigests(stateOf(9, 300, kNow, 200), {{128, {3, 3}}, {256, {4, 4}}});
  VerdictEntry sameStateAgain = stateAgain;
  // One more in the change time is enough to make it another state.
  const VerdictEntry changed = withDigests(stateOf(9, 300, kNow + 1, 200), {{64, {5, 5}}});
  const OverlayCase cases[] = {
      {"a new class of the same state keeps the digests", old, classOf(9, kNow, 2, 9, 200),
       withDigests(classOf(9, kNow, 2, 9, 200), {{64, {1, 1}}, {128, {2, 2}}})},
      {"digests of the same state keep the class and the other digests", old, stateAgain,
       withDigests(classOf(9, kNow, 1, 4, 200), {{64, {1, 1}}, {128, {3, 3}}, {256, {4, 4}}})},
      {"another state loses everything known of the old", old, changed, changed},
      {"a class of another state too", old, classOf(9, kNow + 1, 2, 9, 200), classOf(9, kNow + 1, 2, 9, 200)},
      {"seen again keeps the state and takes the later day", old, seenOnly(9, 300), seenOn(old, 300)},
      {"seen on an earlier day keeps the later", old, seenOnly(9, 50), old},
      {"a state over a file only seen", seenOnly(9, 300), sameStateAgain, seenOn(sameStateAgain, 300)},
      {"seen twice", seenOnly(9, 300), seenOnly(9, 400), seenOnly(9, 400)},
  };
  for (const OverlayCase& c : cases) {
    // The cases are const and Overlay takes the upper entry by move, so both are copied first.
    VerdictEntry below = c.below;
    VerdictEntry above = c.above;
    Overlay(below, std::move(above));
    EXPECT_EQ(below, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace ombrell
