// The program's own files read whole: a regular file is read to its end, and anything else (a
// folder, a device that never ends, a pipe that would keep the open waiting) is refused at once.
#include "platform/core/ConfigFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::TempDir;

struct Read {
  std::optional<std::string> bytes;
  int error = 0;
};

// Reads path on a thread of its own; one that has not answered within the time has hung, and is
// let go by a writer opening the pipe it waits on.
Read readWithin(const std::string& path, std::size_t most = kMostConfigFileBytes) {
  auto reading = std::async(std::launch::async, [path, most] {
    Read read;
    read.bytes = ReadWholeFile(path, read.error, most);
    return read;
  });
  if (reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return reading.get();
  ADD_FAILURE() << path << ": the read hung";
  const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  return reading.get();
}

TEST(ReadWholeFileTest, ARegularFileIsReadWholeAndAnythingElseIsRefusedAtOnce) {
  TempDir dir;
  const std::string text = dir.writeFile("list.json", std::string(100000, 'x') + "end");
  const std::string empty = dir.writeFile("empty.json", "");
  const std::string pipe = dir / "pipe.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string zero = dir / "zero.json";
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  const std::string folder = dir.makeDir("folder.json");
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> bytes;
    int error;
  };
  const Case cases[] = {
      {"a regular file", text, std::string(100000, 'x') + "end", 0},
      {"an empty file", empty, std::string(), 0},
      {"nothing there", dir / "missing.json", std::nullopt, ENOENT},
      {"a named pipe without a writer", pipe, std::nullopt, EINVAL},
      {"a link to a device that never ends", zero, std::nullopt, EINVAL},
      {"a folder", folder, std::nullopt, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = readWithin(c.path);
    EXPECT_EQ(read.bytes, c.bytes);
    if (!c.bytes) {
      EXPECT_EQ(read.error, c.error);
    }
  }
}

TEST(ReadWholeFileTest, AFileLargerThanTheMostItMayHoldIsRefused) {
  TempDir dir;
  const std::string path = dir.writeFile("list.json", "0123456789");
  const std::pair<std::size_t, bool> cases[] = {{10, true}, {9, false}, {100, true}, {0, false}};
  for (const auto& [most, read] : cases) {
    SCOPED_TRACE(most);
    const Read got = readWithin(path, most);
    EXPECT_EQ(got.bytes.has_value(), read);
    if (!read) {
      EXPECT_EQ(got.error, EFBIG);
    }
  }
  // A file that holds more than its size says, as one that grows while it is read: the kernel's
  // own files give their size as 0.
  const std::string status = "/proc/self/status";
  const Read whole = readWithin(status);
  ASSERT_TRUE(whole.bytes.has_value());
  EXPECT_GT(whole.bytes->size(), 100u);
  const Read cut = readWithin(status, 100);
  EXPECT_FALSE(cut.bytes.has_value());
  EXPECT_EQ(cut.error, EFBIG);
}

}  // namespace
}  // namespace ombrell
