#pragma once
// The program's own version information, generated at build time from the project's version and
// linked into the window program (the ombrell_resources library); empty if it carries none.
#include "platform/core/VersionInfo.h"

namespace ombrell {

VersionBlob EmbeddedVersionInfo();

}  // namespace ombrell
