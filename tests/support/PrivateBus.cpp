/*
 * Runs a dbus-daemon for the test with two connections to it, and puts on the service side an
 * object that plays the desktop's file manager. Setup stops at the first step that fails and
 * leaves the reason in failure_. The object's slots note what they were called with, then Reply()
 * acts out the chosen answer.
 */
#include "tests/support/PrivateBus.h"

#include <QDBusError>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

namespace ombrell::test {

namespace {

const QString kClient = QStringLiteral("ombrell-test-bus-client");
const QString kService = QStringLiteral("ombrell-test-bus-service");

// A connection that fails to come up is dropped by Qt without closing it; libdbus would abort the
// whole program over that instead of letting the test report the failure.
const bool kDbusWarningsNotFatal = [] {
  qputenv("DBUS_FATAL_WARNINGS", "0");
  return true;
}();

}  // namespace

PrivateBus::PrivateBus() {
  const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (daemon.isEmpty()) {
    daemonMissing_ = true;
    failure_ = "dbus-daemon is not installed";
    return;
  }
  const QString config = QString::fromStdString(dir_ / "bus.conf");
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) {
    failure_ = "cannot write the bus configuration";
    return;
  }
  // The policy lets any connection own any name; without that rule the daemon would refuse the
  // name that Offer() registers.
  file.write(("<busconfig><type>session</type><listen>unix:path=" + dir_.path() +
              "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
              "<allow own=\"*\"/></policy></busconfig>")
                 .c_str());
  file.close();
  // With --nofork the daemon stays the process started here, so the destructor's terminate()
  // reaches it. The address comes on standard output, where it is read below.
  daemon_.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
  if (!daemon_.waitForStarted()) {
    failure_ = "the bus daemon did not start";
    return;
  }
  // Output may come in pieces, so this waits for a whole line; the 30 s apply to each wait, not to
  // the sum.
  while (!daemon_.canReadLine() && daemon_.waitForReadyRead(30000)) {
  }
  const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
  if (address.isEmpty()) {
    failure_ = "the bus daemon gave no address";
    return;
  }
  // The names must differ: Qt keeps connections by name, and a shared one would not give two peers
  // on the bus.
  client_ = QDBusConnection::connectToBus(address, kClient);
  service_ = QDBusConnection::connectToBus(address, kService);
  if (!client_->isConnected() || !service_->isConnected()) failure_ = "cannot connect to the bus";
}

PrivateBus::~PrivateBus() {
  // Also runs after a failed setup, when the handles may be empty and the daemon not running. The
  // connections go before the daemon does.
  client_.reset();
  service_.reset();
  QDBusConnection::disconnectFromBus(kClient);
  QDBusConnection::disconnectFromBus(kService);
  if (daemon_.state() != QProcess::NotRunning) {
    daemon_.terminate();
    daemon_.waitForFinished();
  }
}

bool FakeFileManager::Offer(PrivateBus& bus) {
  bus.service().unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));  // offered again
  // The object comes before the name, so a caller that sees the name appear finds the object
  // there.
  return bus.service().registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                      QDBusConnection::ExportAllSlots) &&
         bus.service().registerService(QStringLiteral("org.freedesktop.FileManager1"));
}

void FakeFileManager::ShowItemProperties(const QStringList& uris, const QString& startupId) {
  // The three slots share uris and startupId, which hold the last call's values; the separate
  // counters tell which slot was called.
  ++calls;
  this->uris = uris;
  this->startupId = startupId;
  Reply();
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString& startupId) {
  ++itemCalls;
  this->uris = uris;
  this->startupId = startupId;
  Reply();
}

void FakeFileManager::ShowFolders(const QStringList& uris, const QString& startupId) {
  ++folderCalls;
  this->uris = uris;
  this->startupId = startupId;
  Reply();
}

// Must run inside a D-Bus call, whose message and connection it uses. Unless the reply is delayed
// or an error is sent, Qt answers by itself once the slot returns.
void FakeFileManager::Reply() {
  switch (answer) {
    case Answer::Success:
      break;
    case Answer::Error:
      sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show"));
      break;
    case Answer::Never:
      setDelayedReply(true);  // and no reply ever comes
      break;
    case Answer::Gone:
      setDelayedReply(true);
      connection().unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
      break;
    case Answer::Late: {
      setDelayedReply(true);
      // The reply and the connection are taken now because the call's context is gone when the
      // timer fires. With this as the timer's context, nothing is sent once the object is
      // destroyed.
      QTimer::singleShot(lateMs, this, [this, reply = message().createReply(), bus = connection()]() mutable {
        bus.send(reply);
        emit LateAnswerSent();
      });
      break;
    }
  }
}

}  // namespace ombrell::test
