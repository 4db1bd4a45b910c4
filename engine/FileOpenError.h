#pragma once
// The error that ends a content-mode run when a file cannot be opened for reading.
#include <stdexcept>
#include <string>

namespace ombrell {

class EFOpenError : public std::runtime_error {
 public:
  explicit EFOpenError(const std::string& path) : std::runtime_error("ファイル " + path + " は開けません") {}
};

}  // namespace ombrell
