/*
 * Points the XDG variables into one scratch folder and fills it on request: entries and their
 * cache go under data, the user's default under config.
 */
#include "tests/support/StandInDesktop.h"

namespace ombrell::test {

// dir_ is declared before the ScopedEnv members, so its folder exists when these initialisers call
// makeDir, and is removed only after they are destroyed.
StandInDesktop::StandInDesktop()
    : dataHome_("XDG_DATA_HOME", dir_.makeDir("data")),
      dataDirs_("XDG_DATA_DIRS", dir_.makeDir("system-data")),
      configHome_("XDG_CONFIG_HOME", dir_.makeDir("config")),
      configDirs_("XDG_CONFIG_DIRS", dir_.makeDir("system-config")),
      currentDesktop_("XDG_CURRENT_DESKTOP", ""),
      session_("DESKTOP_SESSION", ""),
      kde_("KDE_FULL_SESSION", ""),
      gnome_("GNOME_DESKTOP_SESSION_ID", ""),
      bus_("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus")) {
  dir_.makeDir("data/applications");
}

void StandInDesktop::Install(const std::string& entry) {
  // The file name doubles as the shown Name, and Exec runs true, which does nothing and succeeds.
  dir_.writeFile("data/applications/" + entry, "[Desktop Entry]\nType=Application\nName=" + entry +
                                                   "\nExec=true %F\nMimeType=inode/directory;\n");
}

void StandInDesktop::ListFirstForFolders(const std::string& entry) {
  Install(entry);
  dir_.writeFile("data/applications/mimeinfo.cache", "[MIME Cache]\ninode/directory=" + entry + ";\n");
}

void StandInDesktop::SetDefaultForFolders(const std::string& entry) {
  Install(entry);
  dir_.writeFile("config/mimeapps.list", "[Default Applications]\ninode/directory=" + entry + "\n");
}

}  // namespace ombrell::test
