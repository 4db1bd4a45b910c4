#pragma once
// Reading a file's bytes from the start: only regular files are opened, and opening never blocks
// (a FIFO or device is refused, or at least not waited on).
#include <cstddef>
#include <cstdint>
#include <string>

namespace ombrell {

// What tells one open file from another: its device and inode.
struct OpenFileKey {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const OpenFileKey&, const OpenFileKey&) = default;
};

// Reads up to size bytes of the open file fd at offset, its reading position left as it is (so
// that several threads may read one open file at once); fewer only at the end of the file or on a
// read failure. error: the system's error number when the read failed, else 0. With knownSize
// (the file's size as a look-up has just shown it), a read that ends there is taken as the end of
// the file without one more call.
std::size_t ReadAt(int fd, uint64_t offset, void* buffer, std::size_t size, int& error,
                   int64_t knownSize = -1);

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
  // Tells the system not to read ahead of the reads: the caller asks for what it will read.
  void AdviseRandom();
  // Tells the system these bytes will not be read again: their pages may go from the cache.
  void AdviseDontNeed(uint64_t offset, uint64_t length);
  // Asks the system to start reading these bytes now, without waiting for them.
  void AdviseWillNeed(uint64_t offset, uint64_t length);
  // The open file's device and inode; false when the system cannot say.
  bool Identify(OpenFileKey& key) const;
  // Reads from offset on (the bytes before it were read through another descriptor).
  void SkipTo(uint64_t offset) { position_ = offset; }
  // Reads up to size bytes; fewer only at the end of the file or on a read failure.
  std::size_t Read(void* buffer, std::size_t size);
  // Reads up to size bytes at offset, leaving the reading position and Error() as they are, so
  // that several threads may read the open file at once; error: the system's error number when
  // the read failed, else 0.
  std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t size, int& error) const;
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The system's error number of the last open or read that failed (0: none failed since the
  // last open began, or Open refused a special file, for which the system has no reason).
  int Error() const { return error_; }

 private:
  bool Start(const std::string& path);

  int fd_ = -1;
  uint64_t position_ = 0;
  int64_t knownSize_ = -1;
  int error_ = 0;
};

}  // namespace ombrell
