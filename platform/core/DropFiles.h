#pragma once
// Files and folders dropped from a file manager: their paths as raw bytes, and what they are.
#include <QMimeData>
#include <string>
#include <vector>

namespace ombrell {

// The local paths of a drop, in drop order. Read from the raw "text/uri-list" when there is one,
// so that names that are not UTF-8 keep their bytes; other URLs are passed over.
std::vector<std::string> DroppedLocalPaths(const QMimeData& data);

// Whether a drop carries at least one local file.
bool HasDroppedLocalPaths(const QMimeData& data);

enum class DroppedKind { Unreadable, Directory, RegularFile, Other };

// What a dropped name is, without following a symbolic link (a link is Other).
DroppedKind DroppedPathKind(const std::string& path);

}  // namespace ombrell
