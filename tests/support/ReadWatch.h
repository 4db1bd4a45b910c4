#pragma once
// What the verdict cache's tests watch from outside the program: which files of some folders had
// bytes read from them (inotify's access events: an open that reads nothing, to ask the file
// system about the file, is not one), and a wait until the system's clock has moved past the
// change times of some files.
#include <cstdint>
#include <string>
#include <vector>

namespace ombrell::test {

class ReadWatch {
 public:
  // Watches the files directly in each folder.
  explicit ReadWatch(const std::vector<std::string>& folders);
  ~ReadWatch();
  ReadWatch(const ReadWatch&) = delete;
  ReadWatch& operator=(const ReadWatch&) = delete;

  // The files read since the watch began or the last call, full paths, sorted, each once.
  std::vector<std::string> Take();

 private:
  int fd_ = -1;
  std::vector<std::pair<int, std::string>> watches_;
};

// Waits until a file changed now in folder gets a change time later by more than margin (in
// nanoseconds) than every file given has: the system stamps changes from a clock that moves in
// ticks, and a change within the tick of an earlier one can keep its change time (the program
// records no file changed less than a second before its run). False when that did not come within
// a few seconds.
bool awaitClockPastChanges(const std::string& folder, const std::vector<std::string>& files,
                           int64_t margin = 0);

}  // namespace ombrell::test
