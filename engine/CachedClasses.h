#pragma once
// The whole-file comparison with what earlier runs proved. Files of one earlier run and one class
// are equal, files of one earlier run, one size and two classes differ; files of two runs were
// never compared with each other. So in each group of files of one size, nothing is read where
// every file has a verdict of the same run; otherwise every file without one is read, with one file
// of each class of the group, and the others of that class follow the one read for them.
#include <cstdint>
#include <vector>

#include "engine/FileTables.h"

namespace ombrell {

// What an earlier run proved of a file in the state it is in now.
struct TCachedClass {
  int64_t Run = 0;  // 0: nothing (a new or changed file, or one the cache cannot vouch for)
  uint64_t Member = 0;
  friend bool operator==(const TCachedClass&, const TCachedClass&) = default;
};

class TCachedClasses {
 public:
  explicit TCachedClasses(const std::vector<FileData>& files);

  // Whether another file has file k's size: only then does its class count.
  bool SharesItsSize(std::size_t k) const { return shares_[k] != 0; }
  // What earlier runs proved, one per file (Run 0 for a file that shares its size with none).
  void Plan(const std::vector<TCachedClass>& known);

  // Per file, 1 when it is to be read and compared now.
  const std::vector<uint8_t>& ToRead() const { return read_; }
  // Whether every file of k's size is read now, none standing in for others: their classes are
  // final once they are compared.
  bool ReadWhole(std::size_t k) const { return whole_[k] != 0; }
  bool AnyToRead() const;

  // The classes and proof (TWholeFilePool's) of a comparison of the files ToRead asked for, and per
  // file read, whether it was still as the walk found it right after its read (unchanged). A file
  // read for others stands for them only when it was: its bytes are then those the earlier run
  // compared. False when a file read for the others of its class could not be compared to the end
  // or had changed: then ToRead asks for every file of its size group but those that could not be
  // read, which are to be compared again and given here once more.
  bool Take(const std::vector<uint32_t>& classes, const std::vector<uint8_t>& proven,
            const std::vector<uint8_t>& unchanged);

  // Once Take returned true, per file: the lowest table index of the files found equal to it (or
  // the one read for its class), kNoGroup where none is.
  const std::vector<uint32_t>& Classes() const { return classes_; }
  // Per file, 1 where its class is an earlier run's word: it was not read now.
  const std::vector<uint8_t>& FromCache() const { return fromCache_; }
  // Per file, 1 where this run's reading decided its class (it was read, or the file read for its
  // class was) and the file read was unchanged by then, so that this run's verdict on it can be
  // recorded; its group was read now.
  const std::vector<uint8_t>& Renewed() const { return renewed_; }

 private:
  struct Group {
    std::vector<uint32_t> members;  // ascending
    bool read = false;              // something in it is read in this pass
    bool again = false;             // compared once more, every member read
  };

  void Settle(Group& group, const std::vector<uint32_t>& classes, const std::vector<uint8_t>& proven,
              const std::vector<uint8_t>& unchanged);

  std::vector<Group> groups_;
  std::vector<uint8_t> shares_;
  std::vector<uint8_t> whole_;
  std::vector<uint32_t> standIn_;  // per file: the file read for its class (itself when read)
  std::vector<uint8_t> read_;
  std::vector<uint32_t> classes_;
  std::vector<uint8_t> fromCache_;
  std::vector<uint8_t> renewed_;
};

}  // namespace ombrell
