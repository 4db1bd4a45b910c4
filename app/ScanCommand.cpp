/*
 * Runs the command-line search from its arguments to its exit status: options are parsed and
 * checked as a whole, the PATHs are expanded through the filter into a target list, the engine
 * searches it, and the groups are then either printed as rows or handed to the act. Bad usage
 * travels as a UsageError up to RunScan, which turns it into status 2 before any file is looked
 * for. What could not be read gathers in one ReadProblems object, shared by the expansion and the
 * search host, and makes the final status 1 without stopping the run. Results and the help text go
 * to out, while progress and problems go to err, so the output can be piped.
 */
#include "app/ScanCommand.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <string_view>

#include "app/ScanActs.h"
#include "components/core/FindFile.h"
#include "engine/GroupFilter.h"
#include "engine/IgnoreListFile.h"
#include "engine/PathList.h"
#include "engine/ResultExport.h"
#include "engine/SearchRun.h"
#include "engine/TargetFilter.h"
#include "platform/core/DescriptorOutput.h"
#include "platform/core/FolderCache.h"
#include "platform/core/PathInfo.h"
#include "platform/core/SystemError.h"
#include "platform/gui/ImageReaderDecoder.h"

namespace ombrell {
namespace {

constexpr std::string_view kProgram = "ombrell-scan";

// The pieces join into one string, written as it stands by --help. It repeats values held
// elsewhere in the code: the block sizes of kBlockSizes, the default day set in ParseArguments and
// the upper limit kMaxImageDistance. A change to one of those has to be made here by hand too.
constexpr std::string_view kUsage =
    "Usage: ombrell-scan [options] PATH...\n"
    "Looks for redundant files among the files given: a folder stands for every file below it.\n"
    "Prints one line per file found, six fields separated by tabs: path, name group, size,\n"
    "content group, creation date, extension; in the similar-image mode three more: the picture's\n"
    "group, its distance to the group's first picture (the bits in which their digests differ)\n"
    "and its size in pixels. A tab, line break or backslash inside a field is written as \\t, \\n,\n"
    "\\r or \\\\. Symbolic links are not followed. A file reached by two\n"
    "paths (a linked folder or a bind mount on the way, a FUSE mirror that shows the same inode\n"
    "numbers and times) is one file, listed under the first path given.\n"
    "\n"
    "  --format FORMAT  tsv (default): the lines above, each name as the bytes it has on disk\n"
    "                   (UTF-8 or not); csv: a header row, then the six fields and the size in\n"
    "                   bytes, the full creation time, the group, checked and protected (0 or 1),\n"
    "                   in UTF-8 with a byte-order mark; json: one object with the mode and the\n"
    "                   rows with the same fields, in UTF-8. In csv and json a name that is not\n"
    "                   UTF-8 is written as shown on screen, and in json the path also as its\n"
    "                   bytes in path_base64\n"
    "  --mode MODE      name (default), size, content, date, name-given, ext, date-given or\n"
    "                   similar-image (pictures that look alike: resized, re-encoded, lightly\n"
    "                   edited)\n"
    "  --block N        content mode: compare the first N + 1 bytes; N is one of 64, 128, 256,\n"
    "                   512, 1024 (default), 2048, 4096, 8192, 16384, 32768, 65536\n"
    "  --block whole    content mode: compare whole files, byte for byte (the same size and\n"
    "                   the same bytes throughout); the safe choice before deleting\n"
    "  --fragment TEXT  name-given mode: the text the path must contain\n"
    "  --date Y/M/D     date-given mode: the creation day (default 2002/09/02)\n"
    "  --distance N     similar-image mode: the most bits (0 to 32) in which the digests of\n"
    "                   pictures that look alike may differ; 4 nearly the same, 10 very\n"
    "                   similar (default), 16 similar\n"
    "  --size-column    also show the size, where the mode does not\n"
    "  --date-column    also show the creation date, where the mode does not\n"
    "  --ext-column     also show the extension, where the mode does not\n"
    "  --hard-links-as-files\n"
    "                   content mode: count the names of one file (hard links) as files of\n"
    "                   their own; by default they are one member of their group, and a group\n"
    "                   whose names are all of one file is not shown\n"
    "  --hide-shared-groups\n"
    "                   content mode: leave out the groups whose files all share all their\n"
    "                   blocks with one another (Btrfs, XFS): removing them frees nothing\n"
    "  --ignore-list    leave out the groups in the window's ignore list\n"
    "                   ($XDG_CONFIG_HOME/ombrell/ignored-groups.json), read but never written\n"
    "  --cache          content mode: use the verdict cache that the window uses\n"
    "                   ($XDG_CACHE_HOME/ombrell/verdicts.sqlite3): files whose identity is\n"
    "                   unchanged since an earlier run are grouped by its verdict without\n"
    "                   being read again, and what this run proves is recorded\n"
    "  --cache-dir DIR  as --cache, with the cache in DIR\n"
    "\n"
    "What to leave out (each may be given more than once):\n"
    "  --exclude-dir DIR  a folder not to look into, nor into any folder below it\n"
    "  --exclude PATTERN  files and folders whose name matches PATTERN (* any characters,\n"
    "                   ? one, [abc] [a-z] [!a-z] one of a set, \\ before a character for\n"
    "                   itself); a PATTERN holding / is matched against the whole path, folder\n"
    "                   by folder (* and ? never match /, ** matches any number of folders)\n"
    "  --min-size N     files smaller than N bytes; N may end with K, M or G (1K = 1024)\n"
    "  --max-size N     files larger than N bytes, as --min-size\n"
    "  --ext LIST       take only files with these extensions (comma separated, case does\n"
    "                   not count): --ext jpg,png\n"
    "  --skip-ext LIST  files with these extensions\n"
    "  --hidden         also look into folders whose name begins with \".\" (by default they\n"
    "                   are left out; files whose name begins with \".\" are always taken)\n"
    "\n"
    "  --protect DIR    files in DIR or below it, however they are reached (a symbolic link or\n"
    "                   a bind mount on the way), are protected: the protected field is 1\n"
    "  --across-roots   only groups whose files lie under two or more of the PATHs\n"
    "  --with-protected only groups that hold a protected file\n"
    "\n"
    "What to do with the groups (content mode; the similar-image mode for delete, trash, move):\n"
    "  --keep RULE      check every file of each group but the one the rule keeps: first (the\n"
    "                   first row), oldest or newest (by creation time), shortest (the shortest\n"
    "                   path), largest (similar-image mode: the most pixels); a protected file\n"
    "                   is always the one kept. Without --act the rows show it in checked\n"
    "  --act ACT        then act on the checked files: delete, trash, move:DIR (into the folder\n"
    "                   DIR, each under its path below the PATH it was found in, a name already\n"
    "                   there never replaced), hardlink, dedupe (shared copies on Btrfs, XFS),\n"
    "                   symlink (relative links) or symlink:absolute. Each file is looked at\n"
    "                   again right before; a group never loses its last copy: a file whose\n"
    "                   group would keep none, or (by leading block, or by the cache's verdict)\n"
    "                   that no other file of its group holds all the bytes of, is left. One\n"
    "                   line per file on standard output (\"trashed PATH\", \"linked PATH ->\n"
    "                   KEPT\") instead of the rows, then the bytes; each file left, with the\n"
    "                   reason, on standard error\n"
    "  --dry-run        only say what --act would do (\"would trash PATH\", \"would link PATH ->\n"
    "                   KEPT\", \"would free N bytes\"); nothing is changed\n"
    "  --help           show this text\n"
    "\n"
    "A PATH, or a folder or file below it, that cannot be read is reported on standard error with\n"
    "the system's reason and left out; the run goes on with the rest. So is a file that cannot be\n"
    "read with --block whole. In the content mode with a block size, a file that cannot be opened\n"
    "ends the run. In the similar-image mode, the files that are no picture or cannot be decoded\n"
    "are left out and counted on standard error.\n"
    "\n"
    "Exit status: 0 done, 1 something could not be read, the rows not written or a file left\n"
    "by --act, 2 bad usage.\n";

struct FormatName {
  std::string_view name;
  TExportFormat format;
};

// The names accepted by --format. ParseFormat compares them exactly, so "CSV" is refused.
constexpr FormatName kFormats[] = {
    {"tsv", TExportFormat::TsvRows}, {"csv", TExportFormat::Csv}, {"json", TExportFormat::Json}};

// The sizes --block accepts; a number between two of them is refused, not rounded.
constexpr int32_t kBlockSizes[] = {64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};

// What the arguments ask for, with defaults for what they leave out. RunScan moves inputs out once
// parsing is done, so checks that need the mode from here must run before that; the other members
// stay usable to the end of the run.
struct ScanOptions {
  TSearchInputs inputs;
  TExportFormat format = TExportFormat::TsvRows;
  bool sizeColumn = false;
  bool dateColumn = false;
  bool extColumn = false;
  bool ignoreList = false;
  bool help = false;
  // Decides which files and folders become targets, before the search; groups below instead picks
  // among the groups already found.
  TFilterChoices filters;
  // Absolute folders, each proved to exist by FolderOption while the arguments were parsed.
  std::vector<std::string> protect;
  TGroupChoices groups;
  TScanActChoice acts;
  // Set while --act is parsed, so a missing folder is bad usage (status 2) and not a failure after
  // a long search. The folder as the user typed it stays in acts.act.moveTo.
  std::string moveTo;  // the absolute folder of --act move:DIR
  // As typed, so that a PATH that cannot be looked up is reported in the user's own words; they
  // are made absolute where they are used.
  std::vector<std::string> paths;
};

// A usage problem, reported as one line and exit status 2.
struct UsageError {
  // The bare reason, without program name or line break: RunScan puts the name in front and "(see
  // --help)" behind.
  std::string message;
};

// Takes the names from the engine's ModeName, so there is no second table of them here. A new mode
// is accepted only once it is added to this list. On failure mode keeps its value.
bool ParseMode(std::string_view text, TSearchMode& mode) {
  for (const TSearchMode m : {smNameMatch, smSizeMatch, smContentMatch, smDateMatch, smNameGiven, smExtMatch,
                              smDateGiven, smSimilarImage}) {
    if (ModeName(m) == text) {
      mode = m;
      return true;
    }
  }
  return false;
}

bool ParseFormat(std::string_view text, TExportFormat& format) {
  for (const FormatName& f : kFormats) {
    if (f.name == text) {
      format = f.format;
      return true;
    }
  }
  return false;
}

bool ParseBlock(std::string_view text, TSearchInputs& inputs) {
  // Set on each call, so the last --block wins: "--block whole --block 64" compares by blocks
  // again.
  inputs.WholeFile = text == "whole";
  if (inputs.WholeFile) return true;
  for (int32_t size : kBlockSizes) {
    // Compared as text, not as a number, so "064" or "+64" does not pass for 64.
    if (text == std::to_string(size)) {
      inputs.BlockSize = size;
      return true;
    }
  }
  return false;
}

// Unsigned decimal digits only, at most four, so the result lies in 0 to 9999 and cannot overflow
// an int. On a bad character value holds what was read so far, so callers must not use it after
// false.
bool ParseNumber(std::string_view text, int& value) {
  if (text.empty() || text.size() > 4) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// "YYYY/MM/DD" naming a real calendar day.
bool ParseDate(std::string_view text, TDateTime& date) {
  const std::size_t first = text.find('/');
  const std::size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
  // The slashes must stand at positions 4 and 7 of exactly ten characters: "2002/9/2" is refused,
  // "2002/09/02" taken. When there is no first slash, second takes npos from it and the search is
  // not made.
  if (second == std::string_view::npos || first != 4 || second != 7 || text.size() != 10) return false;
  CalendarTime t;
  if (!ParseNumber(text.substr(0, 4), t.year) || !ParseNumber(text.substr(5, 2), t.month) ||
      !ParseNumber(text.substr(8, 2), t.day) || t.year < 1) {
    return false;
  }
  // Refuses numbers no calendar has before they reach EncodeDateTime; days that depend on the
  // month are left to the check below.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) return false;
  date = EncodeDateTime(t);
  // Encodes the day and decodes it again: one that does not come back with the same year, month
  // and day, such as 2023/02/30, is no real day. date has been written by then, so it counts only
  // when the result is true.
  const CalendarTime back = DecodeDateTime(date);
  return back.year == t.year && back.month == t.month && back.day == t.day;
}

// A size in bytes: digits, then K, M or G (by 1024) or nothing.
bool ParseSize(std::string_view text, int64_t& size) {
  // The power of two the unit stands for: 10 for K (1024), 20 for M, 30 for G; 0 means plain
  // bytes.
  int shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        shift = 10;
        break;
      case 'M':
      case 'm':
        shift = 20;
        break;
      case 'G':
      case 'g':
        shift = 30;
        break;
      default:
        break;
    }
  }
  // Only the unit letter goes. A lone "K" leaves nothing and is refused just below, as an empty
  // value is.
  if (shift != 0) text.remove_suffix(1);
  // Eighteen digits stay below 10^18, which an int64_t holds, so the loop below needs no overflow
  // check of its own.
  if (text.empty() || text.size() > 18) return false;
  size = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    size = size * 10 + (c - '0');
  }
  // Tests before shifting, as the shifted value could no longer be checked. With G the limit is
  // INT64_MAX >> 30 = 8589934591, so "8589934591G" passes and "8589934592G" does not. For "10K",
  // 10 << 10 gives 10240.
  if (size > (INT64_MAX >> shift)) return false;
  size <<= shift;
  return true;
}

