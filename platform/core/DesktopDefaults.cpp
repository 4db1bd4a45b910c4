/*
 * Runs xdg-mime as a child process, blocking the caller, and takes its trimmed standard output as
 * the answer. A failed start, timeout, crash, non-zero exit code or empty output becomes nullopt.
 */
#include "platform/core/DesktopDefaults.h"

#include <QProcess>
#include <QStringList>

#include "platform/core/ProcessLimits.h"

namespace ombrell {

namespace {

constexpr int kAnswerWait = 5000;  // ms; xdg-mime answers in a fraction of a second

}  // namespace

std::optional<std::string> DefaultApplicationFor(const std::string& mimeType) {
  QProcess query;
  query.setStandardInputFile(QProcess::nullDevice());
  query.setStandardErrorFile(QProcess::nullDevice());
  query.setChildProcessModifier([] { RestoreStartingOpenFileLimit(); });
  query.start(QStringLiteral("xdg-mime"),
              {QStringLiteral("query"), QStringLiteral("default"), QString::fromStdString(mimeType)});
  if (!query.waitForStarted(kAnswerWait)) return std::nullopt;
  if (!query.waitForFinished(kAnswerWait)) {
    // Waits again so that the killed child is reaped; with the two waits before, a call can block
    // for about 15 s.
    query.kill();
    query.waitForFinished(kAnswerWait);
    return std::nullopt;
  }
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return std::nullopt;
  const QByteArray entry = query.readAllStandardOutput().trimmed();
  if (entry.isEmpty()) return std::nullopt;
  return entry.toStdString();
}

bool FoldersOpenWithThisProgram() {
  // An absent answer never equals the entry, so it counts as no.
  return DefaultApplicationFor("inode/directory") == std::optional<std::string>(kOwnDesktopEntry);
}

}  // namespace ombrell
