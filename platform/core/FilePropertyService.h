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
  // before this returns: false when the request failed (no bus, no owner of the name and none to
  // start, an error reply, a file manager gone without a reply), else true: a file manager
  // answered with success, or has not answered yet when the caller stops waiting (one that
  // starts slowly shows its window after all, and ours beside it would be one too many).
  virtual void ShowItemProperties(const std::vector<std::string>& uris, const std::string& startupId,
                                  PropertyRequestDone done) = 0;
};

// The real caller. It never blocks: the reply is awaited in the event loop with no time limit of
// the bus's own, so that the bus reports a file manager that cannot be started (it gives one two
// minutes) as a failure, and until patienceMs have passed.
class DBusFileManagerPropertyCaller final : public FileManagerPropertyCaller {
 public:
  static constexpr int kPatience = 150000;  // past the session bus's time for starting a service
  // Uses the session bus (connected on first use).
  explicit DBusFileManagerPropertyCaller(int patienceMs = kPatience);
  // Uses the given connection (a test's private bus).
  explicit DBusFileManagerPropertyCaller(const QDBusConnection& bus, int patienceMs = kPatience);

  void ShowItemProperties(const std::vector<std::string>& uris, const std::string& startupId,
                          PropertyRequestDone done) override;

 private:
  QDBusConnection Bus() const;

  std::optional<QDBusConnection> bus_;  // none: the session bus
  int patienceMs_;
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
