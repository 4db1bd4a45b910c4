#include "platform/widgets/DesktopServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "platform/core/DetachedProcess.h"
#include "platform/core/FileUrl.h"
#include "platform/core/PathInfo.h"

namespace ombrell {

namespace {

constexpr const char* kOpener = "xdg-open";

// The opener takes one path; an absolute one never looks like an option to it.
bool OpenPath(const std::string& path) {
  const std::string absolute = AbsolutePath(path);
  if (absolute.empty() || !PathExists(absolute)) return false;
  return StartDetachedProcess({kOpener, absolute});
}

}  // namespace

QUrl LocalFileUrl(const std::string& path) {
  return QUrl::fromEncoded(QByteArray::fromStdString(FileUrlOfPath(path)), QUrl::StrictMode);
}

bool OpenFileManagerAtHome() {
  // HOME's own bytes: the decoded home path cannot carry a name that is not UTF-8.
  const QByteArray home = qgetenv("HOME");
  return OpenPath(home.isEmpty() ? QFile::encodeName(QDir::homePath()).toStdString() : home.toStdString());
}

bool OpenExistingLocalFile(const std::string& path) {
  return OpenPath(path);
}

bool OpenFolderOf(const std::string& path) {
  if (path.empty()) return false;
  return OpenPath(ParentPath(AbsolutePath(path)));
}

std::string ProgramFolder() {
  return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
}

}  // namespace ombrell
