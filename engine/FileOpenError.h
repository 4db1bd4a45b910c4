#pragma once
// The error that ends a content-mode run when a file cannot be opened for reading.
#include <stdexcept>
#include <string>

#include "platform/core/SystemError.h"

namespace ombrell {

class EFOpenError : public std::runtime_error {
 public:
  // error: the system's error number (0 when it gave none).
  EFOpenError(const std::string& path, int error)
      : std::runtime_error(Text(path, error)), FPath(path), FError(error) {}
  // The path as given (raw bytes).
  const std::string& Path() const { return FPath; }
  int Error() const { return FError; }
  // The message for a path in the form it is to be shown in, the system's reason on a line of
  // its own.
  static std::string Text(const std::string& shownPath, int error) {
    std::string text = "ファイル " + shownPath + " は開けません";
    if (error != 0) text += "\n" + SystemErrorText(error);
    return text;
  }

 private:
  std::string FPath;
  int FError;
};

}  // namespace ombrell