// An existing folder named by an option, made absolute.
std::string FolderOption(std::string_view option, std::string_view value) {
  const std::string absolute = AbsolutePath(value);
  DirectoryEntry entry;
  // An empty value is refused on its own, whatever AbsolutePath makes of it. The look-up follows a
  // symbolic link, unlike the one for PATHs in ExpandPaths, so a link to a folder will do here.
  if (value.empty() || !LookupPath(absolute, entry, true) || entry.kind != EntryKind::Directory)
    throw UsageError{"option '" + std::string(option) + "': no folder '" + std::string(value) + "'"};
  return absolute;
}

// Applies one option that takes a value.
void ApplyValue(std::string_view option, std::string_view value, ScanOptions& options) {
  const std::string quoted = "'" + std::string(value) + "'";
  const std::string named = " for '" + std::string(option) + "'";
  TFilterChoices& filters = options.filters;
  if (option == "--mode") {
    if (!ParseMode(value, options.inputs.Mode)) throw UsageError{"unknown mode " + quoted};
  } else if (option == "--block") {
    if (!ParseBlock(value, options.inputs)) throw UsageError{"bad block size " + quoted};
  } else if (option == "--fragment") {
    options.inputs.NameFragment = std::string(value);
  } else if (option == "--format") {
    if (!ParseFormat(value, options.format)) throw UsageError{"unknown format " + quoted};
  } else if (option == "--date") {
    if (!ParseDate(value, options.inputs.GivenDate)) throw UsageError{"bad date " + quoted + " (YYYY/MM/DD)"};
  } else if (option == "--cache-dir") {
    // Checked before the value is made absolute, since afterwards it could no longer be told that
    // it was empty.
    if (value.empty()) throw UsageError{"empty cache folder"};
    options.inputs.CacheFolder = AbsolutePath(value);
    // Naming the folder turns the cache on by itself; --cache need not be given as well.
    options.inputs.UseCache = true;
  } else if (option == "--distance") {
    int distance = 0;
    // ParseNumber has no sign, so the lower limit of 0 holds by itself and only the upper one is
    // tested.
    if (!ParseNumber(value, distance) || distance > kMaxImageDistance)
      throw UsageError{"bad distance " + quoted + " (0 to " + std::to_string(kMaxImageDistance) + ")"};
    options.inputs.ImageDistance = distance;
  } else if (option == "--exclude-dir") {
    filters.excludedFolders.push_back(FolderOption(option, value));
  } else if (option == "--exclude") {
    if (value.empty()) throw UsageError{"empty pattern" + named};
    filters.patterns.emplace_back(value);
  } else if (option == "--min-size" || option == "--max-size") {
    int64_t size = 0;
    if (!ParseSize(value, size)) throw UsageError{"bad size " + quoted + named + " (N, NK, NM or NG)"};
    (option == "--min-size" ? filters.minSize : filters.maxSize) = size;
  } else if (option == "--ext" || option == "--skip-ext") {
    const std::vector<std::string> list = ExtensionList(value);
    if (list.empty()) throw UsageError{"bad extension list " + quoted + named};
    std::vector<std::string>& to = option == "--ext" ? filters.onlyExtensions : filters.skipExtensions;
    // Appends, so "--ext jpg --ext png" asks for both, as "--ext jpg,png" does.
    to.insert(to.end(), list.begin(), list.end());
  } else if (option == "--protect") {
    options.protect.push_back(FolderOption(option, value));
  } else if (option == "--keep") {
    TKeepRule rule{};
    if (!ParseKeepRule(value, rule)) throw UsageError{"unknown keep rule " + quoted};
    options.acts.keep = rule;
  } else if (option == "--act") {
    if (!ParseScanAct(value, options.acts.act)) throw UsageError{"unknown act " + quoted};
    // Only a move has a folder to check. An act that follows on the same command line replaces the
    // kind.
    if (options.acts.act.kind == TScanActKind::Move)
      options.moveTo = FolderOption(option, options.acts.act.moveTo);
  }
}

