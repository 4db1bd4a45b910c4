#pragma once
// A D-Bus daemon of the test's own with two connections to it (the program's side and a stand-in
// service's), and a stand-in file manager to offer on it.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <optional>
#include <string>

#include "tests/support/TempDir.h"

namespace ombrell::test {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the bus is up; else why not (dbus-daemon missing, no connection).
  const std::string& failure() const { return failure_; }
  bool daemonMissing() const { return daemonMissing_; }
  QDBusConnection& client() { return *client_; }
  QDBusConnection& service() { return *service_; }

 private:
  TempDir dir_;
  QProcess daemon_;
  std::optional<QDBusConnection> client_;
  std::optional<QDBusConnection> service_;
  std::string failure_;
  bool daemonMissing_ = false;
};

// org.freedesktop.FileManager1 as a test wants it to answer ShowItemProperties, ShowItems and
// ShowFolders.
class FakeFileManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  // Gone: no answer, and the name given up on the bus, as by a file manager that ends.
  enum class Answer { Success, Error, Never, Late, Gone };
  Answer answer = Answer::Success;
  int lateMs = 3000;  // Late: success after this long
  int calls = 0;
  QStringList uris;
  QString startupId;
  int itemCalls = 0;    // ShowItems, whose arguments go to uris and startupId too
  int folderCalls = 0;  // ShowFolders, the same

  // Registers the object and takes the well-known name on the bus's service connection (again,
  // after the name was given up).
  bool Offer(PrivateBus& bus);

 public slots:
  void ShowItemProperties(const QStringList& uris, const QString& startupId);
  void ShowItems(const QStringList& uris, const QString& startupId);
  void ShowFolders(const QStringList& uris, const QString& startupId);

 signals:
  // A late answer has been sent.
  void LateAnswerSent();

 private:
  void Reply();
};

}  // namespace ombrell::test
