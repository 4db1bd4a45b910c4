#include "platform/core/FilePropertyService.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QTimer>
#include <climits>
#include <memory>
#include <set>
#include <utility>

#include "platform/core/DirectoryEntry.h"
#include "platform/core/FileUrl.h"
#include "platform/core/PathInfo.h"

namespace ombrell {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kObjectPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");
const QString kMethod = QStringLiteral("ShowItemProperties");
constexpr int kNoBusTimeLimit = INT_MAX;  // libdbus: wait for the reply as long as it takes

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

DBusFileManagerPropertyCaller::DBusFileManagerPropertyCaller(int patienceMs) : patienceMs_(patienceMs) {}

DBusFileManagerPropertyCaller::DBusFileManagerPropertyCaller(const QDBusConnection& bus, int patienceMs)
    : bus_(bus), patienceMs_(patienceMs) {}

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
  // No time limit of the bus's own: one that ran out would read as a failure while the file
  // manager, still starting, goes on to show its window.
  auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, kNoBusTimeLimit));
  auto* patience = new QTimer(watcher);
  patience->setSingleShot(true);
  // Whichever comes first, the reply or the end of patience, is the one answer.
  auto pending = std::make_shared<PropertyRequestDone>(std::move(done));
  const auto finish = [watcher, patience, pending](bool handled) {
    if (!*pending) return;
    const PropertyRequestDone answer = std::exchange(*pending, nullptr);
    patience->stop();
    watcher->deleteLater();  // and with it the timer; a late reply finds no one
    answer(handled);
  };
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [watcher, finish] { finish(!watcher->isError()); });
  // No answer yet: the request may still be carried out.
  QObject::connect(patience, &QTimer::timeout, watcher, [finish] { finish(true); });
  patience->start(patienceMs_);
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