// Tells ParseArguments whether the next argument belongs to this option. It must name the same
// options as the chain in ApplyValue; one missing here is tried as a flag and ends as an unknown
// option.
bool TakesValue(std::string_view option) {
  for (const std::string_view known :
       {"--mode", "--block", "--fragment", "--date", "--format", "--exclude-dir", "--exclude", "--min-size",
        "--max-size", "--ext", "--skip-ext", "--protect", "--distance", "--cache-dir", "--keep", "--act"})
    if (option == known) return true;
  return false;
}

// Sets the flag and reports that the name is known in one step: each assignment has the value
// true, which is returned. False therefore means an unknown name, never a flag that is off.
bool ApplyFlag(std::string_view option, ScanOptions& options) {
  if (option == "--size-column") return options.sizeColumn = true;
  if (option == "--date-column") return options.dateColumn = true;
  if (option == "--ext-column") return options.extColumn = true;
  if (option == "--cache") return options.inputs.UseCache = true;
  if (option == "--hard-links-as-files") return options.inputs.Results.HardLinksAsFiles = true;
  if (option == "--hide-shared-groups") return options.inputs.Results.HideSharedGroups = true;
  if (option == "--ignore-list") return options.ignoreList = true;
  if (option == "--help") return options.help = true;
  if (option == "--hidden") return options.filters.hiddenFolders = true;
  if (option == "--across-roots") return options.groups.acrossRoots = true;
  if (option == "--with-protected") return options.groups.withProtected = true;
  if (option == "--dry-run") return options.acts.dryRun = true;
  return false;
}

