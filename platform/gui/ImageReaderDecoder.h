#pragma once
// Pictures decoded with the toolkit's image readers (JPEG, PNG, GIF, BMP, and WebP, TIFF and the
// others of the installed plugins): the format is told by the bytes, not the name; a large picture
// is scaled down while it is decoded where its reader can (a JPEG is decoded at an eighth of its
// size, never whole), and turned by its orientation tag. Drawings (SVG) are no pictures here. The
// file is read through one descriptor from start to end, and a raised stop makes the next read
// fail, so the reader gives up at once.
#include <QImage>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/core/PictureDecoder.h"

namespace ombrell {

class ImageReaderDecoder final : public PictureDecoder {
 public:
  PictureOutcome Decode(const std::string& path, int64_t size, const std::atomic<bool>& stop,
                        PictureSample& sample) const override;
};

// A picture to show: scaled down to fit bound (never up), upright. Empty when it cannot be
// decoded; fullSize is then (0, 0), else the picture's own size, upright.
struct PicturePreview {
  QImage image;
  QSize fullSize;
};
PicturePreview ReadPicturePreview(const std::string& path, QSize bound, const std::atomic<bool>& stop);

}  // namespace ombrell
