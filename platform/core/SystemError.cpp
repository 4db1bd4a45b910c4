/*
 * Sorts errno values by comparing them with fixed sets, and takes their text from the standard
 * library's generic category.
 */
#include "platform/core/SystemError.h"

#include <cerrno>
#include <system_error>

namespace ombrell {

std::string SystemErrorText(int error) {
  return std::generic_category().message(error);
}

bool IsVanishedEntryError(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

bool IsOutOfDescriptorsError(int error) {
  return error == EMFILE || error == ENFILE;
}

}  // namespace ombrell