// An act needs the rule that says which file of each group stays, and groups that hold copies.
void CheckActs(const ScanOptions& options) {
  const TScanActChoice& acts = options.acts;
  const TSearchMode mode = options.inputs.Mode;
  const bool acting = acts.act.kind != TScanActKind::None;
  if (acting && !acts.keep) throw UsageError{"'--act' needs '--keep': which file of each group stays"};
  if (acts.dryRun && !acting) throw UsageError{"'--dry-run' needs '--act'"};
  // Holds for --keep without --act too, as the rule then still decides which rows are shown as
  // checked.
  if (acts.keep && !KeepRuleApplies(*acts.keep, mode))
    throw UsageError{"the keep rule 'largest' needs the similar-image mode"};
  if (!ScanActApplies(acts.act.kind, mode))
    throw UsageError{std::string("'--act' needs --mode content") +
                     (ScanActApplies(acts.act.kind, smSimilarImage) ? " or similar-image" : "") +
                     ": only their groups hold copies"};
}

ScanOptions ParseArguments(const std::vector<std::string>& args) {
  ScanOptions options;
  // Set before the loop, so that a --date among the arguments replaces it.
  options.inputs.GivenDate = EncodeDateTime(CalendarTime{2002, 9, 2});
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is shorter than two characters and so counts as a path. After "--" everything
    // does, which is the way to give a PATH beginning with "-".
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      options.paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    // Only the first "=" separates: "--exclude=a=b" gives the pattern "a=b". Without one, equals
    // is npos and substr takes the whole argument as the name.
    const std::size_t equals = arg.find('=');
    const std::string_view option = std::string_view(arg).substr(0, equals);
    if (TakesValue(option)) {
      if (equals != std::string::npos) {
        ApplyValue(option, std::string_view(arg).substr(equals + 1), options);
      } else if (i + 1 < args.size()) {
        // Takes the next argument whatever it looks like, and steps over it: in "--exclude
        // --hidden" the pattern is "--hidden" and the flag is not set.
        ApplyValue(option, args[++i], options);
      } else {
        throw UsageError{"option '" + std::string(option) + "' needs a value"};
      }
    } else if (equals != std::string::npos || !ApplyFlag(option, options)) {
      throw UsageError{"unknown option '" + arg + "'"};
    }
  }
  // --help waives only the need for a PATH. The other checks still apply, so a wrong option beside
  // it ends in a usage error and not in the help text.
  if (!options.help && options.paths.empty()) throw UsageError{"no PATH given"};
  const TFilterChoices& filters = options.filters;
  // Made here since either limit may come first; equal limits are allowed and take files of just
  // that size.
  if (filters.minSize && filters.maxSize && *filters.minSize > *filters.maxSize)
    throw UsageError{"'--min-size' is larger than '--max-size'"};
  CheckActs(options);
  return options;
}

