#pragma once
// What the comparison of pictures needs from a picture file: its size in pixels as it is shown
// (turned by its orientation tag) and a small sample of it. The decoding itself needs the
// toolkit's image readers, which the core layers may not use: platform/gui/ provides them, and
// whoever starts a run hands one in.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace ombrell {

// The picture scaled to kSide x kSide pixels (whatever its shape), turned upright, in RGB rows
// from the top left; transparent pixels as if over black.
struct PictureSample {
  static constexpr int kSide = 32;
  uint32_t width = 0;  // the picture's size in pixels, upright
  uint32_t height = 0;
  std::array<uint8_t, kSide * kSide * 3> rgb{};
};

enum class PictureOutcome : uint8_t {
  Decoded,
  NotAPicture,  // no reader knows the file, or it holds no picture it can decode (empty, damaged)
  Unreadable,   // the file could not be opened or read
  Stopped       // stop was raised while it was decoded
};

class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;
  // Decodes the regular file at path, size bytes by its look-up. Called on several threads at
  // once; gives up soon after stop is raised.
  virtual PictureOutcome Decode(const std::string& path, int64_t size, const std::atomic<bool>& stop,
                                PictureSample& sample) const = 0;
};

}  // namespace ombrell
