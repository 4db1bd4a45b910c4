#pragma once
// Writing a file whole or not at all. The bytes go to a temporary name beside the file; only once
// every write, the flush to the disk and the close have succeeded does the temporary take the
// file's name. A failure at any step leaves the old file as it was and removes the temporary.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/DirectoryReader.h"

namespace ombrell {

class WholeFileWriter {
 public:
  // path: the file to write (raw bytes): nothing there yet or a regular file; a symbolic link
  // there is written through (the link stays, the regular file it leads to gets the bytes). Any
  // other kind of file there (a folder: EISDIR; a pipe, a device, a socket: ENOTSUP; a link that
  // leads nowhere: ENOENT) is refused and left as it is. An existing file's permissions are kept;
  // a new one gets newFileMode less the process's mask (0666: the usual ones).
  explicit WholeFileWriter(std::string path, unsigned newFileMode = 0666);
  // A file not committed is not written: its temporary goes.
  ~WholeFileWriter();
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;

  // Makes the temporary file; 0 or the errno of the failure.
  int Open();
  // Adds bytes; false once anything has failed (Error() tells what).
  bool Write(std::string_view bytes);
  // Writes out what is held, flushes it to the disk, closes and renames the temporary into place:
  // 0, or the errno of the first failure (the old file then untouched).
  int Commit();
  // The first failure, 0 while there is none.
  int Error() const { return error_; }

 private:
  bool Flush();
  void Discard();
  void Fail(int error);

  std::string path_;
  unsigned newFileMode_;
  std::string target_;  // the name in folder_ that the temporary takes
  std::string temporary_;
  DirectoryDescriptor folder_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t held_ = 0;
  int error_ = 0;
};

// Writes bytes as the whole content of the file at path, as WholeFileWriter does; 0 or the errno.
int WriteWholeFile(const std::string& path, std::string_view bytes, unsigned newFileMode = 0666);

// "保存できませんでした: " and the system's reason for the error.
std::string SaveFailedText(int error);

}  // namespace ombrell
