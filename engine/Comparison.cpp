#include "engine/Comparison.h"

#include <xxhash.h>

#include <bit>

#include "engine/EqualGroups.h"
#include "engine/PathParts.h"
#include "text/VB.h"

namespace ombrell {
namespace {

uint64_t HashText(std::string_view text) {
  return XXH3_64bits(text.data(), text.size());
}

uint64_t HashTime(TDateTime time) {
  // -0.0 equals 0.0, so both must land in the same slot.
  return MixBits(std::bit_cast<uint64_t>(time == 0 ? 0.0 : time));
}

// Walks the files twice (grouping, then marking); positions run over 0 .. files - 2 across both.
class Comparer {
 public:
  Comparer(const std::vector<FileData>& files, const TComparisonRule& rule, std::vector<tSearchFiles>& table,
           TRunValues& values, const TCheckPoint& checkPoint)
      : files_(files),
        rule_(rule),
        table_(table),
        values_(values),
        checkPoint_(checkPoint),
        count_(static_cast<uint32_t>(files.size())) {}

  bool Run() {
    if (count_ < 2) return true;
    switch (rule_.Mode) {
      case smNameMatch:
        return GroupByText([this](uint32_t k) { return Name(k); }, true) &&
               Mark([this](uint32_t k, uint32_t first) {
                 Number(&tSearchFiles::NameNo, k, first, values_.NameCount);
               });
      case smSizeMatch:
        return GroupBy([this](uint32_t k) { return files_[k].Size(); },
                       [](int64_t size) { return MixBits(static_cast<uint64_t>(size)); }) &&
               Mark([this](uint32_t k, uint32_t first) { Size(k, first); });
      case smContentMatch: {
        const auto number = [this](uint32_t k, uint32_t first) {
          Number(&tSearchFiles::DataNo, k, first, values_.DataCount);
        };
        if (rule_.ContentClasses) return GroupByClass(*rule_.ContentClasses) && Mark(number);
        return GroupByDigest() && Mark(number);
      }
      case smDateMatch:
        // Equal as floating-point numbers: NaN never matches, -0 matches 0.
        return GroupBy([this](uint32_t k) { return files_[k].CreationTime; }, HashTime) &&
               Mark([this](uint32_t k, uint32_t) { table_[k].FileDate = true; });
      case smExtMatch:
        return GroupByText([this](uint32_t k) { return Ext(k); }, false) &&
               Mark([this](uint32_t k, uint32_t) { table_[k].FileExt = true; });
      case smNameGiven:
        return Each(0, 1, [this](uint32_t k) {
          if (VBInStr(files_[k].FilePath, rule_.NameFragment) > 0) table_[k].NameNo = values_.NameCount;
        });
      case smDateGiven: {
        const std::string given = DateText(rule_.GivenDate);
        return Each(0, 1, [this, &given](uint32_t k) {
          if (DateText(files_[k].CreationTime) == given) table_[k].FileDate = true;
        });
      }
      case smSimilarImage:
        return true;  // the pictures are grouped by their digests (SimilarImages), not in the table
    }
    return true;
  }

 private:
  std::string_view Name(uint32_t k) const { return FileNameOf(files_[k].FilePath); }
  std::string_view Ext(uint32_t k) const { return ExtensionOf(files_[k].FilePath); }
  // Without digests every file reads as empty.
  TContentDigest LeadingDigest(uint32_t k) const {
    return rule_.LeadingDigests ? (*rule_.LeadingDigests)[k] : TContentDigest{};
  }

  bool Checked(int64_t position) const { return checkPoint_(std::min<int64_t>(position, count_ - 2)); }

  // Visits every file in table order with a check point before each, at position from + k / step.
  template <class Visit>
  bool Each(int64_t from, int64_t step, Visit visit) {
    for (uint32_t k = 0; k < count_; ++k) {
      if (!Checked(from + k / step)) return false;
      visit(k);
    }
    return true;
  }