// Reports on standard error what could not be read, with the system's reason, and remembers
// that something was not.
class ReadProblems {
 public:
  explicit ReadProblems(std::ostream& err) : err_(err) {}
  void Report(std::string_view path, int error) {
    err_ << kProgram << ": " << path << ": " << SystemErrorText(error) << '\n';
    any_ = true;
  }
  bool Any() const { return any_; }

 private:
  std::ostream& err_;
  bool any_ = false;
};

// Adds the files below one folder PATH to targets. The PATH itself goes through the filter first,
// so naming an excluded folder adds nothing, without a message. A folder that cannot be read goes
// to problems and does not end the walk here.
void AddFolder(const std::string& folder, const TTargetFilter& filter, TPathList& targets,
               ReadProblems& problems) {
  if (!filter.TakesFolder(folder)) return;
  // ExpandThroughFilter asks for this count; it is not shown.
  int64_t leftOut = 0;
  ExpandThroughFilter(
      folder, filter, TFindFile(),
      [&targets](const std::string& FileName, const std::string& Path, const TSearchRec&, bool&) {
        targets.Add(JoinPath(Path, FileName));
      },
      leftOut, {}, [&problems](const std::string& Path, int Error) { problems.Report(Path, Error); });
}

// Expands the PATHs into the target list through the filter; a PATH that is neither a folder nor
// a regular file is reported and left out.
void ExpandPaths(const std::vector<std::string>& paths, const TTargetFilter& filter, std::ostream& err,
                 ReadProblems& problems, TSearchInputs& inputs) {
  TPathList targets;
  for (const std::string& path : paths) {
    const std::string absolute = AbsolutePath(path);
    DirectoryEntry entry;
    int error = 0;
    const std::size_t before = targets.Count();
    // Links are never followed, as in the window: a link and its target would pair as duplicates.
    if (!LookupPath(absolute, entry, false, error)) {
      problems.Report(path, error);
    } else if (entry.kind == EntryKind::Directory) {
      AddFolder(absolute, filter, targets, problems);
      // The files found below a folder PATH keep their paths below it in a move.
      inputs.Roots.emplace_back(WithoutTrailingDelimiters(absolute));
      // Must follow the emplace_back above, since the new size of Roots is this folder's number.
      // Growing the vector gives that number to the new targets alone; the entries of earlier
      // PATHs stay.
      inputs.TargetRoots.resize(targets.Count(), static_cast<uint32_t>(inputs.Roots.size()));
    } else if (entry.kind == EntryKind::Regular) {
      if (filter.TakesFile(absolute, entry.size)) targets.Add(absolute);
    } else {
      // Written straight to err and not through problems, so a socket or a link among the PATHs
      // does not change the exit status.
      err << kProgram << ": " << path << ": not a regular file or folder, left out\n";
    }
    // Fills up with 0 for a file PATH. After a folder the vector already has this length and
    // nothing changes, so both lists are equally long before the next PATH.
    inputs.TargetRoots.resize(std::max(before, targets.Count()), 0);
  }
  inputs.Targets = targets.Take();
}

