/*
 * Checks how pictures are decoded into small samples and previews, and whether the digests of
 * those samples tell copies from other pictures. The pictures are painted from a seed, altered by
 * the helpers, encoded in memory and written to the fixture's temporary directory. From there a
 * path goes through the decoder to a sample, and for the look-alike test on to a digest. Further
 * tests cover orientation, the reader's memory limit, files that are no picture or can't be read,
 * and a raised stop.
 */
#include "platform/gui/ImageReaderDecoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QFont>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <fstream>
#include <random>
#include <string>

#include "engine/ImageDigest.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell {
namespace {

using test::TempDir;

// A made-up photo: a sky-to-ground gradient with a few soft shapes in colours chosen by seed.
QImage Photo(uint32_t seed, QSize size = {640, 480}) {
  // The generator is local and seeded by the caller, so two calls with one seed in the same build
  // paint the same picture. Adding or moving a draw changes everything painted after it.
  std::mt19937 random(seed);
  // Saturation runs from 60 to 219 and value from 80 to 249, so no colour comes out grey or black.
  auto colour = [&random] {
    return QColor::fromHsv(static_cast<int>(random() % 360), 60 + random() % 160, 80 + random() % 170);
  };
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, colour());
  sky.setColorAt(1, colour());
  painter.fillRect(image.rect(), sky);
  for (int i = 0; i < 6; ++i) {
    const double x = (random() % 1000) / 1000.0 * size.width();
    const double y = (random() % 1000) / 1000.0 * size.height();
    // The radius is 0.08 to about 0.33 of the width: 51 to 211 pixels at a width of 640.
    const double r = (0.08 + (random() % 1000) / 4000.0) * size.width();
    QRadialGradient blob(x, y, r);
    blob.setColorAt(0, colour());
    // Fading to transparent at the radius leaves the shape without a hard edge.
    blob.setColorAt(1, Qt::transparent);
    painter.setBrush(blob);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(x, y), r, r * 0.7);
  }
  // The painter must let go of the image before the image is handed out.
  painter.end();
  return image;
}

QImage Scaled(const QImage& image, double factor) {
  return image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Expects 32-bit pixels, since each scan line is walked as QRgb. The image is taken by value, so
// the caller's picture keeps its light. With factor 1.1 a channel of 200 becomes 220, and 250 is
// held at 255; factor 0 turns any content black.
QImage Lit(QImage image, double factor) {
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      auto channel = [factor](int c) { return std::clamp(static_cast<int>(c * factor + 0.5), 0, 255); };
      line[x] = qRgb(channel(qRed(line[x])), channel(qGreen(line[x])), channel(qBlue(line[x])));
    }
  }
  return image;
}

// Sizes follow the picture: at 640 x 480 the text is 20 pixels high and its baseline starts at
// (480, 450), in the lower right.
QImage Marked(QImage image) {
  QPainter painter(&image);
  QFont font;
  font.setPixelSize(image.height() / 24);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QPoint(image.width() * 3 / 4, image.height() * 15 / 16), QStringLiteral("© 2024 photo"));
  painter.end();
  return image;
}

// The share is the part of each dimension cut away, half of it on either side and rounded down. At
// 640 x 480 a share of 0.02 cuts 6 columns and 4 rows from each side, leaving 628 x 472.
QImage Cropped(const QImage& image, double share) {
  const int dx = static_cast<int>(image.width() * share / 2);
  const int dy = static_cast<int>(image.height() * share / 2);
  return image.copy(dx, dy, image.width() - 2 * dx, image.height() - 2 * dy);
}

// A negative quality leaves the writer's default in place. A failed write is reported but does not
// end the test, which then goes on with whatever bytes there are.
QByteArray Encoded(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0) writer.setQuality(quality);
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return bytes;
}

class ImageReaderDecoderTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const QByteArray& bytes) {
    return dir.writeFile(name, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  }
  // Takes the size from the file on disk, so it suits files that exist; tests of missing or locked
  // files call the decoder directly with a size of their own.
  PictureOutcome Decode(const std::string& path, PictureSample& sample) {
    const std::atomic<bool> stop{false};
    struct stat info {};
    ::stat(path.c_str(), &info);
    return decoder.Decode(path, info.st_size, stop, sample);
  }
  // A failed decode is reported with its path, but the sample is digested all the same, so later
  // mismatches for that path may only follow from it.
  TImageDigest DigestOf(const std::string& path) {
    PictureSample sample;
    EXPECT_EQ(Decode(path, sample), PictureOutcome::Decoded) << path;
    return DigestOfSample(sample);
  }

