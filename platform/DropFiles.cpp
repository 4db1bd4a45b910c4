/*
 * Turns the data of a drag into local path names as raw bytes. The text/uri-list data is decoded
 * first, byte for byte, so that a file name which is no valid text in the current encoding
 * survives; the QUrl route, which passes through QString, serves only when that gives no path. One
 * usable line in the list is therefore enough to keep the QUrls out.
 */
#include "platform/DropFiles.h"

#include <QFile>
#include <QUrl>

#include "platform/PathInfo.h"

namespace ombrell {

namespace {

// "file:///a/b" or "file://localhost/a/b" to the raw bytes of "/a/b"; empty for anything else.
std::string PathOfFileUri(QByteArray line) {
  line = line.trimmed();
  if (line.isEmpty() || line.startsWith('#')) return {};
  static const QByteArray scheme = "file://";
  if (!line.toLower().startsWith(scheme)) return {};
  QByteArray rest = line.mid(scheme.size());
  const qsizetype slash = rest.indexOf('/');
  if (slash < 0) return {};
  const QByteArray host = rest.left(slash).toLower();
  if (!host.isEmpty() && host != "localhost") return {};
  const QByteArray path = QByteArray::fromPercentEncoding(rest.mid(slash));
  return path.toStdString();
}

std::vector<std::string> PathsFromUriList(const QByteArray& list) {
  std::vector<std::string> paths;
  for (const QByteArray& line : list.split('\n')) {
    std::string path = PathOfFileUri(line);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<std::string> PathsFromUrls(const QList<QUrl>& urls) {
  std::vector<std::string> paths;
  for (const QUrl& url : urls) {
    if (url.isLocalFile()) paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  }
  return paths;
}

}  // namespace

std::vector<std::string> DroppedLocalPaths(const QMimeData& data) {
  static const QString uriList = QStringLiteral("text/uri-list");
  if (data.hasFormat(uriList)) {
    std::vector<std::string> paths = PathsFromUriList(data.data(uriList));
    if (!paths.empty()) return paths;
  }
  return PathsFromUrls(data.urls());
}

bool HasDroppedLocalPaths(const QMimeData& data) {
  return !DroppedLocalPaths(data).empty();
}

DroppedKind DroppedPathKind(const std::string& path) {
  DirectoryEntry entry;
  // The last argument keeps a final symbolic link from being followed, so a link to a folder does
  // not count as Directory.
  if (!LookupPath(path, entry, false)) return DroppedKind::Unreadable;
  switch (entry.kind) {
    case EntryKind::Directory:
      return DroppedKind::Directory;
    case EntryKind::Regular:
      return DroppedKind::RegularFile;
    default:
      return DroppedKind::Other;
  }
}

}  // namespace ombrell