// The words complete the sentence begun in CacheNoticeText, "the verdict cache PATH ...", so each
// must read on from there. The switch has no default, which lets a compiler warn when a new
// StoreProblem has no words.
std::string_view ProblemWords(StoreProblem problem) {
  switch (problem) {
    case StoreProblem::CannotOpen:
      return "cannot be opened";
    case StoreProblem::Corrupt:
      return "is damaged or not a verdict cache";
    case StoreProblem::Locked:
      return "was held by another program for too long";
    case StoreProblem::ReadOnly:
      return "cannot be written";
    case StoreProblem::Full:
      return "has no room left on its disk";
    case StoreProblem::Unsafe:
      return "is in a folder other users may write, or belongs to another user";
    case StoreProblem::Newer:
      return "was made by a newer version";
    case StoreProblem::None:
    case StoreProblem::Other:
      break;
  }
  return "cannot be used";
}

// One line: what went wrong, where the store went, and that the search goes on without it.
std::string CacheNoticeText(const TCacheNotice& notice) {
  std::string text = std::string(kProgram) + ": the verdict cache " + notice.Path + " " +
                     std::string(ProblemWords(notice.Problem));
  if (!notice.Detail.empty()) text += " (" + notice.Detail + ")";
  if (!notice.SetAsidePath.empty()) text += "; set aside as " + notice.SetAsidePath;
  return text + "; searching without it";
}

