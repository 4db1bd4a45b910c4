#pragma once
// Splits the files of one size into classes of byte-identical files. Groups that fit the worker's
// descriptors are read side by side, each byte once, in large chunks after a small leading block,
// and split as their chunks differ. A group too large for that is first cut by its leading blocks
// (read one file at a time) and, where still too large, by digests of the rest; every class that
// comes out has been compared byte for byte.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/FileTables.h"

namespace ombrell {

class ContentReader;

// One worker's share of the bounds.
struct TByteGroupLimits {
  std::size_t LeadingBlock = 4096;       // the first read of every candidate
  std::size_t LargestChunk = 256 << 10;  // later reads, at most
  std::size_t BufferBytes = 8 << 20;     // chunk buffers together
  std::size_t OpenFiles = 32;            // descriptors at once (at least 2)
};

class TByteGroups {
 public:
  // stop ends a split between two reads; every byte planned (a member's size) is added to
  // bytesCounted once, as it is read or as the member drops out.
  TByteGroups(const std::vector<FileData>& files, const TByteGroupLimits& limits,
              const std::atomic<bool>& stop, std::atomic<uint64_t>& bytesCounted);
  ~TByteGroups();
  TByteGroups(const TByteGroups&) = delete;
  TByteGroups& operator=(const TByteGroups&) = delete;

  // members: table indexes in ascending order, all of one size above 0. Sets classes[k], for every
  // member k whose bytes equal another member's, to the lowest index of its class; a member whose
  // length on reading differs from its size is in no class. False when stopped, or when a member
  // could not be opened (Unopened() names it).
  bool Split(std::span<const uint32_t> members, std::vector<uint32_t>& classes);
  std::optional<uint32_t> Unopened() const { return unopened_; }

 private:
  using Sets = std::vector<std::vector<uint32_t>>;  // positions in the group, each set ascending

  bool Confirm(const std::vector<uint32_t>& candidates, uint64_t from, Sets& out);
  bool LockStep(std::span<const uint32_t> candidates, uint64_t from, Sets& out);
  bool LeadingPass(const std::vector<uint32_t>& candidates, Sets& out, bool& exact);
  bool DigestPass(const std::vector<uint32_t>& candidates, uint64_t from, Sets& out);
  bool RepresentativeRounds(const std::vector<uint32_t>& candidates, uint64_t from, Sets& out);

  bool Open(ContentReader& reader, uint32_t position, uint64_t from);
  void Count(uint32_t position, uint64_t upTo);
  void Drop(uint32_t position);
  char* Arena(std::size_t bytes);

  const std::vector<FileData>& files_;
  const TByteGroupLimits limits_;
  const std::atomic<bool>& stop_;
  std::atomic<uint64_t>& bytesCounted_;
  std::unique_ptr<ContentReader[]> readers_;  // limits_.OpenFiles of them
  std::unique_ptr<char[]> arena_;
  std::size_t arenaBytes_ = 0;

  // The group being split.
  std::span<const uint32_t> members_;
  uint64_t size_ = 0;
  std::vector<uint64_t> counted_;  // bytes of each member counted so far
  std::vector<uint8_t> changed_;   // its length on reading differed from its size
  std::optional<uint32_t> unopened_;
};

}  // namespace ombrell
