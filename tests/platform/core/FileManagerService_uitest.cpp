#include "platform/core/FileManagerService.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::TempDir;

// The session bus is looked up once per process: point it nowhere before anything asks, so the
// real caller meets "no session bus" whatever the machine has.
const bool kNoSessionBus = [] {
  // The variable exists for its initializer, which runs before the test bodies do; nothing reads
  // its value.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ombrell-test-bus");
  return true;
}();

// Answers before Call returns, so a test can check the fallback count right after
// RequestFileManager without an event loop.
class RecordingCaller : public FileManagerCaller {
 public:
  explicit RecordingCaller(bool handled) : handled_(handled) {}
  void Call(const char* method, const std::vector<std::string>& uris, const std::string& startupId,
            FileManagerDone done) override {
    ++calls;
    this->method = method;
    this->uris = uris;
    this->startupId = startupId;
    // The answer comes last, when the fields already hold the request, since the callback may run
    // code that looks at them.
    done(handled_);
  }
  int calls = 0;
  std::string method;
  std::vector<std::string> uris;
  // Starts as something other than empty, so that the check for an empty id also proves that Call
  // passed one.
  std::string startupId = "unset";

 private:
  bool handled_;
};

// Encoding goes byte by byte, not by character: the two characters of /日本 become six escapes, and
// the bytes ff and 80, which are not valid UTF-8, still become %FF%80. The slash is kept as the
// separator, and a percent sign turns into %25 so that it cannot be read as the start of an
// escape.
TEST(FileManagerUri, EncodesEveryByteOutsideTheUnreservedSet) {
  const struct {
    std::string path;
    std::string uri;
  } cases[] = {
      {"/tmp/a b.txt", "file:///tmp/a%20b.txt"},          {"/tmp/100%.txt", "file:///tmp/100%25.txt"},
      {"/tmp/#1?x=y", "file:///tmp/%231%3Fx%3Dy"},        {"/日本", "file:///%E6%97%A5%E6%9C%AC"},
      {"/bad\xff\x80name", "file:///bad%FF%80name"},      {"/keep-._~AZaz09/", "file:///keep-._~AZaz09/"},
      {"/a+b;c&d'e\"f", "file:///a%2Bb%3Bc%26d%27e%22f"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileManagerUri(c.path), c.uri) << c.path;
}

TEST(FileManagerUri, RelativePathIsMadeAbsolute) {
  // Neither path has to exist: the URI is made from the text and the current directory alone.
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(FileManagerUri("x y"), FileManagerUri(cwd + "/x y"));
}

TEST(RequestFileManager, AnsweredRequestNeedsNoWindowOfOurs) {
  TempDir dir;
  // The space, the # and the characters beyond ASCII make the URI differ from the bare path, so a
  // path passed on unencoded would be noticed.
  const std::string path = dir.writeFile("写真 #1.jpg", "x");
  RecordingCaller caller(true);
  int fallbacks = 0;
  RequestFileManager(kShowItemProperties, path, caller, [&] { ++fallbacks; });
  EXPECT_EQ(caller.calls, 1);
  EXPECT_EQ(caller.method, kShowItemProperties);
  ASSERT_EQ(caller.uris.size(), 1u);
  EXPECT_EQ(caller.uris[0], FileManagerUri(path));
  EXPECT_EQ(caller.startupId, "");
  EXPECT_EQ(fallbacks, 0);
}

TEST(RequestFileManager, UnansweredRequestFallsBackOnce) {
  TempDir dir;
  RecordingCaller caller(false);
  int fallbacks = 0;
  RequestFileManager(kShowItemProperties, dir.writeFile("a.txt"), caller, [&] { ++fallbacks; });
  EXPECT_EQ(caller.calls, 1);
  EXPECT_EQ(fallbacks, 1);
}

// The caller would report the request as handled, so if it were asked after all, the fallback
// would not run and both counts would be wrong.
TEST(RequestFileManager, MissingFileGoesStraightToOurWindow) {
  TempDir dir;
  RecordingCaller caller(true);
  int fallbacks = 0;
  RequestFileManager(kShowItemProperties, dir / "never-there", caller, [&] { ++fallbacks; });
  EXPECT_EQ(caller.calls, 0);
  EXPECT_EQ(fallbacks, 1);
}

// Answers only when the test says so.
class DeferringCaller : public FileManagerCaller {
 public:
  void Call(const char*, const std::vector<std::string>&, const std::string&, FileManagerDone done) override {
    // As long as the callback is kept here unrun, the request counts as pending.
    waiting.push_back(std::move(done));
  }
  std::vector<FileManagerDone> waiting;
};

TEST(RequestFileManager, ASecondRequestWhileTheFirstWaitsDoesNothing) {
  TempDir dir;
  const std::string path = dir.writeFile("a b.txt", "x");
  const std::string other = dir.writeFile("other.txt", "x");
  DeferringCaller caller;
  int fallbacks = 0;
  RequestFileManager(kShowItemProperties, path, caller, [&] { ++fallbacks; });
  EXPECT_TRUE(FileManagerRequestPending(kShowItemProperties, path));
  // Neither this repeat nor the next, which writes the same path with an extra /./, reaches the
  // caller or runs its own fallback.
  RequestFileManager(kShowItemProperties, path, caller, [&] { ++fallbacks; });
  RequestFileManager(kShowItemProperties, dir.path() + "/./a b.txt", caller, [&] { ++fallbacks; });
  EXPECT_EQ(caller.waiting.size(), 1u) << "the same file, however it is written";
  RequestFileManager(kShowItemProperties, other, caller, [&] { ++fallbacks; });
  EXPECT_EQ(caller.waiting.size(), 2u) << "another file is asked for";

  // The callback is run but stays in the vector, so the indexes hold: 0 is the first request, 1
  // the other file and 2 the repeat made below.
  caller.waiting[0](false);
  EXPECT_FALSE(FileManagerRequestPending(kShowItemProperties, path));
  EXPECT_EQ(fallbacks, 1) << "the one request that failed falls back once";
  RequestFileManager(kShowItemProperties, path, caller, [&] { ++fallbacks; });
  EXPECT_EQ(caller.waiting.size(), 3u) << "once answered, the file can be asked for again";
  // Answers what is left, so that no request is still pending after the test and no callback is
  // left that refers to its local counter.
  caller.waiting[1](true);
  caller.waiting[2](true);
  EXPECT_EQ(fallbacks, 1);
}

// Showing a file in its folder while its properties are asked for is another request.
TEST(RequestFileManager, EachMethodWaitsForItsOwnAnswer) {
  TempDir dir;
  const std::string path = dir.writeFile("a.txt", "x");
  DeferringCaller caller;
  RequestFileManager(kShowItemProperties, path, caller, [] {});
  EXPECT_TRUE(FileManagerRequestPending(kShowItemProperties, path));
  // Same path, other method: the pending mark of the first must not hold back the second.
  EXPECT_FALSE(FileManagerRequestPending(kShowItems, path));
  RequestFileManager(kShowItems, path, caller, [] {});
  EXPECT_EQ(caller.waiting.size(), 2u);
  for (FileManagerDone& done : caller.waiting)
    done(true);
  EXPECT_FALSE(FileManagerRequestPending(kShowItemProperties, path));
  EXPECT_FALSE(FileManagerRequestPending(kShowItems, path));
}

TEST(RequestFileManager, DanglingLinkIsStillAskedFor) {
  TempDir dir;
  const std::string link = dir / "dangling";
  // The link itself exists although its target does not. An existence check that followed links
  // would take it for a missing file and leave calls at 0.
  std::filesystem::create_symlink("nowhere", link);
  RecordingCaller caller(true);
  RequestFileManager(kShowItemProperties, link, caller, [] {});
  EXPECT_EQ(caller.calls, 1);
}

TEST(DBusFileManagerCaller, WithoutASessionBusItReportsNotHandled) {
  // Made without a connection of its own, it turns to the session bus, whose address was pointed
  // at nothing above.
  DBusFileManagerCaller caller;
  std::optional<bool> result;
  QEventLoop loop;
  // Only a guard against a hang; the answer is expected long before.
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  caller.Call(kShowItems, {"file:///tmp/x"}, "", [&](bool handled) {
    result = handled;
    loop.quit();
  });
  // The answer may come inside Call. Quitting a loop that is not yet running has no effect, so
  // starting it then would wait out the whole 60 seconds.
  if (!result) loop.exec();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
}

}  // namespace
}  // namespace ombrell
