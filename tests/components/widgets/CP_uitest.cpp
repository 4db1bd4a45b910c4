/*
 * Checks TCP, which builds a block of file names, puts a list of files on the clipboard and
 * listens for render requests on a form. The block tests compare raw bytes and need no window. The
 * clipboard tests go through the one clipboard the whole application shares, so each sets its own
 * contents before it looks. The last two groups check which parents are hooked and what becomes of
 * the clipboard, depending on whether the component or its window is destroyed first.
 */
#include "components/widgets/CP.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/widgets/FileClipboard.h"

namespace ombrell {
namespace {

// Reads four bytes, lowest first, whatever the machine's own byte order: 14 00 00 00 gives 20. The
// cast keeps a byte of 0x80 or more from being widened as a negative number. The block must reach
// at least to offset + 3.
uint32_t wordAt(const std::vector<char>& block, std::size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(block[offset + i]);
  return value;
}

// An absent format and an absent clipboard content both give an empty string, so "" does not tell
// which it was.
std::string clipboardData(const char* format) {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data ? data->data(format).toStdString() : std::string();
}

// A form that counts the render requests that reach it.
class CountingForm : public QWidget {
 public:
  int renderRequests = 0;

 protected:
  bool event(QEvent* e) override {
    // Runs only for requests that no event filter has held back, which is how the tests see that
    // the hook lets them through.
    if (e->type() == RenderFormatEventType()) ++renderRequests;
    return QWidget::event(e);
  }
};

TEST(CPBlock, HeaderNamesAndClosingNulOfThePartsExample) {
  const std::vector<char> block = TCP::MakeDropFilesBlock({"C:\\a.txt", "D:\\b c.doc"});
  // The header takes 20 bytes, the names 8 and 10 characters with a NUL each, and one more NUL
  // closes the list: 41 in all.
  ASSERT_EQ(block.size(), 20u + 9 + 11 + 1);
  EXPECT_EQ(wordAt(block, 0), 20u);
  for (std::size_t offset : {4, 8, 12, 16})
    EXPECT_EQ(wordAt(block, offset), 0u) << offset;
  // The length 21 is given because the literal holds NULs; without it the string would end after
  // the first name.
  EXPECT_EQ(std::string(block.begin() + 20, block.end()), std::string("C:\\a.txt\0D:\\b c.doc\0\0", 21));
}

TEST(CPBlock, DoubleByteNamesAreCopiedByteForByte) {
  const std::string sjis = "\x83\x74\x83\x40\x83\x43\x83\x8B";  // four Shift-JIS characters
  const std::string utf8 = "/写真/あ.jpg";
  const std::vector<char> block = TCP::MakeDropFilesBlock({sjis, utf8});
  ASSERT_EQ(block.size(), 20u + 9 + utf8.size() + 1 + 1);
  // The NULs are added as characters. Adding the literal "\0" would append nothing.
  EXPECT_EQ(std::string(block.begin() + 20, block.end()), sjis + '\0' + utf8 + '\0' + '\0');
}

TEST(CPBlock, AnEmptyListIsTheHeaderAndOneNul) {
  const std::vector<char> block = TCP::MakeDropFilesBlock({});
  EXPECT_EQ(block.size(), 21u);
  EXPECT_EQ(block[20], '\0');
}

TEST(CPBlock, ALongListGetsABlockOfItsSize) {
  // Each name is 201 bytes and a NUL, 202 together, so the block comes to 20 + 80800 + 1 = 80821
  // bytes.
  const std::vector<std::string> names(400, "/" + std::string(200, 'n'));
  const std::vector<char> block = TCP::MakeDropFilesBlock(names);
  EXPECT_EQ(block.size(), 20u + 400 * 202 + 1);
  EXPECT_EQ(block[block.size() - 2], '\0');
  EXPECT_EQ(block[block.size() - 3], 'n');
}

TEST(CPClipboard, AnEmptyListLeavesTheClipboardAlone) {
  QGuiApplication::clipboard()->setText("before");
  TCP cp;
  cp.CopyToClipboard();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
}

TEST(CPClipboard, CopyPlacesTheListAndTheNextCopyReplacesIt) {
  TCP cp;
  cp.CopyFiles = {"/tmp/a b.txt", "/tmp/日本.txt"};
  cp.CopyToClipboard();
  EXPECT_EQ(clipboardData("x-special/gnome-copied-files"),
            "copy\nfile:///tmp/a%20b.txt\nfile:///tmp/%E6%97%A5%E6%9C%AC.txt");
  EXPECT_EQ(cp.CopyFiles.size(), 2u);
  EXPECT_TRUE(cp.PasteFiles.empty());

  // A byte that is not UTF-8 survives as %FF in the URI list, so the exact name can be recovered
  // there, but not from the plain text.
  cp.CopyFiles = {"/tmp/only\xff"};
  cp.CopyToClipboard();
  EXPECT_EQ(clipboardData("text/uri-list"), "file:///tmp/only%FF\r\n");
  EXPECT_EQ(clipboardData("text/plain"), "/tmp/only\xef\xbf\xbd") << "the text is UTF-8: a mark for the byte";
}

TEST(CPHook, OnlyAFormIsHooked) {
  QObject plain;
  CountingForm form;
  QWidget child(&form);
  // The components are declared after their owners and so are destroyed before them.
  TCP none;
  TCP onPlain(&plain);
  TCP onChild(&child);
  TCP onForm(&form);
  EXPECT_EQ(none.WindowHandle(), nullptr);
  EXPECT_EQ(onPlain.WindowHandle(), nullptr);
  EXPECT_EQ(onChild.WindowHandle(), nullptr);
  EXPECT_EQ(onForm.WindowHandle(), &form);
}

TEST(CPHook, TheFourthRenderRequestIsTheFirstToRaiseTheEvent) {
  CountingForm form;
  auto* cp = new TCP(&form);
  int raised = 0;
  // Starts as the form, so the null expected at the end can only have come from the event.
  QObject* sender = &form;
  cp->OnRenderFormat = [&](QObject* s) {
    ++raised;
    sender = s;
  };
  for (int i = 1; i <= 5; ++i) {
    QEvent request(RenderFormatEventType());
    QCoreApplication::sendEvent(&form, &request);
    EXPECT_EQ(form.renderRequests, i) << "every request reaches the window";
    // Requests 1 to 3 are only counted and the count then stays at 3. The fourth raises the event
    // once, the fifth a second time.
    EXPECT_EQ(raised, i <= 3 ? 0 : i - 3) << i;
    EXPECT_EQ(cp->RenderCount(), i <= 3 ? i : 3);
  }
  EXPECT_EQ(sender, nullptr);
}

TEST(CPHook, OtherEventsPassUntouched) {
  CountingForm form;
  TCP cp(&form);
  int raised = 0;
  cp.OnRenderFormat = [&](QObject*) { ++raised; };
  QEvent other(QEvent::User);
  // Five is more than the three requests that are swallowed, so if these events were counted the
  // handler would have been raised.
  for (int i = 0; i < 5; ++i)
    QCoreApplication::sendEvent(&form, &other);
  EXPECT_EQ(cp.RenderCount(), 0);
  EXPECT_EQ(raised, 0);
}

TEST(CPLifetime, DestroyedWithItsWindowTheListStaysOnTheClipboard) {
  auto form = std::make_unique<QWidget>();
  form->show();
  auto* cp = new TCP(form.get());
  cp->CopyFiles = {"/tmp/kept"};
  cp->CopyToClipboard();
  form.reset();  // the window goes first, then its components
  EXPECT_EQ(clipboardData("text/uri-list"), "file:///tmp/kept\r\n");
}

TEST(CPLifetime, DestroyedWhileItsWindowLivesItEmptiesTheClipboard) {
  QWidget form;
  form.show();
  // Held by a unique_ptr so that it can be destroyed while the form lives, the reverse of the test
  // above.
  auto cp = std::make_unique<TCP>(&form);
  cp->CopyFiles = {"/tmp/dropped"};
  cp->CopyToClipboard();
  cp.reset();
  EXPECT_EQ(clipboardData("text/uri-list"), "");
}

}  // namespace
}  // namespace ombrell
