#pragma once
// One writer at a time of one of the program's files, among all the program's processes (two
// windows, a window and ombrell-scan): a lock file beside it, NAME.write, held while one lives. A
// lock left behind by a process that has ended is taken over.
#include <QLockFile>
#include <string>

namespace ombrell {

class FileWriteLock {
 public:
  // How long another process's write is waited for, in milliseconds.
  static constexpr int kWait = 5000;

  explicit FileWriteLock(const std::string& path, int waitMs = kWait);
  FileWriteLock(const FileWriteLock&) = delete;
  FileWriteLock& operator=(const FileWriteLock&) = delete;

  // False when another process held it for all of the wait (or the lock file could not be made).
  bool Locked() const { return locked_; }

 private:
  QLockFile lock_;
  bool locked_;
};

}  // namespace ombrell
