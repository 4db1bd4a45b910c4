#pragma once
// TURLLink: a label that opens its web or mail address when clicked with the left button, turns
// to LinkColor while the pointer is over it and can float the address beside the pointer.
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QUrl>
#include <functional>

namespace ombrell {

enum TURLtype { tpURL, tpMAIL };

// Hands a link target to the desktop; tests give their own so that nothing is launched.
using TURLOpener = std::function<void(const QUrl& target)>;

class TURLLink : public QLabel {
  Q_OBJECT

 public:
  explicit TURLLink(QWidget* parent = nullptr);
  ~TURLLink() override;

  TURLtype URLType() const { return FURLType; }
  void SetURLType(TURLtype value);
  const QString& Link() const { return FLink; }
  void SetLink(const QString& value);
  const QColor& LinkColor() const { return FLinkColor; }
  void SetLinkColor(const QColor& value);
  bool EnableShowHint() const { return FEnableShowHint; }
  void SetEnableShowHint(bool value);
  const QColor& HintFormColor() const { return FHintFormColor; }
  void SetHintFormColor(const QColor& value);
  const QFont& HintFormFont() const { return FHintFormFont; }
  // Copies the given font's attributes into the link's own hint font.
  void SetHintFormFont(const QFont& value);
  int HintOffsetX() const { return FHintOffsetX; }
  void SetHintOffsetX(int value);
  int HintOffsetY() const { return FHintOffsetY; }
  void SetHintOffsetY(int value);

  // The label's font colour (the text colour of its palette).
  QColor FontColor() const;
  void SetFontColor(const QColor& value);

  void SetOpener(TURLOpener opener);

  // The floating hint window, owned by the link, and whether it is showing.
  QWidget* HintWindow() const { return FHintWindow; }
  bool HintShowing() const { return FHintShowing; }

  // What a left click opens: "mailto:" + link for a mail link, the link itself for a web link.
  // Empty when that is not an http, https or mailto address, so that a link never starts a
  // program or opens a local file.
  static QUrl LinkTarget(TURLtype type, const QString& link);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void ShowHintAt(const QPoint& pointerOnScreen);
  void HideHint();

  TURLtype FURLType = tpURL;
  QString FLink = QStringLiteral("http://");
  QColor FLinkColor = Qt::red;
  bool FEnableShowHint = true;
  QColor FHintFormColor;
  QFont FHintFormFont;
  int FHintOffsetX = 15;
  int FHintOffsetY = 15;
  TURLOpener FOpener;
  QWidget* FHintWindow = nullptr;
  bool FHintShowing = false;
  bool FPointerInside = false;
  QColor FSavedFontColor;
};

}  // namespace ombrell
