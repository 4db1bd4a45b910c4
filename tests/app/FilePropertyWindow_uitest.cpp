#include "app/FilePropertyWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/DisplayText.h"
#include "platform/core/FileManagerService.h"
#include "tests/support/FileEntries.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Answers at once, or keeps the answer until told.
class FakeCaller : public FileManagerCaller {
 public:
  enum class Mode { Handles, Fails, Defers };
  explicit FakeCaller(Mode mode) : mode_(mode) {}
  void Call(const char* method, const std::vector<std::string>& uris, const std::string&,
            FileManagerDone done) override {
    EXPECT_STREQ(method, kShowItemProperties);
    received.insert(received.end(), uris.begin(), uris.end());
    if (mode_ == Mode::Defers)
      pending = std::move(done);
    else
      done(mode_ == Mode::Handles);
  }
  std::vector<std::string> received;
  FileManagerDone pending;

 private:
  Mode mode_;
};

class FilePropertyWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new owner for each test, so windows left open by one test are not counted in the next.
    owner = std::make_unique<QWidget>();
    owner->show();
  }

  // Our windows under the owner (the file manager's would be elsewhere).
  std::vector<FilePropertyWindow*> windows() const {
    std::vector<FilePropertyWindow*> found;
    for (auto* w : owner->findChildren<FilePropertyWindow*>())
      found.push_back(w);
    return found;
  }

  // The caller may be a local here because Fails answers before ShowFileProperties returns. The
  // owner must have no property window yet, as exactly one is expected afterwards; the window
  // returned belongs to the owner.
  FilePropertyWindow* showWithFailingFileManager(const std::string& path) {
    FakeCaller caller(FakeCaller::Mode::Fails);
    ShowFileProperties(path, owner.get(), caller);
    const auto shown = windows();
    EXPECT_EQ(shown.size(), 1u);
    return shown.empty() ? nullptr : shown.front();
  }

  // Tries a label first and then an edit field, since the path is in a QLineEdit and the other
  // facts are in labels. An unknown name fails the test but returns an empty string, so the
  // remaining checks still run.
  static QString text(QWidget* window, const char* name) {
    if (auto* label = window->findChild<QLabel*>(QString::fromLatin1(name))) return label->text();
    if (auto* edit = window->findChild<QLineEdit*>(QString::fromLatin1(name))) return edit->text();
    ADD_FAILURE() << "no control " << name;
    return {};
  }

  TempDir dir;
  std::unique_ptr<QWidget> owner;
};

// Repeated clicks on one file bring its window back instead of stacking copies of it.
TEST_F(FilePropertyWindowTest, OneWindowPerFileAndASecondRequestRaisesIt) {
  const std::string path = dir.writeFile("one.txt", "1");
  FilePropertyWindow* first = showWithFailingFileManager(path);
  ASSERT_NE(first, nullptr);
  first->lower();
  FakeCaller caller(FakeCaller::Mode::Fails);
  ShowFileProperties(path, owner.get(), caller);
  ShowFileProperties(dir.path() + "/./one.txt", owner.get(), caller);
  EXPECT_EQ(windows(), std::vector<FilePropertyWindow*>{first}) << "the same file, however it is written";
  ShowFileProperties(dir.writeFile("two.txt", "2"), owner.get(), caller);
  EXPECT_EQ(windows().size(), 2u) << "another file has a window of its own";
  first->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ShowFileProperties(path, owner.get(), caller);
  EXPECT_EQ(windows().size(), 2u) << "once closed, the file's window opens again";
}

TEST_F(FilePropertyWindowTest, UnansweredRequestShowsOurWindowWithTheFacts) {
  const std::string path = dir.writeFile("報告 #1.txt", std::string(1234567, 'x'));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  test::setFileTimes(path, 1600000000);  // 2020-09-13 12:26:40 UTC
  FakeCaller caller(FakeCaller::Mode::Fails);

  ShowFileProperties(path, owner.get(), caller);

  EXPECT_EQ(caller.received, std::vector<std::string>{FileManagerUri(path)});
  const auto shown = windows();
  ASSERT_EQ(shown.size(), 1u);
  FilePropertyWindow* window = shown.front();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isModal());
  EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("報告 #1.txt")));
  EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("プロパティ")));
  EXPECT_EQ(text(window, "edtPath"), QString::fromStdString(path));
  EXPECT_EQ(text(window, "lblKind"), QStringLiteral("ファイル"));
  EXPECT_EQ(text(window, "lblSize"), QStringLiteral("1,234,567 バイト（1234567）"));
  EXPECT_EQ(text(window, "lblModified"), QStringLiteral("2020/09/13 21:26:40"));
  EXPECT_EQ(text(window, "lblAccessed"), QStringLiteral("2020/09/13 21:26:40"));
  EXPECT_FALSE(text(window, "lblCreated").isEmpty());
  EXPECT_EQ(text(window, "lblPermissions"), QStringLiteral("rw-r----- (0640)"));
  const QFileInfo info(QString::fromStdString(path));
  EXPECT_EQ(text(window, "lblOwner"), info.owner() + QStringLiteral(" (%1)").arg(info.ownerId()));
  EXPECT_EQ(text(window, "lblGroup"), info.group() + QStringLiteral(" (%1)").arg(info.groupId()));
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("lblLinkTarget")), nullptr);
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("lblError")), nullptr);
}

