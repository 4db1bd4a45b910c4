// The paths of a drop from its text/uri-list: the raw bytes of local paths, as the file URLs of
// the copy command encode them, come back unchanged.
// Input: taken as a uri-list, and as paths separated by NUL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>
#include <QMimeData>

#include "platform/core/DropFiles.h"
#include "platform/core/FileUrl.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

std::vector<std::string> droppedPaths(const QByteArray& uriList) {
  QMimeData data;
  data.setData(QStringLiteral("text/uri-list"), uriList);
  return ombrell::DroppedLocalPaths(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (const std::string& path : droppedPaths(input))
    FUZZ_CHECK(path.starts_with('/') && path.find('\0') == std::string::npos);  // local and whole

  std::vector<std::string> paths;
  QByteArray uriList;
  for (const QByteArray& part : input.split('\0')) {
    if (part.isEmpty()) continue;
    const std::string path = (part.startsWith('/') ? "" : "/") + part.toStdString();
    paths.push_back(path);
    uriList += QByteArray::fromStdString(ombrell::FileUrlOfPath(path)) + "\r\n";
  }
  FUZZ_CHECK(droppedPaths(uriList) == paths);
  return 0;
}