  // Groups by a key held in full in the hash table.
  template <class KeyOf, class HashOf>
  bool GroupBy(KeyOf keyOf, HashOf hashOf) {
    using Key = decltype(keyOf(0));
    return FindFirstEqual<Key>(
        count_,
        [&](uint32_t k, Key& key) {
          key = keyOf(k);
          return true;
        },
        hashOf, [](uint32_t, uint32_t) { return true; }, [this](uint32_t k) { return Checked(k / 2); },
        first_, shared_);
  }

  // Whether file k makes a group with the group's first file j: any other file does; where the
  // names of one file count as one member, another name of j's inode (OneInode: a hard link, or
  // the file through a mirror) does not.
  bool Partners(uint32_t j, uint32_t k) const {
    return !rule_.OneFilePerInode || !OneInode(files_[j].Identity, files_[k].Identity);
  }

  // Groups by the leading-block digest; a file without content to compare is in no group.
  bool GroupByDigest() {
    return FindFirstEqual<TContentDigest>(
        count_,
        [this](uint32_t k, TContentDigest& key) {
          key = LeadingDigest(k);
          return key.count != kNoContentCount;
        },
        [](const TContentDigest& d) { return d.low ^ MixBits(d.count); },
        [](uint32_t, uint32_t) { return true; }, [this](uint32_t k) { return Checked(k / 2); }, first_,
        shared_, [this](uint32_t j, uint32_t k) { return Partners(j, k); });
  }

  // Groups by a class number; kNoGroup stands for a file in no class.
  bool GroupByClass(const std::vector<uint32_t>& classes) {
    return FindFirstEqual<uint32_t>(
        count_,
        [&](uint32_t k, uint32_t& key) {
          key = classes[k];
          return key != kNoGroup;
        },
        [](uint32_t key) { return MixBits(key); }, [](uint32_t, uint32_t) { return true; },
        [this](uint32_t k) { return Checked(k / 2); }, first_, shared_,
        [this](uint32_t j, uint32_t k) { return Partners(j, k); });
  }

  // Groups by a text (an empty one only with emptyMatches): its hash in the table, the texts
  // themselves compared on a hash match.
  template <class TextOf>
  bool GroupByText(TextOf textOf, bool emptyMatches) {
    return FindFirstEqual<uint64_t>(
        count_,
        [&](uint32_t k, uint64_t& hash) {
          const std::string_view text = textOf(k);
          if (text.empty() && !emptyMatches) return false;
          hash = HashText(text);
          return true;
        },
        [](uint64_t hash) { return hash; }, [&](uint32_t a, uint32_t b) { return textOf(a) == textOf(b); },
        [this](uint32_t k) { return Checked(k / 2); }, first_, shared_);
  }

  // Records every file whose group has two members or more, in table order.
  template <class Record>
  bool Mark(Record record) {
    return Each(count_ / 2, 2, [&](uint32_t k) {
      const uint32_t first = first_[k];
      if (first != kNoGroup && shared_[first] != 0) record(k, first);
    });
  }

  // A group's first member opens it with the next number; later members take that number. The
  // numbers live in a small array of their own: looking them up in the wide table rows misses the
  // cache once the table outgrows it.
  void Number(int32_t tSearchFiles::*field, uint32_t k, uint32_t first, int32_t& counter) {
    if (numbers_.empty()) numbers_.assign(count_, 0);
    if (k == first) numbers_[k] = counter++;
    table_[k].*field = numbers_[first];
  }

  void Size(uint32_t k, uint32_t first) {
    const int64_t size = files_[k].Size();
    table_[k].FileSize = size;
    if (k == first && size > values_.SizeMax) values_.SizeMax = size;
  }

  const std::vector<FileData>& files_;
  const TComparisonRule& rule_;
  std::vector<tSearchFiles>& table_;
  TRunValues& values_;
  const TCheckPoint& checkPoint_;
  const uint32_t count_;
  std::vector<uint32_t> first_;
  std::vector<uint8_t> shared_;
  std::vector<int32_t> numbers_;
};

}  // namespace

bool CompareFiles(const std::vector<FileData>& files, const TComparisonRule& rule,
                  std::vector<tSearchFiles>& table, TRunValues& values, const TCheckPoint& checkPoint) {
  return Comparer(files, rule, table, values, checkPoint).Run();
}

}  // namespace ombrell