TEST_F(FilePropertyWindowTest, AnsweredRequestShowsNoWindowOfOurs) {
  FakeCaller caller(FakeCaller::Mode::Handles);
  ShowFileProperties(dir.writeFile("a.txt", "x"), owner.get(), caller);
  EXPECT_EQ(caller.received.size(), 1u);
  EXPECT_TRUE(windows().empty());
}

TEST_F(FilePropertyWindowTest, SmallSizeHasNoSecondNumber) {
  FilePropertyWindow* window = showWithFailingFileManager(dir.writeFile("small.txt", "12345"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(text(window, "lblSize"), QStringLiteral("5 バイト"));
}

TEST_F(FilePropertyWindowTest, VanishedFileShowsItsPathAndThatItCannotBeRead) {
  const std::string path = dir.writeFile("消えた.txt", "x");
  fs::remove(path);
  // Handles would suppress our window if the file manager were asked, so the window below also
  // proves that the request was skipped.
  FakeCaller caller(FakeCaller::Mode::Handles);

  ShowFileProperties(path, owner.get(), caller);

  EXPECT_TRUE(caller.received.empty());  // no file manager is asked about nothing
  const auto shown = windows();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(text(shown.front(), "edtPath"), QString::fromStdString(path));
  EXPECT_TRUE(text(shown.front(), "lblError").contains(QStringLiteral("読み取れません")));
  EXPECT_EQ(shown.front()->findChild<QLabel*>(QStringLiteral("lblKind")), nullptr);
}

TEST_F(FilePropertyWindowTest, KindsOfEntries) {
  const std::string target = dir.writeFile("target.txt", std::string(3000, 'x'));
  // The entries are created while the table is initialised; the lambdas make the link and the pipe
  // and then return their paths.
  const struct {
    std::string path;
    QString kind;
  } cases[] = {
      {dir.makeDir("folder"), QStringLiteral("フォルダー")},
      {[&] {
         fs::create_symlink(target, dir / "link");
         return dir / "link";
       }(),
       QStringLiteral("シンボリックリンク")},
      {[&] {
         test::makeFifo(dir / "pipe");
         return dir / "pipe";
       }(),
       QStringLiteral("名前付きパイプ (FIFO)")},
  };
  for (const auto& c : cases) {
    FilePropertyWindow* window = showWithFailingFileManager(c.path);
    ASSERT_NE(window, nullptr) << c.path;
    EXPECT_EQ(text(window, "lblKind"), c.kind) << c.path;
    // showWithFailingFileManager expects exactly one window under the owner, so each one has to go
    // before the next case.
    delete window;
  }
}

TEST_F(FilePropertyWindowTest, LinkShowsItsTargetAndItsOwnSize) {
  const std::string target = dir.writeFile("target.txt", std::string(3000, 'x'));
  fs::create_symlink(target, dir / "link");
  FilePropertyWindow* window = showWithFailingFileManager(dir / "link");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(text(window, "lblLinkTarget"), QString::fromStdString(target));
  // A symbolic link's own size is the byte length of the path it holds, not the 3000 bytes of its
  // target. The temporary path is short enough to be shown without grouping.
  EXPECT_EQ(text(window, "lblSize"), QStringLiteral("%1 バイト").arg(target.size()));
}

TEST_F(FilePropertyWindowTest, NameThatIsNotUtf8IsShownForTheEyeAndSentAsItsBytes) {
  // The bytes FF and FE never occur in valid UTF-8. The URI must carry them unchanged as %FF%FE,
  // while the window shows replacement characters in their place.
  const std::string path = dir.writeFile("bad\xff\xfe.txt", "x");
  FakeCaller caller(FakeCaller::Mode::Fails);
  ShowFileProperties(path, owner.get(), caller);
  ASSERT_EQ(caller.received.size(), 1u);
  EXPECT_NE(caller.received[0].find("bad%FF%FE.txt"), std::string::npos) << caller.received[0];
  const auto shown = windows();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(text(shown.front(), "edtPath"), DisplayText(path));
  EXPECT_TRUE(text(shown.front(), "edtPath").contains(QChar::ReplacementCharacter));
}

TEST_F(FilePropertyWindowTest, EverythingIsReadOnlyAndNamesAreNotMarkup) {
  FilePropertyWindow* window = showWithFailingFileManager(dir.writeFile("<b>bold<i>", "x"));
  ASSERT_NE(window, nullptr);
  auto* path = window->findChild<QLineEdit*>(QStringLiteral("edtPath"));
  ASSERT_NE(path, nullptr);
  EXPECT_TRUE(path->isReadOnly());
  const auto labels = window->findChildren<QLabel*>();
  ASSERT_FALSE(labels.isEmpty());
  for (QLabel* label : labels) {
    // With Qt's default, AutoText, a label would render a name such as <b>bold<i> as formatting
    // instead of showing its characters. The check covers the captions too, not only the labels
    // whose names start with lbl.
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    if (label->objectName().startsWith(QStringLiteral("lbl"))) {
      EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
      EXPECT_FALSE(label->textInteractionFlags() & Qt::TextEditable);
    }
  }
  EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("<b>bold<i>")));
}

