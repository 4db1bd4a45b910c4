#pragma once
// The pane beside the result list that shows the selected rows' pictures side by side, each scaled
// to fit, with its size in pixels, its bytes and its date, so that one can look before choosing
// which to keep. The pictures are decoded on threads of the pane's own, scaled down while they are
// decoded; a new selection makes the decodes of the last one give up.
#include <QImage>
#include <QString>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QGridLayout;

namespace ombrell {

class TResultRows;

class ImagePreview : public QWidget {
  Q_OBJECT
 public:
  // The most pictures shown at once: the first selected rows in the list's order.
  static constexpr std::size_t kMostPictures = 4;

  ImagePreview(const TResultRows& rows, QWidget* parent = nullptr);
  ~ImagePreview() override;

  // Shows these rows of the list (the first kMostPictures of them); others more are counted.
  void ShowRows(const std::vector<std::size_t>& rows, std::size_t others = 0);
  // How many pictures it shows, and whether the i-th has been decoded (false also while it is
  // being decoded, and for a file that is no picture).
  std::size_t Shown() const { return tiles_.size(); }
  bool Decoded(std::size_t i) const;
  // Whether every picture shown has been decoded or found to be none.
  bool Settled() const;
  // The i-th picture's texts: its name, pixels, bytes and date.
  QString Caption(std::size_t i) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // What is shown of one row: copied when it is shown, since the rows may change meanwhile.
  struct Tile {
    std::string path;
    QString name;
    QString bytes;
    QString date;
    QSize pixels;
    QLabel* picture = nullptr;
    QLabel* caption = nullptr;
    QImage image;
    bool settled = false;
  };

  void Clear();
  void StartDecoding(std::size_t tile, uint64_t generation);
  void TakeDecoded(uint64_t generation, std::size_t tile, QImage image, QSize fullSize);
  void ShowPicture(Tile& tile);
  static QString CaptionOf(const Tile& tile);

  const TResultRows& rows_;
  QGridLayout* grid_;
  QLabel* placeholder_;
  QLabel* more_;
  std::vector<Tile> tiles_;
  uint64_t generation_ = 0;
  std::shared_ptr<std::atomic<bool>> stop_;
  // Last: it waits for its decodes before the rest of the pane goes.
  QThreadPool decoders_;
};

}  // namespace ombrell
