#include "engine/ContentSignature.h"

#include <xxhash.h>

#include <algorithm>
#include <memory>
#include <new>

#include "engine/FileOpenError.h"
#include "platform/core/ContentReader.h"

namespace ombrell {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// One read buffer per thread, part of the thread's own storage from its start: a buffer made on
// first use would need a destructor registered then, which the C library cannot do without
// memory and ends the program instead.
thread_local char tChunk[kChunk];

// Opens the file or throws the file-open error; the reader closes it on every way out.
void OpenOrThrow(ContentReader& reader, const std::string& fileName, int64_t knownSize = -1) {
  const bool opened = knownSize < 0 ? reader.Open(fileName) : reader.OpenKnown(fileName, knownSize);
  if (!opened) throw EFOpenError(fileName, reader.Error());
}

// N + 1 bytes, nothing when N is below 0.
uint64_t ByteBudget(int32_t N) {
  // Widened before adding: N = 2147483647 gives 2147483648, which 32 signed bits can't hold.
  return N < 0 ? 0 : static_cast<uint64_t>(N) + 1;
}

// Feeds the first `budget` bytes of the open file to consume(bytes, count), chunk by chunk.
template <class Consume>
void ReadLeading(ContentReader& reader, uint64_t budget, Consume consume) {
  while (budget > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(budget, kChunk));
    const std::size_t got = reader.Read(tChunk, want);
    consume(tChunk, got);
    if (got < want) return;
    budget -= got;
  }
}

TContentDigest FromHash(XXH128_hash_t hash, uint64_t count) {
  return TContentDigest{hash.low64, hash.high64, static_cast<uint32_t>(count)};
}

}  // namespace

std::string ReadFileHex(const std::string& FileName, int32_t N) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  ContentReader reader;
  OpenOrThrow(reader, FileName);
  std::string text;
  ReadLeading(reader, ByteBudget(N), [&text](const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      // Unsigned, since a negative char would shift to a negative index into kDigits.
      const auto byte = static_cast<unsigned char>(bytes[i]);
      text.push_back(kDigits[byte >> 4]);
      text.push_back(kDigits[byte & 0x0F]);
    }
  });
  return text;
}

TContentDigest ReadFileDigest(const std::string& FileName, int32_t N, int64_t knownSize) {
  ContentReader reader;
  OpenOrThrow(reader, FileName, knownSize);
  const uint64_t budget = ByteBudget(N);
  if (budget <= kChunk) {
    // The usual block sizes: one read, one hash.
    const std::size_t got = reader.Read(tChunk, static_cast<std::size_t>(budget));
    return DigestOf(tChunk, got);
  }
  struct StateDeleter {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
  };
  std::unique_ptr<XXH3_state_t, StateDeleter> state(XXH3_createState());
  if (!state) throw std::bad_alloc();
  XXH3_128bits_reset(state.get());
  uint64_t count = 0;
  ReadLeading(reader, budget, [&](const char* bytes, std::size_t got) {
    XXH3_128bits_update(state.get(), bytes, got);
    count += got;
  });
  return FromHash(XXH3_128bits_digest(state.get()), count);
}

TContentDigest DigestOf(const void* bytes, std::size_t count) {
  return FromHash(XXH3_128bits(bytes, count), count);
}

}  // namespace ombrell