// A default FileProperties has no creation time and no owner or group names; the window must say
// so or fall back to the bare number, without the parentheses used when a name is known.
TEST_F(FilePropertyWindowTest, MissingFactsAreSaidPlainly) {
  FileProperties facts;
  facts.path = "/srv/x";
  facts.kind = FileKind::Regular;
  facts.ownerId = 4242;  // no name on this system
  facts.groupId = 4343;
  FilePropertyWindow window(facts);
  EXPECT_EQ(text(&window, "lblCreated"), QStringLiteral("記録されていません"));
  EXPECT_EQ(text(&window, "lblOwner"), QStringLiteral("4242"));
  EXPECT_EQ(text(&window, "lblGroup"), QStringLiteral("4343"));
}

// Each line must contain both the common statement that the file cannot be read and its own
// reason; the error number is required in the text only for Other.
TEST_F(FilePropertyWindowTest, EachReadFailureHasItsLine) {
  const struct {
    FileReadFailure failure;
    int errorNumber;
    QString reason;
  } cases[] = {
      {FileReadFailure::NotFound, 2, QStringLiteral("ファイルが見つかりません")},
      {FileReadFailure::AccessDenied, 13, QStringLiteral("アクセスが拒否されました")},
      {FileReadFailure::Other, 5, QStringLiteral("エラー番号 5")},
  };
  for (const auto& c : cases) {
    FileProperties facts;
    facts.path = "/srv/x";
    facts.failure = c.failure;
    facts.errorNumber = c.errorNumber;
    FilePropertyWindow window(facts);
    const QString line = text(&window, "lblError");
    EXPECT_TRUE(line.contains(QStringLiteral("読み取れません"))) << line.toStdString();
    EXPECT_TRUE(line.contains(c.reason)) << line.toStdString();
  }
}

TEST_F(FilePropertyWindowTest, CloseButtonClosesAndFreesTheWindow) {
  // QPointer turns null when the window is destroyed, which is how the end of this test sees that
  // it was freed and not merely hidden.
  const QPointer<FilePropertyWindow> window = showWithFailingFileManager(dir.writeFile("a.txt"));
  ASSERT_FALSE(window.isNull());
  auto* close = window->findChild<QPushButton*>(QStringLiteral("btnClose"));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->text(), QStringLiteral("閉じる"));
  close->click();
  // No event loop runs here, so a deleteLater has to be carried out by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

TEST_F(FilePropertyWindowTest, OwnerClosedBeforeTheAnswerGetsNoWindow) {
  FakeCaller caller(FakeCaller::Mode::Defers);
  ShowFileProperties(dir.writeFile("a.txt"), owner.get(), caller);
  ASSERT_TRUE(caller.pending);
  // Destroys the owner while the request is still open; the answer that follows must neither touch
  // the dead widget nor open a window.
  owner.reset();
  caller.pending(false);
  // windows() cannot be used without an owner, and a window opened now would have no parent, so
  // the search goes through the top-level widgets.
  for (QWidget* top : QApplication::topLevelWidgets())
    EXPECT_EQ(qobject_cast<FilePropertyWindow*>(top), nullptr);
  owner = std::make_unique<QWidget>();
}

TEST_F(FilePropertyWindowTest, LateFailureStillShowsOurWindow) {
  FakeCaller caller(FakeCaller::Mode::Defers);
  ShowFileProperties(dir.writeFile("a.txt"), owner.get(), caller);
  // While the answer is pending nothing is shown, so a slow file manager does not lead to two
  // windows.
  EXPECT_TRUE(windows().empty());
  caller.pending(false);
  EXPECT_EQ(windows().size(), 1u);
}

}  // namespace
}  // namespace ombrell
