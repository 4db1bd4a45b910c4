#pragma once
// Reading the start of a file: only regular files are opened, and opening never blocks (a FIFO or
// device is refused, not waited on).
#include <cstddef>
#include <string>

namespace ombrell {

class ContentReader {
 public:
  ContentReader() = default;
  ~ContentReader();
  ContentReader(const ContentReader&) = delete;
  ContentReader& operator=(const ContentReader&) = delete;

  // False when path is not a regular file that can be opened for reading.
  bool Open(const std::string& path);
  // Reads up to size bytes; fewer only at the end of the file or on a read failure (0 then).
  std::size_t Read(void* buffer, std::size_t size);
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace ombrell
