#pragma once
// The error that ends a content-mode run when a file cannot be opened for reading.
#include <stdexcept>
#include <string>

namespace ombrell {

class EFOpenError : public std::runtime_error {
 public:
  explicit EFOpenError(const std::string& path) : std::runtime_error(Text(path)), FPath(path) {}
  // The path as given (raw bytes).
  const std::string& Path() const { return FPath; }
  // The message for a path in the form it is to be shown in.
  static std::string Text(const std::string& shownPath) { return "ファイル " + shownPath + " は開けません"; }

 private:
  std::string FPath;
};

}  // namespace ombrell