  TempDir dir;
  ImageReaderDecoder decoder;
};

TEST_F(ImageReaderDecoderTest, CopiesOfAPictureLookAlikeAndOtherPicturesDoNot) {
  const QImage photo = Photo(1);
  const std::string original = Write("original.png", Encoded(photo, "png"));
  struct Case {
    const char* name;
    QByteArray bytes;
    bool alike;
  };
  // The false cases set the bounds of likeness: mirroring, stretching from 4:3 to 2:1 and a
  // different seed must all tell pictures apart. The flat picture starts with uninitialised
  // pixels, which factor 0 makes black whatever they held.
  const Case cases[] = {
      {"half.jpg", Encoded(Scaled(photo, 0.5), "jpeg", 90), true},
      {"quarter.jpg", Encoded(Scaled(photo, 0.25), "jpeg", 90), true},
      {"quality50.jpg", Encoded(photo, "jpeg", 50), true},
      {"quality95.jpg", Encoded(photo, "jpeg", 95), true},
      {"cropped.png", Encoded(Cropped(photo, 0.02), "png"), true},
      {"darker.jpg", Encoded(Lit(photo, 0.9), "jpeg", 85), true},
      {"brighter.jpg", Encoded(Lit(photo, 1.1), "jpeg", 85), true},
      {"marked.jpg", Encoded(Marked(photo), "jpeg", 85), true},
      {"copy.png", Encoded(photo, "png"), true},
      {"mirror.png", Encoded(photo.mirrored(true, false), "png"), false},
      {"upside-down.png", Encoded(photo.mirrored(false, true), "png"), false},
      {"flat.png",
       Encoded(Lit(QImage(photo.size(), QImage::Format_RGB32), 0).convertToFormat(QImage::Format_RGB32),
               "png"),
       false},
      {"other1.jpg", Encoded(Photo(2), "jpeg", 90), false},
      {"other2.jpg", Encoded(Photo(3), "jpeg", 90), false},
      {"other3.jpg", Encoded(Photo(4), "jpeg", 90), false},
      {"wide.png", Encoded(photo.scaled(960, 480), "png"), false},
  };
  const TImageDigest base = DigestOf(original);
  EXPECT_EQ(base.Width, 640u);
  EXPECT_EQ(base.Height, 480u);
  for (const Case& c : cases) {
    const TImageDigest copy = DigestOf(Write(c.name, c.bytes));
    // Shows on a failure how many bits lie between the two hashes, and so how far the case is from
    // the threshold.
    SCOPED_TRACE(std::string(c.name) + ": " + std::to_string(HashDistance(base.Hash, copy.Hash)) + " bits");
    EXPECT_EQ(LooksAlike(base, copy, DistanceOf(kDefaultSimilarity)), c.alike);
  }
  // Relies on the loop above having written copy.png. PNG is lossless, so the hashes must be equal
  // here, not just close.
  EXPECT_EQ(DigestOf(dir / "copy.png").Hash, base.Hash) << "the same pixels, the same digest";
}

TEST_F(ImageReaderDecoderTest, TheSizeIsThePicturesOwnAndTheSampleIsScaledToIt) {
  QImage image(300, 100, QImage::Format_RGB32);
  image.fill(Qt::blue);
  // The temporary painter ends with this statement, so the image is finished before it is encoded.
  QPainter(&image).fillRect(0, 0, 150, 100, Qt::red);  // left half red
  PictureSample sample;
  ASSERT_EQ(Decode(Write("wide.png", Encoded(image, "png")), sample), PictureOutcome::Decoded);
  EXPECT_EQ(sample.width, 300u);
  EXPECT_EQ(sample.height, 100u);
  constexpr int kSide = PictureSample::kSide;
  // The sample is a square of kSide x kSide pixels, row by row, three bytes each in the order red,
  // green, blue. The 300 x 100 picture is squeezed into it, so its left half fills the left half
  // of the square.
  const auto pixel = [&sample](int x, int y) { return &sample.rgb[(y * kSide + x) * 3]; };
  EXPECT_GT(pixel(2, 16)[0], 200);  // red on the left
  EXPECT_LT(pixel(2, 16)[2], 50);
  EXPECT_GT(pixel(kSide - 3, 16)[2], 200);  // blue on the right
}

