#pragma once
// Random trees of files with planted near-copies for the whole-file comparison, and the plain
// reference it is checked against: read two files whole and compare them.
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/EqualGroups.h"
#include "tests/support/TempDir.h"

namespace ombrell::test {

struct NearCopies {
  TempDir dir;
  std::vector<std::string> paths;  // in table order

  // Sizes around the reads' boundaries (the leading block, then chunks of `chunk` bytes), each with
  // a random original, some exact copies and copies that differ in one place: the first byte,
  // the last, the one past the leading block, the one past the first chunk, one byte more.
  NearCopies(uint64_t seed, std::size_t leading, std::size_t chunk, int manyCopies = 6) : rng_(seed) {
    const std::size_t sizes[] = {1,
                                 2,
                                 leading - 1,
                                 leading,
                                 leading + 1,
                                 leading + chunk - 1,
                                 leading + chunk,
                                 leading + chunk + 1,
                                 leading + 2 * chunk + 1,
                                 static_cast<std::size_t>(below(3 * (leading + chunk)) + 1)};
    for (const std::size_t size : sizes) {
      const std::string original = Bytes(size);
      Add(original, Copies(manyCopies));
      Add(Changed(original, 0), Copies(2));
      Add(Changed(original, size - 1), Copies(2));
      if (size > leading) Add(Changed(original, leading), Copies(2));
      if (size > leading + chunk) Add(Changed(original, leading + chunk), Copies(2));
      Add(original + static_cast<char>(below(256)), Copies(2));
    }
    Add("", static_cast<int>(below(4)));   // empty files
    Add("a", Copies(manyCopies));          // one-byte files
    Add("b", static_cast<int>(below(2)));  // alone, or a pair
    std::shuffle(files_.begin(), files_.end(), rng_);
    for (std::size_t k = 0; k < files_.size(); ++k)
      paths.push_back(dir.writeFile("f" + std::to_string(k), files_[k]));
  }

  // For every file, the lowest index of the files of the same bytes; kNoGroup when it has none.
  // Files whose index is in `changed` take part in nothing.
  std::vector<uint32_t> ReferenceClasses(const std::vector<std::size_t>& changed = {}) const {
    std::map<std::string, std::vector<uint32_t>> byBytes;
    for (uint32_t k = 0; k < files_.size(); ++k)
      if (std::find(changed.begin(), changed.end(), k) == changed.end())
        byBytes[ReadWhole(paths[k])].push_back(k);
    std::vector<uint32_t> classes(files_.size(), kNoGroup);
    for (const auto& [bytes, members] : byBytes) {
      if (members.size() < 2) continue;
      for (const uint32_t k : members)
        classes[k] = members.front();
    }
    return classes;
  }

  std::size_t Size(std::size_t k) const { return files_[k].size(); }
  // The bytes file k was written with.
  const std::string& Content(std::size_t k) const { return files_[k]; }

 private:
  uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }
  int Copies(int many) { return static_cast<int>(below(static_cast<uint64_t>(many) + 1)); }

  std::string Bytes(std::size_t count) {
    std::string s(count, '\0');
    for (char& c : s)
      c = static_cast<char>(below(256));
    return s;
  }

  static std::string Changed(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    return bytes;
  }

  void Add(const std::string& bytes, int copies) {
    for (int i = 0; i <= copies; ++i)
      files_.push_back(bytes);
  }

  static std::string ReadWhole(const std::string& path) { return fileContents(path); }

  std::mt19937_64 rng_;
  std::vector<std::string> files_;
};

}  // namespace ombrell::test
