#include "platform/widgets/ClipboardKeeper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMimeData>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/ClipboardStream.h"
#include "platform/widgets/FileClipboard.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace ombrell {
namespace {

using test::ChildProcess;
using test::TempDir;

TEST(ClipboardStream, FormatsComeBackAsTheyWent) {
  // The binary entry holds a NUL and a "9" on a line of its own, which looks like a size line, so
  // data must be read by its length and not by separators. Its explicit length of 5 is needed
  // because a plain literal would end at the NUL.
  const std::vector<ClipboardFormat> formats = {
      {"text/uri-list", "file:///a\r\nfile:///b%20c\r\n"},
      {"x-special/gnome-copied-files", "copy\nfile:///a"},
      {"application/octet-stream", std::string("\0\n9\n\xff", 5)},
      {"text/plain", ""},
  };
  EXPECT_EQ(DecodeClipboardFormats(EncodeClipboardFormats(formats)), formats);
  // An empty list is a valid stream: it decodes to an empty vector, not to nullopt.
  EXPECT_EQ(DecodeClipboardFormats(EncodeClipboardFormats({})), std::vector<ClipboardFormat>{});
}

TEST(ClipboardStream, NamesThatCannotStandInTheStreamAreLeftOut) {
  // Names are written as lines of the stream, so an empty one, a space, a line break or 256
  // characters rule a format out. The remaining format still gets through.
  const std::vector<ClipboardFormat> formats = {{"", "x"},
                                                {"two words", "x"},
                                                {"line\nbreak", "x"},
                                                {std::string(256, 'a'), "x"},
                                                {"text/plain", "kept"}};
  EXPECT_EQ(DecodeClipboardFormats(EncodeClipboardFormats(formats)),
            (std::vector<ClipboardFormat>{{"text/plain", "kept"}}));
}

TEST(ClipboardStream, WhatIsNotAWholeStreamIsRefused) {
  const std::string good = EncodeClipboardFormats({{"text/plain", "hello"}});
  // The first line with its line break, so the cases below fail for what follows it and not for a
  // bad header.
  const std::string header = good.substr(0, good.find('\n') + 1);
  const std::string cases[] = {
      "",
      "ombrell-clipboard 2\ntext/plain\n5\nhello",
      good.substr(0, good.size() - 1),   // data cut short
      header + "text/plain",             // no size
      header + "text/plain\n05\nhello",  // a size with a leading zero
      header + "text/plain\n+5\nhello",
      header + "text/plain\n5x\nhello",
      header + "text/plain\n99999999999999999999999\nhello",
      header + "text plain\n5\nhello",
      header + "\n5\nhello",
  };
  for (const std::string& stream : cases)
    EXPECT_EQ(DecodeClipboardFormats(stream), std::nullopt) << stream;
  // The untouched stream decodes, which shows that the refusals above come from the alterations.
  EXPECT_TRUE(DecodeClipboardFormats(good));
}

const char* const kProbe = OMBRELL_X11_PROBE;
const char* const kKeeper = OMBRELL_CLIPBOARD_KEEPER;

// Programs on a server of the test's own: the window program's part is played by the probe,
// which copies with TCP and ends the way the window program does.
class ClipboardKeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x.running()) GTEST_SKIP() << "Xvfb is not installed";
  }

  void TearDown() override {
    // A keeper is meant to outlive the program that started it, so after a test that fails midway
    // nothing else here would end it.
    for (const pid_t pid : keepers)
      if (test::processRunning(pid)) ::kill(pid, SIGKILL);
    // The keeper is no child of the test: its sanitizer reports arrive as files.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().filename().string().starts_with("sanitizer"))
        ADD_FAILURE() << test::fileContents(entry.path().string());
  }

  std::vector<std::string> environment(const std::string& platform = "xcb") const {
    std::vector<std::string> set = {"QT_QPA_PLATFORM=" + platform, "XDG_RUNTIME_DIR=" + dir.path()};
    // Options already set are extended, not replaced: "a=1" becomes
    // "a=1:log_path=<dir>/sanitizer". The sanitizer appends the process id to that name, hence the
    // search by prefix in TearDown.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* options = std::getenv(name))
        set.push_back(std::string(name) + "=" + options + ":log_path=" + dir.path() + "/sanitizer");
    return x.environment(set);
  }

  // Runs the probe to its end and returns its output; it must end well.
  std::string probe(const std::vector<std::string>& args, const std::string& platform = "xcb") {
    std::vector<std::string> argv = {kProbe};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(argv, environment(platform));
    EXPECT_TRUE(child.started());
    // Reads to the end of the output before waiting, since a child blocked on a full pipe would
    // never exit.
    const std::string out = child.readAll();
    EXPECT_EQ(child.wait(), 0) << args[0];
    return out;
  }

  // The keeper's process id printed by a probe that copied and ended.
  pid_t keeperOf(const std::string& printed) {
    // Text that is not a number makes stol throw, which fails the test. A 0 means no keeper and is
    // not remembered, as kill with 0 would signal the test's own process group.
    const pid_t pid = static_cast<pid_t>(std::stol(printed));
    if (pid > 0) keepers.push_back(pid);
    return pid;
  }

  TempDir dir;
  test::XServer x;
  std::vector<pid_t> keepers;
};

