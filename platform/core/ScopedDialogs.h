#pragma once
// Dialogs that tests answer in place of a person: a replacement is in force for as long as its
// ScopedDialogs lives, and the one installed last wins. The service that shows the dialogs asks
// Installed() and falls back to its real windows.
#include <utility>

namespace ombrell {

template <class Dialogs>
class ScopedDialogs {
 public:
  explicit ScopedDialogs(Dialogs& replacement) : previous_(std::exchange(Slot(), &replacement)) {}
  ~ScopedDialogs() { Slot() = previous_; }
  ScopedDialogs(const ScopedDialogs&) = delete;
  ScopedDialogs& operator=(const ScopedDialogs&) = delete;

  // The replacement in force; nullptr when none is.
  static Dialogs* Installed() { return Slot(); }

 private:
  static Dialogs*& Slot() {
    static Dialogs* installed = nullptr;
    return installed;
  }

  Dialogs* previous_;
};

}  // namespace ombrell