// No window: nothing to swap, no cursor, no events to pump; a file that could not be looked up or
// read is reported as the expansion reports what it could not read. The files that are no
// picture are only counted: a folder of photos holds other files too.
class CommandHost : public TSearchHost {
 public:
  CommandHost(ReadProblems& problems, std::ostream& err) : problems_(problems), err_(err) {}
  void SetRunning(bool) override {}
  void SetBusyCursor(bool) override {}
  void Pump() override {}
  void LookupFailed(const std::string& path, int error) override { problems_.Report(path, error); }
  void ReadFailed(const std::string& path, int error) override { problems_.Report(path, error); }
  // Does not count as a read problem: the search gives its answer without the cache, so the exit
  // status stays as it was.
  void CacheNotice(const TCacheNotice& notice) override { err_ << CacheNoticeText(notice) << '\n'; }
  // Points into this object, so the host must live as long as the search uses the decoder.
  const PictureDecoder* Pictures() const override { return &pictures_; }
  void NotPictures(std::size_t count) override {
    if (count == 0) return;
    err_ << kProgram << ": left out " << count << (count == 1 ? " file that is" : " files that are")
         << " no picture that can be decoded\n";
  }

 private:
  ReadProblems& problems_;
  std::ostream& err_;
  // Belongs to the host, so one decoder serves the whole run.
  ImageReaderDecoder pictures_;
};

