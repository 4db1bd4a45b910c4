#include "app/MessageTexts.h"

#include <QLocale>

#include "platform/core/DisplayText.h"

namespace ombrell {

namespace {

constexpr std::size_t kNamedPaths = 10;

}  // namespace

QString Grouped(int64_t number) {
  return QLocale(QLocale::Japanese).toString(static_cast<qlonglong>(number));
}

QString NamedPaths(const QString& heading, const std::vector<std::string>& paths) {
  QString text = heading;
  for (std::size_t i = 0; i < paths.size() && i < kNamedPaths; ++i)
    text += QLatin1Char('\n') + DisplayText(paths[i]);
  if (paths.size() > kNamedPaths)
    text += QLatin1Char('\n') +
            QStringLiteral("ほか %1 件").arg(Grouped(static_cast<int64_t>(paths.size() - kNamedPaths)));
  return text;
}

}  // namespace ombrell
