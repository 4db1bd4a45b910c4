/*
 * Sends requests about single files to the desktop's file manager and runs the given fallback when
 * none takes them. A request first passes the set of pending ones, then a look-up of its path;
 * only then does the call go out, with its reply handled in the event loop. A missing reply does
 * not settle the matter alone: a second question, whether the service name has an owner, does. The
 * pending set is shared by all requests, whichever caller they use, and an entry leaves it when
 * done runs.
 */
#include "platform/core/FileManagerService.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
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
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusObjectPath = QStringLiteral("/org/freedesktop/DBus");
// In milliseconds, and spent on top of the first call's own time limit.
constexpr int kOwnerQuestionTimeout = 5000;

// The requests that wait for an answer, by method and file (user-interface thread only).
std::set<std::pair<std::string, std::string>>& PendingRequests() {
  static std::set<std::pair<std::string, std::string>> pending;
  return pending;
}

QStringList ToStringList(const std::vector<std::string>& uris) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(uris.size()));
  for (const std::string& uri : uris)
    list << QString::fromStdString(uri);
  return list;
}

// The bus gave up waiting (or the file manager went without a word).
bool NoAnswerInTime(const QDBusError& error) {
  return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
         error.type() == QDBusError::TimedOut;
}

// done(whether a file manager owns its name on the bus now).
void AskWhetherOwned(QDBusConnection& connection, FileManagerDone done) {
  QDBusMessage question = QDBusMessage::createMethodCall(kBusService, kBusObjectPath, kBusService,
                                                         QStringLiteral("NameHasOwner"));
  question << kService;
  auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(question, kOwnerQuestionTimeout));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, done = std::move(done)] {
    // Deferred, because this handler runs inside a signal of the watcher it releases.
    watcher->deleteLater();
    const QDBusPendingReply<bool> owned = *watcher;
    // A failed question counts as no owner, so the request ends as not handled.
    done(!owned.isError() && owned.value());
  });
}

}  // namespace

DBusFileManagerCaller::DBusFileManagerCaller(int timeoutMs) : timeoutMs_(timeoutMs) {}

DBusFileManagerCaller::DBusFileManagerCaller(const QDBusConnection& bus, int timeoutMs)
    : bus_(bus), timeoutMs_(timeoutMs) {}

void DBusFileManagerCaller::Call(const char* method, const std::vector<std::string>& uris,
                                 const std::string& startupId, FileManagerDone done) {
  // The session bus is looked up at each call, so constructing a caller connects nothing.
  QDBusConnection connection = bus_ ? *bus_ : QDBusConnection::sessionBus();
  if (!connection.isConnected()) {
    done(false);
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kObjectPath, kInterface, QString::fromLatin1(method));
  call << ToStringList(uris) << QString::fromStdString(startupId);
  auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, timeoutMs_));
  // The handler is mutable so that done can be moved on to the second question, and it keeps the
  // connection so that this is asked on the same bus.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [watcher, connection, done = std::move(done)]() mutable {
                     watcher->deleteLater();
                     if (!watcher->isError()) {
                       done(true);
                     } else if (NoAnswerInTime(watcher->error())) {
                       AskWhetherOwned(connection, std::move(done));
                     } else {
                       done(false);
                     }
                   });
}

FileManagerCaller& DefaultFileManagerCaller() {
  static DBusFileManagerCaller caller;
  return caller;
}

std::string FileManagerUri(const std::string& rawPath) {
  return FileUrlOfPath(AbsolutePath(rawPath));
}

void RequestFileManager(const char* method, const std::string& rawPath, FileManagerCaller& caller,
                        std::function<void()> notHandled) {
  const std::string path = AbsolutePath(rawPath);
  // With the absolute path in the key, a relative and an absolute spelling of one file meet the
  // same entry; another method for that file has its own.
  auto key = std::make_pair(std::string(method), path);
  if (PendingRequests().contains(key)) return;  // the file manager is on its way
  DirectoryEntry entry;
  if (!LookupPath(path, entry)) {
    notHandled();
    return;
  }
  // Entered before the call, since done may run before Call returns. Inserted afterwards, the key
  // would then stay and block later requests of this method for the file.
  PendingRequests().insert(key);
  caller.Call(method, {FileManagerUri(path)}, std::string(),
              [key = std::move(key), notHandled = std::move(notHandled)](bool handled) {
                // Removed before the fallback runs, so that the fallback can make the same request
                // again.
                PendingRequests().erase(key);
                if (!handled) notHandled();
              });
}

bool FileManagerRequestPending(const char* method, const std::string& rawPath) {
  return PendingRequests().contains({std::string(method), AbsolutePath(rawPath)});
}

}  // namespace ombrell
