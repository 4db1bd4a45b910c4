/*
 * Formats numbers with Japanese digit grouping and builds capped lists for messages. NamedPaths
 * gives NamedLines a callback that decodes one path at a time, so paths past the cap are not
 * decoded.
 */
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

QString NamedLines(const QString& heading, std::size_t count,
                   const std::function<QString(std::size_t)>& line) {
  QString text = heading;
  for (std::size_t i = 0; i < count && i < kNamedPaths; ++i)
    text += QLatin1Char('\n') + line(i);
  // With 13 entries ten are listed and this line counts 3; with exactly ten it is left out.
  if (count > kNamedPaths)
    text += QLatin1Char('\n') +
            QStringLiteral("ほか %1 件").arg(Grouped(static_cast<int64_t>(count - kNamedPaths)));
  return text;
}

QString NamedPaths(const QString& heading, const std::vector<std::string>& paths) {
  return NamedLines(heading, paths.size(), [&paths](std::size_t i) { return DisplayText(paths[i]); });
}

}  // namespace ombrell
