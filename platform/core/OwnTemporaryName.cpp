/*
 * Builds the names of temporary files, reads them back, and clears a folder of those whose maker
 * has gone. One table of kinds serves both the building and the parsing, so the two forms can't
 * drift apart. A sweep first claims the folder in a set shared by the whole process under a mutex,
 * then lists it, parses each name and asks the system whether the process in it still runs. The
 * claim comes before the reading, so threads that meet the same folder at once don't both sweep
 * it.
 */
#include "platform/core/OwnTemporaryName.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include "platform/core/DirectoryReader.h"

namespace ombrell {
namespace {

constexpr std::string_view kPrefix = ".ombrell-";
constexpr std::string_view kTrashSuffix = ".trashinfo-part";
// A 64-bit token printed in hex with leading zeros fills exactly this many digits.
constexpr std::size_t kTokenDigits = 16;
// Enough for the largest id accepted, 2147483647, and few enough that the conversion to long long
// can't overflow.
constexpr std::size_t kMostProcessDigits = 10;

struct KindName {
  TemporaryKind kind;
  std::string_view name;
  std::string_view suffix;
};

// The parser settles on the first kind whose name starts the text, so no name here may be the
// beginning of another.
constexpr std::array<KindName, 4> kKinds = {{{TemporaryKind::Link, "link", ""},
                                             {TemporaryKind::Copy, "copy", ""},
                                             {TemporaryKind::Save, "save", ""},
                                             {TemporaryKind::TrashInfo, "trash", kTrashSuffix}}};

const KindName& NameOf(TemporaryKind kind) {
  for (const KindName& known : kKinds)
    if (known.kind == kind) return known;
  return kKinds[0];
}

// Each thread has its own generator, so no lock is needed.
uint64_t RandomToken() {
  thread_local std::mt19937_64 random = [] {
    std::random_device seed;
    return std::mt19937_64((static_cast<uint64_t>(seed()) << 32) ^ seed());
  }();
  return random();
}

// Takes a run of digits of the given kind from the front of text; false when there is none.
template <typename IsDigit>
bool TakeDigits(std::string_view& text, std::size_t most, IsDigit isDigit, std::string_view& digits) {
  std::size_t n = 0;
  // Reads one digit past the limit to tell a run that is too long: with a limit of 10, eleven
  // digits stop at n = 11 and are refused, and text is left as it was.
  while (n < text.size() && n < most + 1 && isDigit(text[n]))
    ++n;
  if (n == 0 || n > most) return false;
  digits = text.substr(0, n);
  text.remove_prefix(n);
  return true;
}

bool IsDecimal(char c) {
  return c >= '0' && c <= '9';
}

bool IsLowerHex(char c) {
  return IsDecimal(c) || (c >= 'a' && c <= 'f');
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// Each folder once, by its device and inode: a path may change its meaning, a folder may be
// reached by several paths.
class SweptFolders {
 public:
  bool FirstTime(dev_t device, ino_t inode) {
    const std::lock_guard lock(mutex_);
    return swept_.insert({device, inode}).second;
  }
  void Forget() {
    const std::lock_guard lock(mutex_);
    swept_.clear();
  }

 private:
  std::mutex mutex_;
  std::set<std::pair<dev_t, ino_t>> swept_;
};

SweptFolders& Swept() {
  static SweptFolders swept;
  return swept;
}

}  // namespace

std::string OwnTemporaryName(TemporaryKind kind) {
  const KindName& known = NameOf(kind);
  char token[kTokenDigits + 1];
  std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(RandomToken()));
  return std::string(kPrefix) + std::string(known.name) + "-" + std::to_string(::getpid()) + "-" + token +
         std::string(known.suffix);
}

std::optional<OwnTemporary> ParseOwnTemporaryName(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  for (const KindName& known : kKinds) {
    std::string_view rest = name;
    if (!rest.starts_with(known.name)) continue;
    rest.remove_prefix(known.name.size());
    std::string_view process, token;
    // "link-4711-00000000000000ff" gives process 4711; a token of 15 digits passes TakeDigits but
    // fails the size check.
    if (!TakeChar(rest, '-') || !TakeDigits(rest, kMostProcessDigits, IsDecimal, process) ||
        !TakeChar(rest, '-') || !TakeDigits(rest, kTokenDigits, IsLowerHex, token) ||
        token.size() != kTokenDigits || rest != known.suffix)
      return std::nullopt;
    const long long id = std::stoll(std::string(process));
    // Ten digits can reach 9999999999, which pid_t can't hold, and kill takes an id of 0 for the
    // caller's own process group.
    if (id <= 0 || id > 0x7fffffff) return std::nullopt;
    return OwnTemporary{known.kind, static_cast<pid_t>(id)};
  }
  return std::nullopt;
}

// Signal 0 delivers nothing and only tests whether the process exists.
bool MakerHasEnded(const OwnTemporary& temporary) {
  // EPERM: it runs, under another user.
  return ::kill(temporary.process, 0) != 0 && errno == ESRCH;
}

void RemoveLeftoverTemporaries(const std::string& folder) {
  const DirectoryDescriptor open(OpenDirectoryFd(folder, true));
  if (open) RemoveLeftoverTemporariesAt(open.fd());
}

// Asking uses up the folder's turn: a later RemoveLeftoverTemporariesAt on it returns at once. A
// failed fstat counts as not first.
bool FirstSweepOf(int folder) {
  struct stat st {};
  return ::fstat(folder, &st) == 0 && Swept().FirstTime(st.st_dev, st.st_ino);
}

void RemoveLeftoverTemporariesAt(int folder) {
  if (!FirstSweepOf(folder)) return;
  // A descriptor of its own: reading must not move the offset of the caller's.
  DirectoryDescriptor open(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* listing = open ? ::fdopendir(open.fd()) : nullptr;
  // When fdopendir fails it hasn't taken the descriptor, so open still holds it here.
  if (!listing) return;
  open.Release();  // the listing owns it now
  while (const dirent* entry = ::readdir(listing)) {
    const std::optional<OwnTemporary> temporary = ParseOwnTemporaryName(entry->d_name);
    if (!temporary || temporary->kind == TemporaryKind::TrashInfo || !MakerHasEnded(*temporary)) continue;
    // A file or a link (a copied link is made under such a name); a folder is never ours.
    ::unlinkat(::dirfd(listing), entry->d_name, 0);
  }
  ::closedir(listing);
}

void ForgetSweptFolders() {
  Swept().Forget();
}

}  // namespace ombrell
