#pragma once
// The desktop's file manager over D-Bus (org.freedesktop.FileManager1): a file shown in its
// folder (ShowItems), a folder opened (ShowFolders), a file's properties (ShowItemProperties). One
// caller sends every method; the bus side sits behind an interface, so that what the program does
// where no file manager takes a request can be tested without a desktop.
#include <QDBusConnection>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrell {

// The methods of the file manager's interface.
inline constexpr const char* kShowItems = "ShowItems";
inline constexpr const char* kShowFolders = "ShowFolders";
inline constexpr const char* kShowItemProperties = "ShowItemProperties";

// Reports whether a file manager took the request.
using FileManagerDone = std::function<void(bool handled)>;

class FileManagerCaller {
 public:
  virtual ~FileManagerCaller() = default;
  // Sends method(uris, startupId). done runs exactly once, from the event loop or before this
  // returns: true when a file manager answered with success, and also when none answered in time
  // but one owns the name by then (it is up, slow to start, and shows it: a window of ours beside
  // it would be one too many); false for no bus, no owner of the name, an error reply, or no
  // answer in time and no owner.
  virtual void Call(const char* method, const std::vector<std::string>& uris, const std::string& startupId,
                    FileManagerDone done) = 0;
};

// The real caller. It never blocks: the answer is awaited in the event loop.
class DBusFileManagerCaller final : public FileManagerCaller {
 public:
  static constexpr int kBusTimeout = -1;  // the bus's own time limit for an answer (about 25 s)
  // Uses the session bus (connected on first use).
  explicit DBusFileManagerCaller(int timeoutMs = kBusTimeout);
  // Uses the given connection (a test's private bus).
  explicit DBusFileManagerCaller(const QDBusConnection& bus, int timeoutMs = kBusTimeout);

  void Call(const char* method, const std::vector<std::string>& uris, const std::string& startupId,
            FileManagerDone done) override;

 private:
  std::optional<QDBusConnection> bus_;  // none: the session bus
  int timeoutMs_;
};

// The caller the program uses: the session bus.
FileManagerCaller& DefaultFileManagerCaller();

// The URI a file manager is given for raw path bytes: "file://" and the absolute path with
// every byte outside A-Z a-z 0-9 - . _ ~ and "/" percent-encoded.
std::string FileManagerUri(const std::string& rawPath);

// Asks the file manager for method on rawPath. notHandled runs (once, possibly before this
// returns) when no file manager took it; also, without asking, when nothing is at rawPath. While
// a request of the same method for the same file waits for its answer, another one does nothing.
void RequestFileManager(const char* method, const std::string& rawPath, FileManagerCaller& caller,
                        std::function<void()> notHandled);

// Whether a request of method for rawPath waits for the file manager's answer.
bool FileManagerRequestPending(const char* method, const std::string& rawPath);

}  // namespace ombrell
