/*
 * Puts a shell script named xdg-open in a folder that comes first on PATH. Each run writes its
 * arguments to a file named after its process id, and calls() reads the finished files back. The
 * files are the only link between the two sides, so waiting for a call means reading the folder
 * again.
 */
#include "tests/support/RecordingOpener.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "tests/support/ChildProcess.h"

namespace ombrell::test {

namespace {

constexpr const char* kSettleMark = "--recording-opener-settle--";

// The arguments, each ended by a NUL, written under a temporary name and then renamed, so that a
// record is seen whole or not at all.
constexpr const char* kScript =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/calls/$$\"\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.part\" && mv \"$out.part\" \"$out\"\n";

// A NUL ends an argument rather than separating two, so empty arguments survive: "a\0\0" gives "a"
// and "", and an empty record is a call without arguments.
RecordingOpener::Call splitAtNuls(const std::string& bytes) {
  RecordingOpener::Call call;
  std::size_t start = 0;
  for (std::size_t end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
    call.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return call;
}

}  // namespace

// dir_ is declared before path_, so its folder exists here, and PATH is put back before dir_ is
// destroyed.
RecordingOpener::RecordingOpener() : path_("PATH", dir_ / "bin" + ":" + qgetenv("PATH").toStdString()) {
  dir_.makeDir("bin/calls");
  script_ = dir_.writeFile("bin/xdg-open", kScript);
  if (::chmod(script_.c_str(), 0755) != 0) throw std::runtime_error("cannot make the opener runnable");
}

std::vector<RecordingOpener::Call> RecordingOpener::calls() const {
  std::vector<Call> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "bin/calls", error)) {
    if (entry.path().extension() == ".part") continue;
    Call call = splitAtNuls(fileContents(entry.path().string()));
    if (call != Call{kSettleMark}) found.push_back(std::move(call));
  }
  return found;
}

// A timeout is not reported: the caller gets the calls there are and has to check their number.
std::vector<RecordingOpener::Call> RecordingOpener::awaitCalls(std::size_t count,
                                                               std::chrono::milliseconds timeout) const {
  (void)QTest::qWaitFor([&] { return calls().size() >= count; }, static_cast<int>(timeout.count()));
  return calls();
}

std::vector<RecordingOpener::Call> RecordingOpener::callsSettled() const {
  ChildProcess settle({script_, kSettleMark}, environmentWith({}));
  settle.wait();
  return calls();
}

}  // namespace ombrell::test
