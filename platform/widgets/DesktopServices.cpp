#include "platform/widgets/DesktopServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "platform/core/DesktopDefaults.h"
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

std::string HomeFolder() {
  // HOME's own bytes: the decoded home path cannot carry a name that is not UTF-8.
  const QByteArray home = qgetenv("HOME");
  return home.isEmpty() ? QFile::encodeName(QDir::homePath()).toStdString() : home.toStdString();
}

bool OpenExistingLocalFile(const std::string& path) {
  return OpenPath(path);
}

TFolderOpening OpenFolderWithOpener(const std::string& folder) {
  if (folder.empty() || !PathExists(AbsolutePath(folder))) return TFolderOpening::NotStarted;
  // The opener would start this program again in place of a file manager.
  if (FoldersOpenWithThisProgram()) return TFolderOpening::NoFileManager;
  return OpenPath(folder) ? TFolderOpening::Opened : TFolderOpening::NotStarted;
}

std::string ProgramFolder() {
  return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
}

}  // namespace ombrell
