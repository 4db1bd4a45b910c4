#pragma once
// Which groups a finished search keeps in the list: all of them, or only those whose files lie
// under two or more of the folders (or files) the targets were added from, and only those that hold
// a protected file. The two modes without groups keep their rows whatever is chosen.
#include <string>
#include <vector>

#include "engine/ResultGroups.h"
#include "engine/ResultRows.h"

namespace ombrell {

struct TGroupChoices {
  bool acrossRoots = false;    // files under two or more of the roots
  bool withProtected = false;  // a protected file among them

  friend bool operator==(const TGroupChoices&, const TGroupChoices&) = default;
};

// The rows of the groups that do not pass, to be taken out of the list. A row's root is the
// deepest of roots (folders or files, as added) that holds it.
std::vector<bool> RowsOfGroupsLeftOut(const TResultRows& rows, const TRowGroups& groups,
                                      const TGroupChoices& choices, const std::vector<std::string>& roots);

// Takes those rows out of the list; the number taken out.
std::size_t KeepChosenGroups(TResultRows& rows, const TGroupChoices& choices,
                             const std::vector<std::string>& roots);

}  // namespace ombrell
