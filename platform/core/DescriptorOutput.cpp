/*
 * Collects stream output in a 64 KiB buffer and passes it to a descriptor, keeping the errno of
 * the first failed write. Text gathers until overflow, sync or the destructor drains it; a block
 * that does not fit is written straight after what is held. Once a write has failed, nothing more
 * is written.
 */
#include "platform/core/DescriptorOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ombrell {

DescriptorOutput::DescriptorOutput(int fd) : fd_(fd) {
  setp(buffer_, buffer_ + sizeof buffer_);
}

DescriptorOutput::~DescriptorOutput() {
  Drain();
}

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // no progress: never loop on it
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

bool DescriptorOutput::WriteOut(const char* data, std::size_t size) {
  if (error_ == 0) error_ = WriteAll(fd_, data, size);
  return error_ == 0;
}

bool DescriptorOutput::Drain() {
  // Counted before setp, which moves pptr back to the start and would make it 0. The bytes stay in
  // buffer_ for the write; if that fails they are dropped.
  const std::size_t held = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_, buffer_ + sizeof buffer_);
  return WriteOut(buffer_, held);
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  // A call with eof only asks for a drain; not_eof gives a value that does not read as failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize DescriptorOutput::xsputn(const char* data, std::streamsize size) {
  const auto room = static_cast<std::streamsize>(epptr() - pptr());
  if (size <= room) {
    std::memcpy(pptr(), data, static_cast<std::size_t>(size));
    pbump(static_cast<int>(size));
    return size;
  }
  // Larger than what is left: what is held goes first, then the rest at once.
  if (!Drain() || !WriteOut(data, static_cast<std::size_t>(size))) return 0;
  return size;
}

int DescriptorOutput::sync() {
  return Drain() ? 0 : -1;
}

int WriteErrorOf(const std::ostream& out) {
  const auto* descriptor = dynamic_cast<const DescriptorOutput*>(out.rdbuf());
  return descriptor ? descriptor->Error() : 0;
}

}  // namespace ombrell