// A JPEG with an orientation tag in an Exif block right after its start.
QByteArray WithOrientation(const QByteArray& jpeg, uint16_t orientation) {
  // The lengths are given because the data holds zero bytes, at which a plain string would end.
  QByteArray tiff("II*\0\x08\0\0\0", 8);  // little-endian, first directory at 8
  const char entry[] = {1,
                        0,  // one entry
                        0x12,
                        0x01,
                        3,
                        0,
                        1,
                        0,
                        0,
                        0,  // orientation, SHORT, one value
                        static_cast<char>(orientation),
                        0,
                        0,
                        0,  // the value
                        0,
                        0,
                        0,
                        0};  // no next directory
  tiff.append(entry, sizeof entry);
  QByteArray exif("Exif\0\0", 6);
  exif.append(tiff);
  // The length counts its own two bytes but not the marker: 8 bytes of header and 18 of directory
  // make 26, the Exif prefix makes 32, so 34 is written. It goes high byte first, unlike the
  // little-endian block inside.
  const auto length = static_cast<uint16_t>(exif.size() + 2);
  QByteArray segment("\xFF\xE1", 2);
  segment.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xFF)).append(exif);
  // The first two bytes are the JPEG's start marker, which has to stay in front of the new
  // segment.
  return jpeg.left(2) + segment + jpeg.mid(2);
}

TEST_F(ImageReaderDecoderTest, APictureIsTurnedByItsOrientationTag) {
  // Stored lying, 64 x 32, red on the left; tag 6: turn a quarter clockwise to show it.
  QImage stored(64, 32, QImage::Format_RGB32);
  stored.fill(Qt::blue);
  QPainter(&stored).fillRect(0, 0, 32, 32, Qt::red);
  const std::string path = Write("turned.jpg", WithOrientation(Encoded(stored, "jpeg", 95), 6));
  PictureSample sample;
  ASSERT_EQ(Decode(path, sample), PictureOutcome::Decoded);
  EXPECT_EQ(sample.width, 32u);
  EXPECT_EQ(sample.height, 64u);
  const auto pixel = [&sample](int x, int y) { return &sample.rgb[(y * PictureSample::kSide + x) * 3]; };
  EXPECT_GT(pixel(16, 2)[0], 180) << "the left side is on top now";
  EXPECT_GT(pixel(16, PictureSample::kSide - 3)[2], 180);

  const std::atomic<bool> stop{false};
  // The box applies to the turned picture: 32 x 64 in 16 x 16 is scaled by a quarter to 8 x 16.
  // The larger box below leaves the size alone.
  const PicturePreview preview = ReadPicturePreview(path, QSize(16, 16), stop);
  EXPECT_EQ(preview.fullSize, QSize(32, 64));
  EXPECT_EQ(preview.image.size(), QSize(8, 16)) << "upright, scaled to fit, never up";
  EXPECT_EQ(ReadPicturePreview(path, QSize(500, 500), stop).image.size(), QSize(32, 64));
}

TEST_F(ImageReaderDecoderTest, ALargeJpegIsNeverDecodedWhole) {
  // 4000 x 3000 pixels take 48 MB decoded whole: more than the readers may take here.
  const std::string path = Write("large.jpg", Encoded(Photo(5, {4000, 3000}), "jpeg", 80));
  const int limit = QImageReader::allocationLimit();
  // The limit is in megabytes and holds for the whole process, so the old one is put back before
  // the results are checked.
  QImageReader::setAllocationLimit(8);
  PictureSample sample;
  const PictureOutcome outcome = Decode(path, sample);
  const std::atomic<bool> stop{false};
  const PicturePreview preview = ReadPicturePreview(path, QSize(400, 400), stop);
  // A plain read as a control: if it succeeded, the limit would prove nothing about the decoder.
  QImageReader whole(QString::fromStdString(path));
  const bool decodedWhole = !whole.read().isNull();
  QImageReader::setAllocationLimit(limit);
  EXPECT_FALSE(decodedWhole) << "the limit holds for a read without a scaled size";
  EXPECT_EQ(outcome, PictureOutcome::Decoded);
  EXPECT_EQ(sample.width, 4000u);
  EXPECT_EQ(sample.height, 3000u);
  EXPECT_EQ(preview.image.size(), QSize(400, 300));
  EXPECT_EQ(preview.fullSize, QSize(4000, 3000));
}

