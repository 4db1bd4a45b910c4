#pragma once
// An output stream buffer over an open descriptor (standard output) that keeps the system's
// reason when a write fails, which a standard stream forgets.
#include <cstddef>
#include <ostream>
#include <streambuf>

namespace ombrell {

inline constexpr int kStandardOutput = 1;

class DescriptorOutput : public std::streambuf {
 public:
  // fd stays open: the buffer only writes to it.
  explicit DescriptorOutput(int fd);
  ~DescriptorOutput() override;
  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;

  // The errno of the first write that failed; 0 while none has.
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  bool WriteOut(const char* data, std::size_t size);
  bool Drain();

  int fd_;
  char buffer_[64 * 1024];
  int error_ = 0;
};

// The reason of a failed write to out, when out writes through a DescriptorOutput; 0 otherwise.
int WriteErrorOf(const std::ostream& out);

// Writes all size bytes to fd, a short write going on with the rest: 0 or the errno. Only the
// write call itself: safe between a fork and an exec too.
int WriteAll(int fd, const char* data, std::size_t size);

}  // namespace ombrell
