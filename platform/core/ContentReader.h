#pragma once
// Reading a file's bytes from the start: only regular files are opened, and opening never blocks
// (a FIFO or device is refused, or at least not waited on).
#include <cstddef>
#include <cstdint>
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
  // For a file that a look-up has just shown to be regular and knownSize bytes long: its type is
  // not looked at again (a FIFO or device put in its place meanwhile is opened without blocking
  // and reads as short), and a read that comes short exactly at knownSize is taken as the end of
  // the file without one more call. False when it cannot be opened.
  bool OpenKnown(const std::string& path, int64_t knownSize);
  // Tells the system the file will be read from here to its end, so it reads ahead further.
  void AdviseSequential();
  // Reads from offset on (the bytes before it were read through another descriptor).
  void SkipTo(uint64_t offset) { position_ = offset; }
  // Reads up to size bytes; fewer only at the end of the file or on a read failure (0 then).
  std::size_t Read(void* buffer, std::size_t size);
  void Close();

 private:
  bool Start(const std::string& path);

  int fd_ = -1;
  uint64_t position_ = 0;
  int64_t knownSize_ = -1;
};

}  // namespace ombrell