// One progress line on the terminal, rewritten at most ten times a second.
class TerminalProgress : public TProgressDisplay {
 public:
  TerminalProgress(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  // Wipes the line (back to its start, erase to its end) if one was ever drawn. As RunScan creates
  // this object inside its try block, that happens before a catch there prints, so an error
  // message does not land behind a half-written progress line.
  ~TerminalProgress() override {
    if (shown_) err_ << "\r\033[K" << std::flush;
  }
  // Each call starts the next phase: the phases are told apart only by the number of calls so far.
  // The first line of a phase is drawn at once, past the time limit.
  void SetMax(int64_t max) override {
    max_ = max;
    ++phase_;
    Show(0, true);
  }
  void SetPosition(int64_t position) override { Show(position, false); }

 private:
  void Show(int64_t position, bool now) {
    if (!enabled_) return;
    const auto time = std::chrono::steady_clock::now();
    // Skips this position only; a later one is drawn once 100 ms have gone by. The steady clock
    // keeps this right when the system time is changed.
    if (!now && time - last_ < std::chrono::milliseconds(100)) return;
    last_ = time;
    shown_ = true;
    static constexpr const char* kPhases[] = {"", "search", "copy", "compare", "rows"};
    // The limit is the number of entries in kPhases and must change with it; a phase beyond the
    // table is shown without a name.
    const char* phase = phase_ < 5 ? kPhases[phase_] : "";
    // Positions count from 0 and max is the last one, so both are shown plus one: position 0 with
    // a max of 99 reads "1/100".
    err_ << "\r\033[K" << kProgram << ": " << phase << ' ' << position + 1 << '/' << max_ + 1 << std::flush;
  }

  std::ostream& err_;
  const bool enabled_;
  bool shown_ = false;
  int phase_ = 0;
  int64_t max_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

// The check boxes of the columns that the mode fills itself are disabled, so their option is void.
void ApplyColumnOptions(const ScanOptions& options, TSearchInputs& inputs) {
  const TSearchMode mode = inputs.Mode;
  inputs.SizeColumn = options.sizeColumn && mode != smSizeMatch;
  inputs.DateColumn = options.dateColumn && mode != smDateMatch && mode != smDateGiven;
  inputs.ExtColumn = options.extColumn && mode != smExtMatch;
}

// Reads the window's ignore list for the run, leaving its file as it is whatever it holds.
bool UseIgnoreList(TSearchInputs& inputs, std::ostream& err) {
  const std::string path = IgnoreListPath();
  TIgnoreListLoad load = LoadIgnoreList(path, false);
  if (load.error != 0) {
    err << kProgram << ": " << path << ": " << SystemErrorText(load.error) << '\n';
    return false;
  }
  // The file could be read, but its content is no list this program can use; it is told apart from
  // a system error because there is no errno text for it.
  if (load.read != TIgnoreListRead::Read) {
    err << kProgram << ": " << path << ": "
        << (load.read == TIgnoreListRead::Newer ? "written by a newer version" : "not an ignore list")
        << '\n';
    return false;
  }
  inputs.Ignored = std::make_shared<const TIgnoreList>(std::move(load.list));
  return true;
}

// Lets std::bad_alloc through to RunScanCommand and turns the failures it catches into a message
// and a status. The order of the steps matters: protected folders are set before the search, and
// the group choices are applied before any act.
int RunScan(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool showProgress) {
  ScanOptions options;
  try {
    options = ParseArguments(args);
  } catch (const UsageError& error) {
    err << kProgram << ": " << error.message << " (see --help)\n";
    return 2;
  }
  if (options.help) {
    out << kUsage;
    return 0;
  }
  // options.inputs is spent from here on; the mode and the rest must be read from inputs, until
  // that too is moved into the search.
  TSearchInputs inputs = std::move(options.inputs);
  ApplyColumnOptions(options, inputs);
  ReadProblems problems(err);
  if (options.ignoreList && !UseIgnoreList(inputs, err)) return 1;
  try {
    ExpandPaths(options.paths, TTargetFilter(options.filters), err, problems, inputs);
  } catch (const ETooManyOpenFiles& error) {
    err << kProgram << ": " << error.Path() << ": " << SystemErrorText(error.Error())
        << "; the search ends\n";
    return 1;
  }

  // Declared outside the try block, as are host and rows, because the cache in run is settled only
  // after the rows have been written.
  TSearchRun run;
  CommandHost host(problems, err);
  TResultRows rows;
  rows.ProtectFolders(options.protect);
  try {
    TerminalProgress progress(err, showProgress);
    // The look-ups and reads of files in deep folders reach them from the folders reached before.
    const FolderCacheScope keptFolders;
    run.Execute(std::move(inputs), host, progress, rows);
  } catch (const EFOpenError& error) {
    err << kProgram << ": cannot open " << error.Path();
    if (error.Error() != 0) err << ": " << SystemErrorText(error.Error());
    err << "; the search ends\n";
    return 1;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    err << kProgram << ": " << error.what() << '\n';
    return 1;
  }
  // Built from all PATHs, single files included, unlike inputs.Roots, which holds only the folders
  // and went into the search with inputs.
  std::vector<std::string> roots;
  for (const std::string& path : options.paths)
    roots.push_back(AbsolutePath(path));
  // Comes before the keep rule, so a group left out by --across-roots or --with-protected is
  // neither checked nor acted on.
  KeepChosenGroups(rows, options.groups, roots);
  // With --keep alone this only checks rows, and the run goes on to print them with those marks.
  // With an act, its own lines are the output and the rows are not printed.
  if (options.acts.keep) {
    const int acted = RunScanAct(rows, options.acts, options.moveTo, out, err);
    if (options.acts.act.kind != TScanActKind::None) {
      // Flushed before the status is decided, as a full disk or closed pipe may show only now.
      if (!out.flush()) {
        err << kProgram << ": cannot write to standard output\n";
        return 1;
      }
      return problems.Any() || acted != 0 ? 1 : 0;
    }
  }
  TStreamExportSink sink(out);
  const auto isProtected = [&rows](std::size_t row) { return rows.Protected(row); };
  // The flush is part of the test: rows still in the buffer are not yet written, and success must
  // not be claimed for them.
  const bool exported = ExportRows(rows, options.format, sink, isProtected) && out.flush();
  // What the search proved was written to the cache while the rows were made and written out.
  run.VerdictCache.Settle(host);
  if (!exported) {
    err << kProgram << ": cannot write the rows to standard output";
    // Zero means that no system reason is known, and the message then goes without one.
    if (const int error = WriteErrorOf(out)) err << ": " << SystemErrorText(error);
    err << '\n';
    return 1;
  }
  return problems.Any() ? 1 : 0;
}

}  // namespace

// The entry point, and the last stop for running out of memory in any step, parsing included.
// Other failures have become a status in RunScan.
int RunScanCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   bool showProgress) {
  try {
    return RunScan(args, out, err, showProgress);
  } catch (const std::bad_alloc&) {
    // Whatever was found is not written: a list cut short by the lack of memory is no answer.
    err << kScanOutOfMemory;
    return 1;
  }
}

}  // namespace ombrell
