#pragma once
// File URLs of raw path bytes, as file managers take them on the clipboard and over D-Bus.
#include <string>

namespace ombrell {

// "file://" and the path's bytes with every byte outside A-Z a-z 0-9 - . _ ~ and "/" encoded.
std::string FileUrlOfPath(const std::string& path);

}  // namespace ombrell
