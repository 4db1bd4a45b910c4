#pragma once
// Texts for the screen from raw bytes: UTF-8 as it is; a name that is not valid UTF-8 is read
// as code page 932 when that works, else shown with replacement marks. Actions keep the bytes.
#include <QString>
#include <string_view>

namespace ombrell {

// Decodes the whole of bytes at once: an unfinished sequence at the end counts as an error of
// that reading, never as text held back for a later call.
QString DisplayText(std::string_view bytes);

}  // namespace ombrell
