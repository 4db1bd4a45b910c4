#include "platform/widgets/ClipboardKeeper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include "platform/core/ClipboardStream.h"
#include "platform/core/DetachedProcess.h"
#include "platform/widgets/X11Selection.h"

namespace ombrell {

namespace {

constexpr std::string_view kReady = "ready\n";
// How long the program, ending, waits for the keeper to take the clipboard.
constexpr auto kHandOverTime = std::chrono::seconds(10);

// How often the keeper asks the server whether it still owns the clipboard.
constexpr auto kOwnerCheckInterval = std::chrono::seconds(1);

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read, write;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
  }
};

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Writes all of text before the deadline; a keeper that goes away only makes this fail.
bool WriteAll(int fd, std::string_view text, Clock::time_point deadline) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
  }
  return true;
}

// Whether the keeper says it is ready before the deadline.
bool AwaitReady(int fd, Clock::time_point deadline) {
  std::string said;
  while (said.size() < kReady.size()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
    char buffer[16];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  return said.starts_with(kReady);
}

// SIGPIPE would end this program when the keeper goes away while it is fed.
class SigpipeIgnored {
 public:
  SigpipeIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~SigpipeIgnored() { ::sigaction(SIGPIPE, &previous_, nullptr); }
  SigpipeIgnored(const SigpipeIgnored&) = delete;
  SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

// Starts the keeper in a session of its own (a closed terminal does not end it), standard input
// and output on the pipes and no other descriptor of ours, no argument but its name: nothing of
// the data reaches its command line.
pid_t SpawnKeeper(const std::string& program, int input, int output) {
  const SpawnSettings settings;
  SpawnFileActions actions;
  if (!settings.ok() || !actions.Duplicate(input, STDIN_FILENO) ||
      !actions.Duplicate(output, STDOUT_FILENO) || !actions.CloseTheRest()) {
    return 0;
  }
  // By its path: a name without "/" is the program beside ours, never one found on PATH.
  return SpawnProgram(program.find('/') == std::string::npos ? "./" + program : program,
                      {kClipboardKeeperName}, actions, settings);
}

std::vector<ClipboardFormat> FormatsOf(const QMimeData& data) {
  std::vector<ClipboardFormat> formats;
  for (const QString& name : data.formats()) {
    const QByteArray bytes = data.data(name);
    formats.push_back(
        {name.toStdString(), std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))});
  }
  return formats;
}

int64_t HandOver(const std::string& program, const std::string& stream) {
  Pipe input, output;
  if (!input.open() || !output.open()) return 0;
  const SigpipeIgnored sigpipe;
  const pid_t pid = SpawnKeeper(program, input.read.get(), output.write.get());
  input.read.reset();
  output.write.reset();
  if (pid <= 0) return 0;
  const Clock::time_point deadline = Clock::now() + kHandOverTime;
  const bool fed = WriteAll(input.write.get(), stream, deadline);
  input.write.reset();
  // A keeper that is not ready in time ends by itself: it serves only after saying so.
  return fed && AwaitReady(output.read.get(), deadline) ? pid : 0;
}

std::optional<std::string> ReadAllStandardInput() {
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// Says "ready" once, then lets go of standard output, so that the program waiting on it goes on.
bool SayReady() {
  const bool said =
      ::write(STDOUT_FILENO, kReady.data(), kReady.size()) == static_cast<ssize_t>(kReady.size());
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devNull >= 0) {
    ::dup2(devNull, STDOUT_FILENO);
    ::close(devNull);
  }
  return said;
}

}  // namespace

int64_t KeepClipboardAfterExit(const std::string& keeperProgram) {
  if (!RunsOnX11()) return 0;
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The server's word counts: another program may have taken the clipboard in the last moments.
  if (!clipboard->ownsClipboard() || !X11SelectionOwnedByThisProgram("CLIPBOARD")) return 0;
  if (X11SelectionHasOwner("CLIPBOARD_MANAGER")) return 0;  // Qt hands it the data at exit
  const QMimeData* data = clipboard->mimeData();
  if (!data || data->formats().isEmpty()) return 0;
  return HandOver(keeperProgram, EncodeClipboardFormats(FormatsOf(*data)));
}

int RunClipboardKeeper(int argc, char** argv) {
  const std::optional<std::string> stream = ReadAllStandardInput();
  const auto formats = stream ? DecodeClipboardFormats(*stream) : std::nullopt;
  if (!formats || formats->empty()) return 2;
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return 1;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  auto* data = new QMimeData;
  for (const ClipboardFormat& format : *formats)
    data->setData(QString::fromStdString(format.name),
                  QByteArray(format.data.data(), static_cast<qsizetype>(format.data.size())));
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setMimeData(data);  // the clipboard owns it from here on
  if (!clipboard->ownsClipboard()) return 1;
  // The server's word decides: Qt's own view stays "owner" when the program that took the
  // clipboard has already ended by the time the news arrives. The timer covers a missed change.
  const auto endWhenTaken = [] {
    if (!X11SelectionOwnedByThisProgram("CLIPBOARD")) QCoreApplication::quit();
  };
  QObject::connect(clipboard, &QClipboard::changed, &app, endWhenTaken);
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &app, endWhenTaken);
  check.start(kOwnerCheckInterval);
  if (!SayReady()) return 1;
  return QGuiApplication::exec();
}

}  // namespace ombrell