TEST_F(ClipboardKeeperTest, TheCopiedListOutlivesTheProgramUntilAnotherProgramTakesTheClipboard) {
  // A space, a UTF-8 name and bytes that are not valid UTF-8.
  const std::vector<std::string> paths = {"/home/u/a b.txt", "/home/u/\xe5\xa0\xb1\xe5\x91\x8a.doc",
                                          "/home/u/\x95\xf1.txt"};
  // With --wait the copier stays alive after copying until it gets a line, which leaves time to
  // read the clipboard from the living program.
  std::vector<std::string> args = {kProbe, "copy-and-exit", kKeeper, "--wait"};
  args.insert(args.end(), paths.begin(), paths.end());
  ChildProcess copier(args, environment());
  ASSERT_EQ(copier.readLine(), "copied");
  const char* const formats[] = {"text/uri-list", "x-special/gnome-copied-files", "text/plain"};
  std::vector<std::string> whileRunning;
  for (const char* format : formats)
    whileRunning.push_back(probe({"read", format}));
  const std::unique_ptr<QMimeData> offered(MakeFileListMimeData(paths));
  EXPECT_EQ(whileRunning[0], offered->data("text/uri-list").toStdString());
  EXPECT_EQ(whileRunning[1], offered->data("x-special/gnome-copied-files").toStdString());

  copier.write("\n");
  const std::optional<std::string> printed = copier.readLine();
  ASSERT_TRUE(printed);
  EXPECT_EQ(copier.wait(), 0);
  const pid_t keeper = keeperOf(*printed);
  ASSERT_GT(keeper, 0);
  // Read by another program once the copying one has ended: what a paste got before, byte for byte.
  for (std::size_t i = 0; i < std::size(formats); ++i)
    EXPECT_EQ(probe({"read", formats[i]}), whileRunning[i]) << formats[i];
  EXPECT_TRUE(test::processRunning(keeper));

  // Taking the clipboard must end the keeper.
  probe({"take", "something else"});
  EXPECT_TRUE(test::awaitProcessEnd(keeper, std::chrono::seconds(10)));
  // The taker has ended as well, so an empty answer shows that the keeper did not claim the
  // clipboard back.
  EXPECT_EQ(probe({"read", "text/plain"}), "");
}

// A descriptor the window program got without close-on-exec (a pipe of the shell that started
// it) stays with it: the keeper, which may outlive it by hours, would hold the pipe open.
TEST_F(ClipboardKeeperTest, TheKeeperHoldsNoneOfTheWindowProgramsDescriptors) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);  // the probe inherits both ends, as from a shell
  struct stat status {};
  ASSERT_EQ(::fstat(pipe[0], &status), 0);
  const std::string ours = "pipe:[" + std::to_string(status.st_ino) + "]";
  const pid_t keeper = keeperOf(probe({"copy-and-exit", kKeeper, "/home/u/a.txt"}));
  ::close(pipe[0]);
  ::close(pipe[1]);
  ASSERT_GT(keeper, 0);
  std::vector<std::string> held;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(keeper) + "/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string() == ours)
      held.push_back(entry.path().filename().string());
  }
  EXPECT_TRUE(held.empty()) << "the keeper holds the pipe as descriptor " << held.front();
}

TEST_F(ClipboardKeeperTest, NoKeeperWhenAClipboardManagerRuns) {
  ChildProcess manager({kProbe, "manager"}, environment());
  // The manager must be in place before the copy, or the copier might find none and start a
  // keeper.
  ASSERT_EQ(manager.readLine(), "ready");
  EXPECT_EQ(keeperOf(probe({"copy-and-exit", kKeeper, "/home/u/a.txt"})), 0);
  // Qt hands the data to the manager itself at the end.
  EXPECT_EQ(manager.readLine(), "request SAVE_TARGETS");
  manager.closeInput();
  EXPECT_EQ(manager.wait(), 0);
}

TEST_F(ClipboardKeeperTest, NoKeeperWhenAnotherProgramTookTheClipboardBeforeTheEnd) {
  ChildProcess copier({kProbe, "copy-and-exit", kKeeper, "--wait", "/home/u/a.txt"}, environment());
  ASSERT_EQ(copier.readLine(), "copied");
  // The copier is still waiting here, so it loses the clipboard before its end and must report 0.
  probe({"take", "newer"});
  copier.write("\n");
  EXPECT_EQ(copier.readLine(), "0");
  EXPECT_EQ(copier.wait(), 0);
  EXPECT_EQ(probe({"read", "text/plain"}), "");  // the taker has ended, and nobody revived the list
}

TEST_F(ClipboardKeeperTest, NothingIsKeptAwayFromX11) {
  EXPECT_EQ(keeperOf(probe({"copy-and-exit", kKeeper, "/home/u/a.txt"}, "offscreen")), 0);
}

}  // namespace
}  // namespace ombrell
