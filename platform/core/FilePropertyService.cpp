/*
 * Sends a file's URI to the desktop's file manager over D-Bus and runs a fallback when the request
 * is not handled. RequestFileManagerProperties makes the path absolute, records it as pending and
 * gives the caller object a callback. The reply arrives through the Qt event loop; the callback
 * clears the record first and then decides on the fallback. The pending set is shared by all
 * requests, whichever caller object they use.
 */
#include "platform/core/FilePropertyService.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <set>

#include "platform/core/DirectoryEntry.h"
#include "platform/core/FileUrl.h"
#include "platform/core/PathInfo.h"

namespace ombrell {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kObjectPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");
const QString kMethod = QStringLiteral("ShowItemProperties");

// The files whose requests wait for an answer (user-interface thread only).
std::set<std::string>& PendingRequests() {
  static std::set<std::string> pending;
  return pending;
}

QStringList ToStringList(const std::vector<std::string>& uris) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(uris.size()));
  for (const std::string& uri : uris)
    list << QString::fromStdString(uri);
  return list;
}

}  // namespace

DBusFileManagerPropertyCaller::DBusFileManagerPropertyCaller(int timeoutMs) : timeoutMs_(timeoutMs) {}

DBusFileManagerPropertyCaller::DBusFileManagerPropertyCaller(const QDBusConnection& bus, int timeoutMs)
    : bus_(bus), timeoutMs_(timeoutMs) {}

QDBusConnection DBusFileManagerPropertyCaller::Bus() const {
  return bus_ ? *bus_ : QDBusConnection::sessionBus();
}

void DBusFileManagerPropertyCaller::ShowItemProperties(const std::vector<std::string>& uris,
                                                       const std::string& startupId,
                                                       PropertyRequestDone done) {
  QDBusConnection connection = Bus();
  if (!connection.isConnected()) {
    done(false);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kObjectPath, kInterface, kMethod);
  call << ToStringList(uris) << QString::fromStdString(startupId);
  auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, timeoutMs_));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, done = std::move(done)] {
    // Deleted later, not at once, because the watcher is still emitting its signal and is read
    // once more below.
    watcher->deleteLater();
    done(!watcher->isError());
  });
}

FileManagerPropertyCaller& DefaultFileManagerPropertyCaller() {
  static DBusFileManagerPropertyCaller caller;
  return caller;
}

std::string FilePropertyUri(const std::string& rawPath) {
  return FileUrlOfPath(AbsolutePath(rawPath));
}

void RequestFileManagerProperties(const std::string& rawPath, FileManagerPropertyCaller& caller,
                                  std::function<void()> notHandled) {
  // Different spellings of a file share one key: in /tmp, "./a" and "/tmp/a" both become "/tmp/a".
  const std::string path = AbsolutePath(rawPath);
  if (PendingRequests().contains(path)) return;  // its window is on the way
  DirectoryEntry entry;
  if (!LookupPath(path, entry)) {
    notHandled();
    return;
  }
  // Recorded before the call: without a bus the callback runs inside it, and inserting afterwards
  // would leave the file pending for good.
  PendingRequests().insert(path);
  // The callback holds its own copy of the path, since rawPath may be gone when the reply comes.
  caller.ShowItemProperties({FilePropertyUri(rawPath)}, std::string(),
                            [path, notHandled = std::move(notHandled)](bool handled) {
                              // Erased first, so that a fallback asking for the same file again is
                              // not ignored.
                              PendingRequests().erase(path);
                              if (!handled) notHandled();
                            });
}

bool FilePropertyRequestPending(const std::string& rawPath) {
  return PendingRequests().contains(AbsolutePath(rawPath));
}

}  // namespace ombrell
