#include "app/HintStyle.h"

#include <QApplication>

namespace ombrell {

int HintStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
  if (hint == SH_ToolTip_WakeUpDelay) return kHintPause;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void HintStyle::Install() {
  if (qobject_cast<HintStyle*>(QApplication::style())) return;
  // A fresh instance of the style in use (by its name): the proxy must not own the application's one.
  const QString name = QApplication::style() ? QApplication::style()->name() : QString();
  QApplication::setStyle(new HintStyle(name.isEmpty() ? QStringLiteral("Fusion") : name));
}

}  // namespace ombrell
