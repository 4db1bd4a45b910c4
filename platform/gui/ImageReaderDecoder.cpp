#include "platform/gui/ImageReaderDecoder.h"

#include <QIODevice>
#include <QImageReader>

#include "platform/core/ContentReader.h"
#include "platform/core/FileIdentity.h"

namespace ombrell {
namespace {

// A read-only view of an open file for the image readers: random access through pread, so the
// reader's own position is the only one; every read fails once stop is raised.
class StoppableFileDevice final : public QIODevice {
 public:
  StoppableFileDevice(const ContentReader& file, int64_t size, const std::atomic<bool>& stop)
      : file_(file), size_(size), stop_(stop) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }

  bool isSequential() const override { return false; }
  qint64 size() const override { return size_; }
  bool ReadFailed() const { return readFailed_; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (stop_.load(std::memory_order_relaxed)) return -1;
    const qint64 at = pos();
    if (at >= size_) return 0;
    const auto wanted = static_cast<std::size_t>(std::min(maxSize, size_ - at));
    int error = 0;
    const std::size_t got = file_.ReadAt(static_cast<uint64_t>(at), data, wanted, error);
    if (error != 0) {
      readFailed_ = true;
      return -1;
    }
    return static_cast<qint64>(got);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  const ContentReader& file_;
  const int64_t size_;
  const std::atomic<bool>& stop_;
  bool readFailed_ = false;
};

// Drawings have no pixels of their own to compare, and drawing them needs fonts, which a worker
// thread without the window's application object may not use (ombrell-scan crashed on one).
bool IsDrawing(const QByteArray& format) {
  return format == "svg" || format == "svgz";
}

// The reader over the device, telling the format by the bytes and turning by the orientation tag.
void SetUpReader(QImageReader& reader) {
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  // Where the JPEG reader scales while it decodes, it then smooths the rest of the way at this
  // quality or above, instead of dropping pixels.
  reader.setQuality(75);
}

bool TurnedByAQuarter(const QImageReader& reader) {
  return (reader.transformation() & QImageIOHandler::TransformationRotate90) != 0;
}

// The size as shown: a picture turned by a quarter has its sides swapped.
QSize UprightSize(const QImageReader& reader, QSize stored) {
  return TurnedByAQuarter(reader) ? stored.transposed() : stored;
}

// Transparent pixels as over black, whatever colour a file keeps under them.
QImage OverBlack(const QImage& image) {
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

PictureOutcome ImageReaderDecoder::Decode(const std::string& path, int64_t size,
                                          const std::atomic<bool>& stop, PictureSample& sample) const {
  if (size <= 0) return PictureOutcome::NotAPicture;
  ContentReader file;
  if (!file.OpenKnown(path, size)) return PictureOutcome::Unreadable;
  file.AdviseSequential();
  StoppableFileDevice device(file, size, stop);
  QImageReader reader(&device);
  SetUpReader(reader);
  if (IsDrawing(reader.format())) return PictureOutcome::NotAPicture;
  const QSize stored = reader.size();
  constexpr int kSide = PictureSample::kSide;
  if (stored.isValid() && (stored.width() > kSide || stored.height() > kSide))
    reader.setScaledSize(QSize(kSide, kSide));
  QImage image;
  const bool decoded = reader.read(&image);
  if (stop.load(std::memory_order_relaxed)) return PictureOutcome::Stopped;
  if (!decoded || image.isNull())
    return device.ReadFailed() ? PictureOutcome::Unreadable : PictureOutcome::NotAPicture;
  const QSize upright = stored.isValid() ? UprightSize(reader, stored) : image.size();
  if (upright.isEmpty()) return PictureOutcome::NotAPicture;
  sample.width = static_cast<uint32_t>(upright.width());
  sample.height = static_cast<uint32_t>(upright.height());
  image = OverBlack(image);
  if (image.size() != QSize(kSide, kSide))
    image = image.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  uint8_t* out = sample.rgb.data();
  for (int y = 0; y < kSide; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < kSide; ++x) {
      *out++ = static_cast<uint8_t>(qRed(line[x]));
      *out++ = static_cast<uint8_t>(qGreen(line[x]));
      *out++ = static_cast<uint8_t>(qBlue(line[x]));
    }
  }
  return PictureOutcome::Decoded;
}

PicturePreview ReadPicturePreview(const std::string& path, QSize bound, const std::atomic<bool>& stop) {
  PicturePreview preview;
  const std::optional<FileIdentity> identity = CurrentIdentity(path);
  if (!identity || !identity->regular || identity->size <= 0) return preview;
  ContentReader file;
  if (!file.OpenKnown(path, identity->size)) return preview;
  StoppableFileDevice device(file, identity->size, stop);
  QImageReader reader(&device);
  SetUpReader(reader);
  if (IsDrawing(reader.format())) return preview;
  const QSize stored = reader.size();
  const QSize upright = stored.isValid() ? UprightSize(reader, stored) : QSize();
  if (upright.isValid() && (upright.width() > bound.width() || upright.height() > bound.height())) {
    // The scaled size is the one before the turn.
    const QSize shown = upright.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    reader.setScaledSize(TurnedByAQuarter(reader) ? shown.transposed() : shown);
  }
  QImage image;
  if (!reader.read(&image) || image.isNull() || stop.load(std::memory_order_relaxed)) return preview;
  if (image.width() > bound.width() || image.height() > bound.height())
    image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  preview.fullSize = upright.isValid() ? upright : image.size();
  preview.image = std::move(image);
  return preview;
}

}  // namespace ombrell