// The toolkit reads GIF but does not write it: one red pixel, by hand.
constexpr char kOnePixelGif[] =
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
    "\x21\xf9\x04\x01\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b";

TEST_F(ImageReaderDecoderTest, FilesThatAreNoPictureAreToldApart) {
  const QByteArray jpeg = Encoded(Photo(6), "jpeg", 80);
  struct Case {
    const char* name;
    QByteArray bytes;
    PictureOutcome outcome;
  };
  // Besides real formats, the cases hold an empty file, plain text and a JPEG cut after 20 bytes.
  // The GIF's size leaves out the zero byte that ends the literal.
  const Case cases[] = {
      {"empty.jpg", QByteArray(), PictureOutcome::NotAPicture},
      {"notes.jpg", QByteArray("just some text, not a picture\n"), PictureOutcome::NotAPicture},
      {"header-only.jpg", jpeg.left(20), PictureOutcome::NotAPicture},
      {"picture.txt", jpeg, PictureOutcome::Decoded},  // the bytes tell, not the name
      {"picture.webp", Encoded(Photo(6), "webp", 80), PictureOutcome::Decoded},
      {"picture.gif", QByteArray(kOnePixelGif, sizeof kOnePixelGif - 1), PictureOutcome::Decoded},
      {"picture.bmp", Encoded(Photo(6), "bmp"), PictureOutcome::Decoded},
      {"picture.tiff", Encoded(Photo(6), "tiff"), PictureOutcome::Decoded},
      // A drawing has no pixels of its own (and drawing it needs fonts).
      {"drawing.svg",
       QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\">"
                  "<rect width=\"64\" height=\"48\" fill=\"red\"/><text y=\"20\">a</text></svg>"),
       PictureOutcome::NotAPicture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureSample sample;
    EXPECT_EQ(Decode(Write(c.name, c.bytes), sample), c.outcome);
  }
  // Gone since its look-up.
  PictureSample sample;
  const std::atomic<bool> stop{false};
  // Called with a made-up size, as there is no file to ask. A missing file must be told apart from
  // one that is no picture.
  EXPECT_EQ(decoder.Decode(dir / "missing.jpg", 100, stop, sample), PictureOutcome::Unreadable);
}

TEST_F(ImageReaderDecoderTest, AFileThatCannotBeReadIsUnreadable) {
  if (test::rerunWithoutRootRights()) return;  // root reads every file
  TempDir own;
  const QByteArray jpeg = Encoded(Photo(7), "jpeg", 80);
  const std::string path =
      own.writeFile("locked.jpg", std::string_view(jpeg.constData(), static_cast<std::size_t>(jpeg.size())));
  ::chmod(path.c_str(), 0);
  PictureSample sample;
  const std::atomic<bool> stop{false};
  // The bytes are a valid JPEG, so only the missing read permission can lead to this outcome.
  EXPECT_EQ(decoder.Decode(path, jpeg.size(), stop, sample), PictureOutcome::Unreadable);
}

// The bytes this process has read from files so far.
int64_t BytesReadByThisProcess() {
  // Linux lists a name with its colon and a number on each line. The count covers read calls, also
  // those served from the cache; -1 means it could not be found.
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

TEST_F(ImageReaderDecoderTest, ARaisedStopMakesTheDecodeGiveUpAtItsNextRead) {
  const QByteArray png = Encoded(Photo(8, {1600, 1200}), "png");
  const std::string path = Write("big.png", png);
  const std::atomic<bool> stop{true};
  PictureSample sample;
  // Taken after the picture is written, so that only the two calls below and the reading of the
  // counter itself add to it.
  const int64_t before = BytesReadByThisProcess();
  ASSERT_GE(before, 0);
  EXPECT_EQ(decoder.Decode(path, png.size(), stop, sample), PictureOutcome::Stopped);
  EXPECT_TRUE(ReadPicturePreview(path, QSize(100, 100), stop).image.isNull());
  // The quarter is a bound for both calls together and leaves room for a first read and the
  // counter's own.
  EXPECT_LT(BytesReadByThisProcess() - before, png.size() / 4) << "the picture was not read on";
}

}  // namespace
}  // namespace ombrell
