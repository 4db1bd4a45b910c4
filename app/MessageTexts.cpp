/*
 * Builds the texts of the window's messages: grouped numbers, shortened lists of lines, paths
 * collected by reason, and cache notices. The list texts all go through NamedLines, which sets the
 * limit that keeps a message box from growing with the number of files.
 */
#include "app/MessageTexts.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>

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
  if (count > kNamedPaths)
    text += QLatin1Char('\n') +
            QStringLiteral("ほか %1 件").arg(Grouped(static_cast<int64_t>(count - kNamedPaths)));
  return text;
}

QString NamedPaths(const QString& heading, const std::vector<std::string>& paths) {
  return NamedLines(heading, paths.size(), [&paths](std::size_t i) { return DisplayText(paths[i]); });
}

// A linear search keeps the reasons in the order first met, which a sorted map would not; reasons
// are compared by their text.
void TPathsByReason::Add(const QString& reason, std::string path) {
  auto found = std::find_if(groups_.begin(), groups_.end(),
                            [&reason](const auto& group) { return group.first == reason; });
  // The iterator is taken from insert, because growing the vector makes the old one invalid.
  if (found == groups_.end()) found = groups_.insert(groups_.end(), {reason, {}});
  found->second.push_back(std::move(path));
}

// The limit of ten paths holds for each reason by itself, so two reasons with 12 paths each list
// 20 paths.
QString TPathsByReason::Text(const QString& heading) const {
  QStringList parts{heading};
  for (const auto& group : groups_)
    parts << NamedPaths(group.first + QStringLiteral("："), group.second);
  return parts.join(QStringLiteral("\n\n"));
}

namespace {

// Gives the end of a sentence without its full stop; CacheNoticeText puts the path before it and
// "。" after it.
QString ProblemText(StoreProblem problem) {
  switch (problem) {
    case StoreProblem::CannotOpen:
      return QStringLiteral("開けません");
    case StoreProblem::Corrupt:
      return QStringLiteral("壊れているか、キャッシュではありません");
    case StoreProblem::Locked:
      return QStringLiteral("ほかのプログラムが使用中でした");
    case StoreProblem::ReadOnly:
      return QStringLiteral("書き込めません");
    case StoreProblem::Full:
      return QStringLiteral("ディスクに空きがないため書き込めません");
    case StoreProblem::Unsafe:
      return QStringLiteral("ほかのユーザーが書き込めるフォルダにあるか、ほかのユーザーのものです");
    case StoreProblem::Newer:
      return QStringLiteral("新しいバージョンで作られています");
    // Neither value has words of its own, so both get the general phrase below.
    case StoreProblem::None:
    case StoreProblem::Other:
      break;
  }
  return QStringLiteral("使えません");
}

}  // namespace

QString CacheNoticeText(const TCacheNotice& notice) {
  QString text =
      QStringLiteral("キャッシュ %1 は%2。").arg(DisplayText(notice.Path), ProblemText(notice.Problem));
  // The detail and the place it was set aside each add a line when they are not empty.
  if (!notice.Detail.empty()) text += QStringLiteral("\n(%1)").arg(QString::fromStdString(notice.Detail));
  if (!notice.SetAsidePath.empty())
    text += QStringLiteral("\n%1 に退避しました。").arg(DisplayText(notice.SetAsidePath));
  return text;
}

}  // namespace ombrell
