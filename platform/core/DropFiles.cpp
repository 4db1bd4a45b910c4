/*
 * Turns the data of a drop into local paths and tells what kind of thing a path names.
 * DroppedLocalPaths first decodes the raw URI list itself and turns to Qt's parsed URLs only when
 * that yields no path. Both routes pass over other hosts and end in IsUsablePath, so each path
 * returned is absolute and holds no NUL.
 */
#include "platform/core/DropFiles.h"

#include <QFile>
#include <QUrl>

#include "platform/core/PathInfo.h"

namespace ombrell {

namespace {

// A path a drop can stand for: absolute, and without a NUL that would cut it short.
bool IsUsablePath(const QByteArray& path) {
  return path.startsWith('/') && !path.contains('\0');
}

// The comparison is exact, so callers pass the host in lower case.
bool IsOwnHost(const QByteArray& host) {
  return host.isEmpty() || host == "localhost";
}

// "file:///a/b", "file://localhost/a/b" or "file:/a/b" to the raw bytes of "/a/b"; empty for
// anything else.
std::string PathOfFileUri(QByteArray line) {
  // Lines of a URI list end in CR LF and the list is split at LF alone, so the CR is removed here.
  // Lines starting with "#" are comments in that format.
  line = line.trimmed();
  if (line.isEmpty() || line.startsWith('#')) return {};
  static const QByteArray scheme = "file:";
  if (!line.toLower().startsWith(scheme)) return {};
  QByteArray rest = line.mid(scheme.size());
  if (rest.startsWith("//")) {
    rest = rest.mid(2);
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0 || !IsOwnHost(rest.left(slash).toLower())) return {};
    rest = rest.mid(slash);
  }
  if (!rest.startsWith('/')) return {};
  // Decoded only after the host is split off, so an escaped "%2F" cannot pass for the slash that
  // ends it. "%FF" becomes the single byte FF, and a "%00" shows up only now, so IsUsablePath has
  // to come after this.
  const QByteArray path = QByteArray::fromPercentEncoding(rest);
  return IsUsablePath(path) ? path.toStdString() : std::string();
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
    if (!url.isLocalFile() || !IsOwnHost(url.host().toLower().toUtf8())) continue;
    // Turns away a relative URL such as "file:a/b", which names no definite place.
    if (!url.path(QUrl::FullyEncoded).startsWith(QLatin1Char('/'))) continue;
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    if (IsUsablePath(path)) paths.push_back(path.toStdString());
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
  // Does the whole decoding, so the answer cannot differ from what DroppedLocalPaths returns for
  // the same data.
  return !DroppedLocalPaths(data).empty();
}

DroppedKind DroppedPathKind(const std::string& path) {
  DirectoryEntry entry;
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
