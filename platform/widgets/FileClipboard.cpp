#include "platform/widgets/FileClipboard.h"

#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>

#include "platform/core/DisplayText.h"
#include "platform/core/FileUrl.h"

namespace ombrell {

namespace {

// Reads little-endian on any host by starting at the highest byte: bytes 14 00 00 00 give 20. The
// caller must make sure that offset + 4 lies inside the block.
uint32_t ReadUint32(const std::vector<char>& block, std::size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(block[offset + i]);
  return value;
}

QByteArray Joined(const std::vector<std::string>& items, const char* separator, bool terminateLast) {
  QByteArray out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += QByteArray::fromStdString(items[i]);
  }
  if (terminateLast && !items.empty()) out += separator;
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> NamesOfDropFilesBlock(const std::vector<char>& block) {
  if (block.size() < kDropFilesHeaderSize) return std::nullopt;
  const uint32_t listOffset = ReadUint32(block, 0);
  const bool wide = ReadUint32(block, 16) != 0;
  // An offset below 20 would point into the header, and one equal to the block's size leaves no
  // room even for the closing NUL.
  if (wide || listOffset < kDropFilesHeaderSize || listOffset >= block.size()) return std::nullopt;
  std::vector<std::string> names;
  std::size_t pos = listOffset;
  // An empty name ends the list: "a\0b\0\0" gives a and b, and a NUL right at listOffset gives an
  // empty list rather than nullopt.
  while (pos < block.size() && block[pos] != '\0') {
    const void* nul = std::memchr(block.data() + pos, '\0', block.size() - pos);
    if (!nul) return std::nullopt;
    const std::size_t end = static_cast<const char*>(nul) - block.data();
    names.emplace_back(block.data() + pos, end - pos);
    pos = end + 1;
  }
  if (pos >= block.size()) return std::nullopt;  // the closing NUL is missing
  return names;
}

QMimeData* MakeFileListMimeData(const std::vector<std::string>& paths) {
  std::vector<std::string> urls;
  urls.reserve(paths.size());
  for (const std::string& path : paths)
    urls.push_back(FileUrlOfPath(path));
  auto* data = new QMimeData;
  data->setData("text/uri-list", Joined(urls, "\r\n", true));
  data->setData("x-special/gnome-copied-files", "copy\n" + Joined(urls, "\n", false));
  // The text is for pasting where text goes: UTF-8, a name that is not as the window shows it.
  // The lists of files above keep every name's bytes.
  QStringList lines;
  for (const std::string& path : paths)
    lines << DisplayText(path);
  data->setData("text/plain", lines.join(QLatin1Char('\n')).toUtf8());
  return data;
}

bool PlaceDropFilesOnClipboard(const std::vector<char>& block) {
  const auto names = NamesOfDropFilesBlock(block);
  if (!names) return false;
  // The clipboard owns the data from here on.
  QGuiApplication::clipboard()->setMimeData(MakeFileListMimeData(*names));
  return true;
}

void EmptyFileClipboard() {
  QGuiApplication::clipboard()->clear();
}

QEvent::Type RenderFormatEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace ombrell
