// The real D-Bus caller against a private bus daemon, with a stand-in file manager on it.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <optional>

#include "platform/core/FilePropertyService.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

class FakeFileManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  enum class Answer { Success, Error, Never };
  Answer answer = Answer::Success;
  int calls = 0;
  QStringList uris;
  QString startupId;

 public slots:
  void ShowItemProperties(const QStringList& uris, const QString& startupId) {
    ++calls;
    this->uris = uris;
    this->startupId = startupId;
    if (answer == Answer::Error) sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show"));
    if (answer == Answer::Never) setDelayedReply(true);  // and no reply ever comes
  }
};

// A connection that fails to come up is dropped by Qt without closing it; libdbus would abort
// the whole program over that instead of letting the test report the failure.
const bool kDbusWarningsNotFatal = [] {
  qputenv("DBUS_FATAL_WARNINGS", "0");
  return true;
}();

const QString kClient = QStringLiteral("ombrell-props-client");
const QString kService = QStringLiteral("ombrell-props-service");

class FilePropertyBus : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    const QString config = QString::fromStdString(dir_.path() + "/bus.conf");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("<busconfig><type>session</type><listen>unix:path=" + dir_.path() +
                "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>")
                   .c_str());
    file.close();
    daemon_.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon_.waitForStarted());
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(30000)) {
    }
    const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty()) << "the bus daemon gave no address";
    client_ = QDBusConnection::connectToBus(address, kClient);
    service_ = QDBusConnection::connectToBus(address, kService);
    ASSERT_TRUE(client_->isConnected());
    ASSERT_TRUE(service_->isConnected());
  }

  void TearDown() override {
    client_.reset();
    service_.reset();
    QDBusConnection::disconnectFromBus(kClient);
    QDBusConnection::disconnectFromBus(kService);
    if (daemon_.state() != QProcess::NotRunning) {
      daemon_.terminate();
      daemon_.waitForFinished();
    }
  }

  void offerFileManager() {
    ASSERT_TRUE(service_->registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager_,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service_->registerService(QStringLiteral("org.freedesktop.FileManager1")));
  }

  // What the caller reported for one request, waiting in the event loop.
  std::optional<bool> ask(int timeoutMs, const std::vector<std::string>& uris) {
    DBusFileManagerPropertyCaller caller(*client_, timeoutMs);
    std::optional<bool> result;
    QEventLoop loop;
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // only a guard against a hang
    caller.ShowItemProperties(uris, "", [&](bool handled) {
      result = handled;
      loop.quit();
    });
    if (!result) loop.exec();
    return result;
  }

  test::TempDir dir_;
  QProcess daemon_;
  std::optional<QDBusConnection> client_;
  std::optional<QDBusConnection> service_;
  FakeFileManager fileManager_;
};

TEST_F(FilePropertyBus, AFileManagerThatAnswersHandlesTheRequest) {
  offerFileManager();
  const auto result = ask(DBusFileManagerPropertyCaller::kDefaultTimeoutMs, {"file:///tmp/a%20b"});
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  EXPECT_EQ(fileManager_.calls, 1);
  EXPECT_EQ(fileManager_.uris, QStringList{QStringLiteral("file:///tmp/a%20b")});
  EXPECT_EQ(fileManager_.startupId, QString());
}

TEST_F(FilePropertyBus, NobodyOwningTheNameIsNotHandled) {
  const auto result = ask(DBusFileManagerPropertyCaller::kDefaultTimeoutMs, {"file:///tmp/x"});
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
}

TEST_F(FilePropertyBus, AnErrorReplyIsNotHandled) {
  fileManager_.answer = FakeFileManager::Answer::Error;
  offerFileManager();
  const auto result = ask(DBusFileManagerPropertyCaller::kDefaultTimeoutMs, {"file:///tmp/x"});
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
  EXPECT_EQ(fileManager_.calls, 1);
}

TEST_F(FilePropertyBus, AFileManagerThatNeverRepliesRunsOutOfTime) {
  fileManager_.answer = FakeFileManager::Answer::Never;
  offerFileManager();
  const auto result = ask(200, {"file:///tmp/x"});
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
  EXPECT_EQ(fileManager_.calls, 1);
}

}  // namespace
}  // namespace ombrell

#include "FilePropertyBus_uitest.moc"
