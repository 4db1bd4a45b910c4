#include "platform/widgets/DesktopServices.h"

#include <sys/stat.h>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>

#include "platform/core/FileUrl.h"

namespace ombrell {

QUrl LocalFileUrl(const std::string& path) {
  return QUrl::fromEncoded(QByteArray::fromStdString(FileUrlOfPath(path)), QUrl::StrictMode);
}

bool OpenFileManagerAtHome() {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::homePath()));
}

bool OpenExistingLocalFile(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
  return QDesktopServices::openUrl(LocalFileUrl(path));
}

std::string ProgramFolder() {
  return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
}

}  // namespace ombrell
