#pragma once
// Asks the desktop's file manager to show the properties of a file, over D-Bus
// (org.freedesktop.FileManager1.ShowItemProperties). The bus side sits behind an interface so
// that the decision to fall back to the program's own window can be tested without a desktop.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>

namespace ombrell {

// Reports whether a file manager accepted the request.
using PropertyRequestDone = std::function<void(bool handled)>;

class FileManagerPropertyCaller {
 public:
  virtual ~FileManagerPropertyCaller() = default;
  // Sends ShowItemProperties(uris, startupId). done runs exactly once, from the event loop or
  // before this returns: true when a file manager answered with success, false for no bus, no
  // owner of the name, an error reply or no reply within the bus's own time limit.
  virtual void ShowItemProperties(const std::vector<std::string>& uris, const std::string& startupId,
                                  PropertyRequestDone done) = 0;
};

// The real caller. It never blocks: the reply is awaited in the event loop, for as long as the
// bus waits for any reply (a file manager that starts slowly still answers; giving up sooner
// would put our window beside its).
class DBusFileManagerPropertyCaller final : public FileManagerPropertyCaller {
 public:
  static constexpr int kBusTimeout = -1;  // the bus's default time limit
  // Uses the session bus (connected on first use).
  explicit DBusFileManagerPropertyCaller(int timeoutMs = kBusTimeout);
  // Uses the given connection (a test's private bus).
  explicit DBusFileManagerPropertyCaller(const QDBusConnection& bus, int timeoutMs = kBusTimeout);

  void ShowItemProperties(const std::vector<std::string>& uris, const std::string& startupId,
                          PropertyRequestDone done) override;

 private:
  QDBusConnection Bus() const;

  std::optional<QDBusConnection> bus_;  // none: the session bus
  int timeoutMs_;
};

// The caller the program uses: the session bus.
FileManagerPropertyCaller& DefaultFileManagerPropertyCaller();

// The URI a file manager is given for raw path bytes: "file://" and the absolute path with
// every byte outside A-Z a-z 0-9 - . _ ~ and "/" percent-encoded.
std::string FilePropertyUri(const std::string& rawPath);

// Asks the file manager to show rawPath's properties. notHandled runs (once, possibly before
// this returns) when it did not; also, without asking, when nothing is at rawPath, so that the
// program's own window can say the file cannot be read. While a request for the same file is
// waiting for its answer, another one does nothing.
void RequestFileManagerProperties(const std::string& rawPath, FileManagerPropertyCaller& caller,
                                  std::function<void()> notHandled);

// Whether a request for rawPath is waiting for the file manager's answer.
bool FilePropertyRequestPending(const std::string& rawPath);

}  // namespace ombrell
