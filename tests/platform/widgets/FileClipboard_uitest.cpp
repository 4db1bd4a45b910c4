/*
 * Checks how file paths become clipboard contents. A block with a 20-byte header and a
 * NUL-separated name list is parsed, placed on the application's clipboard, and read back in each
 * offered format. The clipboard is shared by the whole process, so tests that depend on its
 * contents first put their own there.
 */
#include "platform/core/FileUrl.h"
#include "platform/widgets/FileClipboard.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace ombrell {
namespace {

// Byte 0 holds the list's offset and byte 16 the wide-character flag; the rest of the header stays
// zero. Only the low byte of each argument is stored, so an offset above 255 would be cut.
std::vector<char> blockOf(const std::string& list, uint32_t offset = 20, uint32_t wide = 0) {
  std::string bytes(20, '\0');
  bytes[0] = static_cast<char>(offset);
  bytes[16] = static_cast<char>(wide);
  bytes += list;
  return std::vector<char>(bytes.begin(), bytes.end());
}

// An absent format and an empty clipboard both give an empty string.
std::string clipboardData(const char* format) {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data ? data->data(format).toStdString() : std::string();
}

TEST(FileClipboard, UrlsEncodeEveryByteOutsideTheUnreservedSet) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/u/a b.txt", "file:///home/u/a%20b.txt"},
      {"/x/100%.txt", "file:///x/100%25.txt"},
      {"/x/#1", "file:///x/%231"},
      {"/写真/あ.jpg", "file:///%E5%86%99%E7%9C%9F/%E3%81%82.jpg"},
      {"/x/bad\xff", "file:///x/bad%FF"},
      {"/A-Z_a.z~0", "file:///A-Z_a.z~0"},
      {"/?&=+;,'\"", "file:///%3F%26%3D%2B%3B%2C%27%22"},
  };
  for (const auto& [path, url] : cases)
    EXPECT_EQ(FileUrlOfPath(path), url) << path;
}

TEST(FileClipboard, ReadsTheNamesOfABlock) {
  // The explicit length 9 keeps the embedded NULs: 2 + 1 + 4 + 1 for the ended names, plus 1
  // closing the list.
  const auto names = NamesOfDropFilesBlock(blockOf(std::string("/a\0/b c\0\0", 9)));
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"/a", "/b c"}));
}

TEST(FileClipboard, RefusesMalformedBlocksAndLeavesTheClipboardAlone) {
  // A known text shows that a refused block neither replaces nor clears what was there.
  QGuiApplication::clipboard()->setText("before");
  const std::vector<char> bad[] = {
      std::vector<char>(10, '\0'),               // shorter than the header
      blockOf(std::string("/a\0", 3)),           // no closing NUL
      blockOf(std::string("/a", 2)),             // an unended name
      blockOf(std::string("/a\0\0", 4), 20, 1),  // UTF-16 names
      blockOf(std::string("/a\0\0", 4), 200),    // list beyond the block
  };
  for (const auto& block : bad)
    EXPECT_FALSE(PlaceDropFilesOnClipboard(block));
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
}

TEST(FileClipboard, OffersTheFilesAsCopiesInEveryFormat) {
  const std::vector<std::string> paths = {"/tmp/a b.txt", "/tmp/100%#.txt", "/tmp/日本語.txt",
                                          "/tmp/raw\xff\x82.bin", "/tmp/\x83\x65\x83\x58\x83\x67.txt"};
  std::string list;
  for (const auto& p : paths)
    list += p + '\0';
  // Each name already ends in a NUL; the extra one closes the list.
  ASSERT_TRUE(PlaceDropFilesOnClipboard(blockOf(list + '\0')));

  // In u5 the bytes 0x65, 0x58 and 0x67 are the letters e, X and g, so they stay bare between the
  // escaped 0x83 bytes.
  const std::string u1 = "file:///tmp/a%20b.txt", u2 = "file:///tmp/100%25%23.txt",
                    u3 = "file:///tmp/%E6%97%A5%E6%9C%AC%E8%AA%9E.txt", u4 = "file:///tmp/raw%FF%82.bin",
                    u5 = "file:///tmp/%83e%83X%83g.txt";
  // The lists of files carry every name's bytes.
  EXPECT_EQ(clipboardData("text/uri-list"),
            u1 + "\r\n" + u2 + "\r\n" + u3 + "\r\n" + u4 + "\r\n" + u5 + "\r\n");
  EXPECT_EQ(clipboardData("x-special/gnome-copied-files"),
            "copy\n" + u1 + "\n" + u2 + "\n" + u3 + "\n" + u4 + "\n" + u5);
  // The text is UTF-8 (X11's UTF8_STRING is made from it): a Shift-JIS name as the window shows
  // it, bytes that are no text as marks.
  const std::string text = clipboardData("text/plain");
  EXPECT_TRUE(QByteArray::fromStdString(text).isValidUtf8());
  EXPECT_EQ(text, paths[0] + "\n" + paths[1] + "\n" + paths[2] + "\n" +
                      "/tmp/raw\xef\xbf\xbd\xef\xbf\xbd.bin" + "\n" + "/tmp/テスト.txt");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);

  // What a Qt-based file manager reads back from the list.
  const QList<QUrl> urls = QGuiApplication::clipboard()->mimeData()->urls();
  ASSERT_EQ(urls.size(), 5);
  // Only the UTF-8 names survive toLocalFile as a QString; the raw bytes of the fourth are
  // compared in encoded form.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(urls[i].toLocalFile().toStdString(), paths[std::size_t(i)]);
  EXPECT_EQ(urls[3].toEncoded().toStdString(), u4);
}

TEST(FileClipboard, EmptyDropsTheList) {
  ASSERT_TRUE(PlaceDropFilesOnClipboard(blockOf(std::string("/a\0\0", 4))));
  EmptyFileClipboard();
  EXPECT_EQ(clipboardData("text/uri-list"), "");
}

}  // namespace
}  // namespace ombrell
