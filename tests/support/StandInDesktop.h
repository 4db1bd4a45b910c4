#pragma once
// A desktop of the test's own for the desktop's choice of programs (xdg-mime), while it lives: its
// own data and configuration folders, no desktop environment named and no session bus to ask, so
// that nothing the machine's desktop has set counts.
#include <string>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ombrell::test {

class StandInDesktop {
 public:
  StandInDesktop();
  StandInDesktop(const StandInDesktop&) = delete;
  StandInDesktop& operator=(const StandInDesktop&) = delete;

  // Installs a desktop entry for folders and lists it first in the desktop's cache of programs, as
  // the cache lists the programs that offer themselves where the user has set none.
  void ListFirstForFolders(const std::string& entry);
  // Installs a desktop entry and sets it as the user's default for folders.
  void SetDefaultForFolders(const std::string& entry);

 private:
  void Install(const std::string& entry);

  TempDir dir_;
  ScopedEnv dataHome_;
  ScopedEnv dataDirs_;
  ScopedEnv configHome_;
  ScopedEnv configDirs_;
  ScopedEnv currentDesktop_;
  ScopedEnv session_;
  ScopedEnv kde_;
  ScopedEnv gnome_;
  ScopedEnv bus_;
};

}  // namespace ombrell::test
