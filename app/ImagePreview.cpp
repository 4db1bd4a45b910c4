/*
 * Shows the selected result rows as picture tiles in a grid, decoding the files on a thread pool
 * while the window stays responsive. ShowRows clears the old tiles, copies each row's texts into
 * new ones and starts a decode for each; the worker posts its image back to the window's thread,
 * where TakeDecoded stores and draws it. Two things keep an old selection out: a shared stop flag
 * that tells running decodes to give up, and a generation number that rejects results already
 * queued. Tiles and widgets are touched on the window's thread alone.
 */
#include "app/ImagePreview.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <algorithm>

#include "app/MessageTexts.h"
#include "engine/PathParts.h"
#include "engine/ResultRows.h"
#include "platform/core/DisplayText.h"
#include "platform/gui/ImageReaderDecoder.h"

namespace ombrell {
namespace {

// The pictures are decoded to at most this size: large enough for a wide pane, small enough for
// a quick decode.
const QSize kDecodedBound(1024, 1024);
constexpr int kMinimumWidth = 200;
// The lines that CaptionOf joins: name, pixels, bytes and date. A change there needs a change
// here.
constexpr int kCaptionLines = 4;

}  // namespace

ImagePreview::ImagePreview(const TResultRows& rows, QWidget* parent) : QWidget(parent), rows_(rows) {
  setObjectName(QStringLiteral("ImagePreview"));
  setAccessibleName(QStringLiteral("画像のプレビュー"));
  setMinimumWidth(kMinimumWidth);
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(4, 4, 4, 4);
  placeholder_ = new QLabel(QStringLiteral("一覧で画像を選択してください"), this);
  placeholder_->setObjectName(QStringLiteral("ImagePreviewPlaceholder"));
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setWordWrap(true);
  more_ = new QLabel(this);
  more_->setObjectName(QStringLiteral("ImagePreviewMore"));
  more_->hide();
  grid_->addWidget(placeholder_, 0, 0);
  // Each decode holds a file open and a picture in memory: a few at a time.
  decoders_.setMaxThreadCount(static_cast<int>(kMostPictures));
}

// The flag goes up before the wait, so that running decodes can end early. The wait is needed
// because the workers use this object to post their results.
ImagePreview::~ImagePreview() {
  if (stop_) stop_->store(true);
  decoders_.waitForDone();
}

// Ends the last selection: its decodes are told to stop, its results become stale and its labels
// are deleted.
void ImagePreview::Clear() {
  if (stop_) stop_->store(true);
  // A new flag, not the old one reset: workers of the last selection still hold the old one and
  // would carry on if it went back to false.
  stop_ = std::make_shared<std::atomic<bool>>(false);
  ++generation_;
  for (Tile& tile : tiles_) {
    delete tile.picture;
    delete tile.caption;
  }
  tiles_.clear();
  // The grid keeps a column's stretch after its widgets are gone; one picture after four would
  // otherwise get a quarter of the width.
  for (int column = 0; column < static_cast<int>(kMostPictures); ++column)
    grid_->setColumnStretch(column, 0);
}

// The tiles are all in place before the first decode starts, and each decode knows its tile by
// index.
void ImagePreview::ShowRows(const std::vector<std::size_t>& rows, std::size_t others) {
  Clear();
  placeholder_->setVisible(rows.empty());
  const std::size_t shown = std::min(rows.size(), kMostPictures);
  for (std::size_t i = 0; i < shown; ++i) {
    const std::size_t row = rows[i];
    Tile tile;
    tile.path = std::string(rows_.Caption(row));
    tile.name = DisplayText(FileNameOf(tile.path));
    tile.bytes = QStringLiteral("%1 バイト").arg(Grouped(rows_.Identity(row).size));
    tile.date = QString::fromStdString(FullTimeText(rows_, row));
    // The size recorded in the rows, shown until the decode brings the real one; an empty size is
    // written as a dash.
    tile.pixels = QSize(static_cast<int>(rows_.PixelWidth(row)), static_cast<int>(rows_.PixelHeight(row)));
    tile.picture = new QLabel(QStringLiteral("読み込み中…"), this);
    tile.picture->setObjectName(QStringLiteral("ImagePreviewPicture%1").arg(i));
    tile.picture->setAlignment(Qt::AlignCenter);
    tile.picture->setMinimumSize(32, 32);
    // The label's size must not follow its pixmap, or each scaled picture would change the layout
    // that it was scaled to fit.
    tile.picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    tile.picture->setToolTip(DisplayText(tile.path));
    tile.caption = new QLabel(CaptionOf(tile), this);
    tile.caption->setObjectName(QStringLiteral("ImagePreviewCaption%1").arg(i));
    tile.caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    tile.caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tile.caption->setMinimumHeight(tile.caption->fontMetrics().lineSpacing() * kCaptionLines);
    grid_->addWidget(tile.picture, 0, static_cast<int>(i));
    grid_->addWidget(tile.caption, 1, static_cast<int>(i));
    grid_->setColumnStretch(static_cast<int>(i), 1);
    grid_->setRowStretch(0, 1);
    tiles_.push_back(std::move(tile));
  }
  // Rows beyond the tiles plus those the caller left out: six rows and others = 3 give 6 - 4 + 3 =
  // 5.
  const std::size_t more = rows.size() - shown + others;
  more_->setVisible(more > 0);
  if (more > 0) {
    more_->setText(QStringLiteral("ほか %1 件").arg(Grouped(static_cast<int64_t>(more))));
    grid_->addWidget(more_, 2, 0, 1, static_cast<int>(shown));
  }
  for (std::size_t i = 0; i < tiles_.size(); ++i)
    StartDecoding(i, generation_);
}

// Flag and path are copied here, on the window's thread, so the worker reads neither stop_ nor
// tiles_, which Clear may change while it runs.
void ImagePreview::StartDecoding(std::size_t tile, uint64_t generation) {
  const std::shared_ptr<std::atomic<bool>> stop = stop_;
  const std::string path = tiles_[tile].path;
  decoders_.start([this, stop, path, tile, generation] {
    PicturePreview preview = ReadPicturePreview(path, kDecodedBound, *stop);
    if (stop->load()) return;
    // The pane waits for this thread before it goes, so it is there to take the event.
    QMetaObject::invokeMethod(
        this,
        [this, generation, tile, image = std::move(preview.image), size = preview.fullSize]() mutable {
          TakeDecoded(generation, tile, std::move(image), size);
        },
        Qt::QueuedConnection);
  });
}

void ImagePreview::TakeDecoded(uint64_t generation, std::size_t tile, QImage image, QSize fullSize) {
  // The stop flag can't catch a result that was queued before the selection changed. Without this
  // test the old picture would land in the new tile of the same index.
  if (generation != generation_ || tile >= tiles_.size()) return;  // the selection has changed since
  Tile& shown = tiles_[tile];
  // Set for a failed decode too, so that Settled becomes true when some files are no pictures.
  shown.settled = true;
  shown.image = std::move(image);
  if (shown.image.isNull()) {
    shown.picture->setText(QStringLiteral("画像として読めません"));
    return;
  }
  // Must come before CaptionOf, which writes this size into the caption. It is the full size, not
  // that of the reduced image.
  shown.pixels = fullSize;
  shown.caption->setText(CaptionOf(shown));
  ShowPicture(shown);
}

// Scales from the kept image each time, so repeated resizing does not blur the picture. A tile
// without an image keeps its text.
void ImagePreview::ShowPicture(Tile& tile) {
  if (tile.image.isNull()) return;
  // Limited to the image's own size, so a small picture is not enlarged. A 1000×500 image in a
  // 400×300 label becomes 400×200; a 100×50 one stays as it is. The lower bound of 1×1 keeps a
  // label without room from asking for an empty picture.
  const QSize room = tile.picture->size().boundedTo(tile.image.size());
  tile.picture->setPixmap(QPixmap::fromImage(
      tile.image.scaled(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void ImagePreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (Tile& tile : tiles_)
    ShowPicture(tile);
}

QString ImagePreview::CaptionOf(const Tile& tile) {
  const QString pixels =
      tile.pixels.isEmpty()
          ? QStringLiteral("―")
          : QStringLiteral("%1×%2 ピクセル").arg(tile.pixels.width()).arg(tile.pixels.height());
  return QStringList{tile.name, pixels, tile.bytes, tile.date}.join(QLatin1Char('\n'));
}

bool ImagePreview::Decoded(std::size_t i) const {
  return i < tiles_.size() && tiles_[i].settled && !tiles_[i].image.isNull();
}

// True also when no tiles are shown.
bool ImagePreview::Settled() const {
  return std::all_of(tiles_.begin(), tiles_.end(), [](const Tile& tile) { return tile.settled; });
}

QString ImagePreview::Caption(std::size_t i) const {
  return i < tiles_.size() ? tiles_[i].caption->text() : QString();
}

}  // namespace ombrell
