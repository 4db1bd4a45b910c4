#pragma once
// The application's hint timing: a hint comes 100 ms after the pointer rests on a control.
#include <QProxyStyle>

namespace ombrell {

class HintStyle : public QProxyStyle {
  Q_OBJECT
 public:
  static constexpr int kHintPause = 100;
  static constexpr int kHintHidePause = 30000;

  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;

  // Puts the timing on the running application once.
  static void Install();
};

}  // namespace ombrell
