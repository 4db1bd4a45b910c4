#pragma once
// Flushing a written file to the disk before it takes the place of another.
namespace ombrell {

// fsync(2) of the open file: 0, or the errno of the failure. A file system that keeps nothing to
// flush (the call is refused as unsupported) counts as flushed.
int SyncFile(int fd);

// For tests: while one lives, every SyncFile fails with the given error, as on a disk that
// refuses the data at the end.
class FailFileSyncs {
 public:
  explicit FailFileSyncs(int error);
  ~FailFileSyncs();
  FailFileSyncs(const FailFileSyncs&) = delete;
  FailFileSyncs& operator=(const FailFileSyncs&) = delete;

 private:
  int previous_;
};

}  // namespace ombrell
