/*
 * Sends a show request to the file manager and remembers it until the answer comes.
 * RequestShowInFolder turns away paths already waiting or not found, marks the path as pending and
 * hands its URI to a FileManagerItemsCaller. The outcome comes back through the callback, which
 * clears the mark and runs the fall-back on failure.
 */
#include "platform/core/ShowItemsService.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <set>

#include "platform/core/DirectoryEntry.h"
#include "platform/core/FilePropertyService.h"
#include "platform/core/PathInfo.h"

namespace ombrell {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kObjectPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");
const QString kMethod = QStringLiteral("ShowItems");

// The files whose requests wait for an answer (user-interface thread only).
std::set<std::string>& PendingRequests() {
  static std::set<std::string> pending;
  return pending;
}

}  // namespace

DBusFileManagerItemsCaller::DBusFileManagerItemsCaller(int timeoutMs) : timeoutMs_(timeoutMs) {}

DBusFileManagerItemsCaller::DBusFileManagerItemsCaller(const QDBusConnection& bus, int timeoutMs)
    : bus_(bus), timeoutMs_(timeoutMs) {}

void DBusFileManagerItemsCaller::ShowItems(const std::vector<std::string>& uris, const std::string& startupId,
                                           ShowItemsDone done) {
  QDBusConnection connection = bus_ ? *bus_ : QDBusConnection::sessionBus();
  // With no bus, done runs before this returns, so whoever calls must have its own state ready
  // first.
  if (!connection.isConnected()) {
    done(false);
    return;
  }
  QStringList list;
  for (const std::string& uri : uris)
    list << QString::fromStdString(uri);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kObjectPath, kInterface, kMethod);
  call << list << QString::fromStdString(startupId);
  auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, timeoutMs_));
  // The watcher has no parent and frees itself; deleteLater, because it is still emitting its
  // signal here.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, done = std::move(done)] {
    watcher->deleteLater();
    done(!watcher->isError());
  });
}

FileManagerItemsCaller& DefaultFileManagerItemsCaller() {
  static DBusFileManagerItemsCaller caller;
  return caller;
}

void RequestShowInFolder(const std::string& rawPath, FileManagerItemsCaller& caller,
                         std::function<void()> notHandled) {
  const std::string path = AbsolutePath(rawPath);
  if (PendingRequests().contains(path)) return;  // the file manager is on its way
  DirectoryEntry entry;
  if (!LookupPath(path, entry)) {
    notHandled();
    return;
  }
  // Marked before the call: done may run inside ShowItems, and a mark set afterwards would then
  // stay, turning away later requests for this path.
  PendingRequests().insert(path);
  caller.ShowItems({FilePropertyUri(path)}, std::string(),
                   [path, notHandled = std::move(notHandled)](bool handled) {
                     // Erased first, so that notHandled may ask again for the same path.
                     PendingRequests().erase(path);
                     if (!handled) notHandled();
                   });
}

bool ShowInFolderRequestPending(const std::string& rawPath) {
  return PendingRequests().contains(AbsolutePath(rawPath));
}

}  // namespace ombrell
