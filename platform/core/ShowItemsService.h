#pragma once
// Asks the desktop's file manager to open the folder of a file with the file selected, over D-Bus
// (org.freedesktop.FileManager1.ShowItems). The bus side sits behind an interface, so that the
// fall-back to opening the folder can be tested without a desktop.
#include <QDBusConnection>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrell {

// Reports whether a file manager took the request.
using ShowItemsDone = std::function<void(bool handled)>;

class FileManagerItemsCaller {
 public:
  virtual ~FileManagerItemsCaller() = default;
  // Sends ShowItems(uris, startupId). done runs exactly once, from the event loop or before this
  // returns: true when a file manager answered with success, false for no bus, no owner of the
  // name, an error reply or no reply within the bus's own time limit.
  virtual void ShowItems(const std::vector<std::string>& uris, const std::string& startupId,
                         ShowItemsDone done) = 0;
};

// The real caller. It never blocks: the reply is awaited in the event loop, for as long as the
// bus waits for any reply.
class DBusFileManagerItemsCaller final : public FileManagerItemsCaller {
 public:
  static constexpr int kBusTimeout = -1;  // the bus's default time limit
  explicit DBusFileManagerItemsCaller(int timeoutMs = kBusTimeout);
  // Uses the given connection (a test's private bus).
  explicit DBusFileManagerItemsCaller(const QDBusConnection& bus, int timeoutMs = kBusTimeout);

  void ShowItems(const std::vector<std::string>& uris, const std::string& startupId,
                 ShowItemsDone done) override;

 private:
  std::optional<QDBusConnection> bus_;  // none: the session bus
  int timeoutMs_;
};

// The caller the program uses: the session bus.
FileManagerItemsCaller& DefaultFileManagerItemsCaller();

// Asks the file manager to show rawPath in its folder. notHandled runs (once, possibly before
// this returns) when none did; also, without asking, when nothing is at rawPath. While a request
// for the same file waits for its answer, another one does nothing.
void RequestShowInFolder(const std::string& rawPath, FileManagerItemsCaller& caller,
                         std::function<void()> notHandled);

// Whether a request for rawPath is waiting for the file manager's answer.
bool ShowInFolderRequestPending(const std::string& rawPath);

}  // namespace ombrell
