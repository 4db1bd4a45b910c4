/*
 * Gathers the files read in some folders from the kernel's inotify events, and waits for the
 * system's clock to pass given change times. The constructor sets one access watch per folder;
 * Take empties the queue and turns watch numbers back into paths through watches_. The clock wait
 * is separate and compares change times only.
 */
#include "tests/support/ReadWatch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <stdexcept>

namespace ombrell::test {

ReadWatch::ReadWatch(const std::vector<std::string>& folders)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("inotify_init1 failed");
  for (const std::string& folder : folders) {
    const int watch = ::inotify_add_watch(fd_, folder.c_str(), IN_ACCESS);
    if (watch < 0) throw std::runtime_error("inotify_add_watch failed for " + folder);
    watches_.emplace_back(watch, folder);
  }
}

ReadWatch::~ReadWatch() {
  ::close(fd_);
}

std::vector<std::string> ReadWatch::Take() {
  // The kernel queues an event before the open returns: all of them are there to read now.
  std::set<std::string> read;
  alignas(inotify_event) char buffer[1 << 16];
  for (;;) {
    // The descriptor is non-blocking, so an empty queue ends the loop instead of holding the test.
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events vary in size, len counting the name with its padding. The step comes before the
      // continue below, which would otherwise repeat the same event forever.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_ISDIR) || event->len == 0) continue;
      const auto watch =
          std::find_if(watches_.begin(), watches_.end(), [&](const auto& w) { return w.first == event->wd; });
      if (watch != watches_.end()) read.insert(watch->second + "/" + event->name);
    }
  }
  return {read.begin(), read.end()};
}

namespace {

int64_t ChangeTime(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec;
}

}  // namespace

bool awaitClockPastChanges(const std::string& folder, const std::vector<std::string>& files, int64_t margin) {
  int64_t latest = 0;
  for (const std::string& file : files)
    latest = std::max(latest, ChangeTime(file));
  const std::string probe = folder + "/.clock-probe";
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(5) + std::chrono::nanoseconds(margin);
  bool past = false;
  while (!past && std::chrono::steady_clock::now() < deadline) {
    std::ofstream(probe, std::ios::trunc) << 'x';
    // With latest 5,000,000,000 and margin 1,000,000,000, only a probe stamped after 6,000,000,000
    // ends the wait.
    past = ChangeTime(probe) > latest + margin;
  }
  ::unlink(probe.c_str());
  return past;
}

}  // namespace ombrell::test
