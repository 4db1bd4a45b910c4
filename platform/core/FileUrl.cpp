/*
 * Percent-encodes raw path bytes into a file URL, leaving slashes as separators.
 */
#include "platform/core/FileUrl.h"

#include <QByteArray>

namespace ombrell {

std::string FileUrlOfPath(const std::string& path) {
  return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/").toStdString();
}

}  // namespace ombrell
