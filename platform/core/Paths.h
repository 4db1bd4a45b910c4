#pragma once
// The path delimiter of this system ("/" here, "\\" on Windows). "/" plays the part of a drive root.
#include <string_view>

namespace ombrell {

inline constexpr char kPathDelimiterChar = '/';
inline constexpr std::string_view kPathDelimiter = "/";

}  // namespace ombrell
