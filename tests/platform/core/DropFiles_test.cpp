/*
 * Checks which local paths DroppedLocalPaths takes from dropped data, whether it comes as a raw
 * text/uri-list or as URLs set on the QMimeData.
 */
#include "platform/core/DropFiles.h"

#include <gtest/gtest.h>
#include <QUrl>

namespace ombrell {
namespace {

std::vector<std::string> pathsOfUriList(const QByteArray& list) {
  QMimeData data;
  data.setData(QStringLiteral("text/uri-list"), list);
  return DroppedLocalPaths(data);
}

TEST(DropFiles, FileUrisGiveTheirPathsAsRawBytes) {
  // The escapes %83%41 become the bytes 0x83 0x41, which are not valid UTF-8, so a path has to
  // stay raw bytes all the way.
  EXPECT_EQ(pathsOfUriList("file:///a/b.txt\r\nfile://localhost/c%20d\r\n# a comment\r\nfile:///%83%41\r\n"
                           "file:/short/form\n"),
            (std::vector<std::string>{"/a/b.txt", "/c d", "/\x83\x41", "/short/form"}));
  EXPECT_EQ(pathsOfUriList("http://example.org/x\r\nfile://otherhost/y\r\n"), std::vector<std::string>{});
}

TEST(DropFiles, EmptyRelativeOrNulPathsAreRefused) {
  const QByteArray refused[] = {
      "file:",       "file://",           "file:relative/name", "file:///a%00b", "file://localhost",
      "file:%2Fabs", "file://otherhost/y"};
  for (const QByteArray& uri : refused) {
    EXPECT_EQ(pathsOfUriList(uri + "\r\n"), std::vector<std::string>{}) << uri.toStdString();
    QMimeData data;
    // One refused entry must not take its neighbours with it, so the good entry after it still
    // comes through.
    data.setData(QStringLiteral("text/uri-list"), uri + "\r\nfile:///kept\r\n");
    EXPECT_EQ(DroppedLocalPaths(data), std::vector<std::string>{"/kept"}) << uri.toStdString();
  }
  // The same through the URLs a file manager may give without a raw list.
  QMimeData urls;
  urls.setUrls({QUrl(QStringLiteral("file:relative")), QUrl(QStringLiteral("file:")),
                QUrl::fromLocalFile(QStringLiteral("/ok"))});
  EXPECT_EQ(DroppedLocalPaths(urls), std::vector<std::string>{"/ok"});
  QMimeData none;
  none.setUrls({QUrl(QStringLiteral("file:relative"))});
  EXPECT_FALSE(HasDroppedLocalPaths(none));
}

}  // namespace
}  // namespace ombrell
