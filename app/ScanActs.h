#pragma once
// ombrell-scan's acts on the groups it found: which file of each group a keep rule keeps, and what
// becomes of the others (deleted, moved to the trash or to a folder keeping their tree, replaced
// by hard links, shared copies or symbolic links), with a dry run that only says what it would
// do. The plan and its guards are the window's: the engine's cleanup plan decides, and every
// question the window would ask is answered the safe way (a group never loses its last copy).
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "engine/CleanupPlan.h"
#include "engine/ResultRows.h"

namespace ombrell {

enum class TScanActKind { None, Delete, Trash, HardLink, Dedupe, SymLink, Move };

struct TScanAct {
  TScanActKind kind = TScanActKind::None;
  bool absoluteLinks = false;  // symlink:absolute
  std::string moveTo;          // move:DIR, as given
};

struct TScanActChoice {
  std::optional<TKeepRule> keep;
  TScanAct act;
  bool dryRun = false;
};

// "first", "oldest", "newest", "shortest", "largest"; false for any other name.
bool ParseKeepRule(std::string_view text, TKeepRule& rule);
// "delete", "trash", "hardlink", "dedupe", "symlink", "symlink:absolute", "move:DIR"; false for
// anything else (a move without its folder too).
bool ParseScanAct(std::string_view text, TScanAct& act);
// Whether the act may be asked for on the groups of a run in this mode: those of the content mode
// (the similar-image mode too for the acts that take files away), whose groups hold copies.
bool ScanActApplies(TScanActKind act, TSearchMode mode);

// Checks the rows as the keep rule says and, where an act is asked for, carries it out on the
// checked rows (or with dryRun only says what it would do): one line per file on out, each file
// left as it was on err with the reason. moveTo is the absolute folder of a move. Returns 0 when
// every checked file was acted on, 1 when some were left.
int RunScanAct(TResultRows& rows, const TScanActChoice& choice, const std::string& moveTo, std::ostream& out,
               std::ostream& err);

}  // namespace ombrell
