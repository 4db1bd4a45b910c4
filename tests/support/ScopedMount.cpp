#include "tests/support/ScopedMount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace ombrell::test {

ScopedMount::ScopedMount(const char* source, const std::string& at, const char* type, unsigned long flags,
                         const char* data)
    : at_(at), what_((flags & MS_BIND) ? "a folder elsewhere (bind mount)" : std::string("a ") + type) {
  error_ = ::mount(source, at.c_str(), type, flags, data) == 0 ? 0 : errno;
}

ScopedMount::~ScopedMount() {
  if (mounted()) ::umount2(at_.c_str(), MNT_DETACH);
}

std::string ScopedMount::refusal() const {
  return "cannot mount " + what_ + " here (" + std::strerror(error_) +
         "); this test needs root with the right to mount (CAP_SYS_ADMIN)";
}

}  // namespace ombrell::test
