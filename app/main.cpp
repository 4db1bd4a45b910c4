// Ombrell: the window program. The files and folders named on its command line (as a file
// manager's "Open With" gives them) come into the target list as a drop would; a single saved
// result list (FILE.json) is opened instead. Its settings are kept in the user's configuration
// folder.
#include <QApplication>
#include <QTimer>
#include <string>
#include <vector>

#include "app/GuardedApplication.h"
#include "app/ProgramSettings.h"
#include "app/ProgramSetup.h"
#include "app/Unit1.h"
#include "app/Version.h"
#include "platform/core/MemoryTuning.h"
#include "platform/core/ProcessLimits.h"
#include "platform/core/ToolkitThreads.h"
#include "platform/fileop/core/Trash.h"
#include "platform/widgets/ClipboardKeeper.h"
#include "platform/widgets/DesktopServices.h"

int main(int argc, char** argv) {
  // Before the toolkit opens its own pipes: with too few descriptors it cannot start at all.
  ombrell::RaiseOpenFileLimit();
  ombrell::ReturnLargeBlocksToSystem();
  ombrell::GuardedApplication app(argc, argv);  // takes the toolkit's own options out of argv
  ombrell::SetUpProgram();
  ombrell::PrepareToolkitThreads();
  // What moves into the trash ended by force left there, once the window is up.
  QTimer::singleShot(0, [] { ombrell::fileop::RemoveTrashLeftovers(ombrell::fileop::HomeTrashFolder()); });
  ombrell::TProgramSettings settings(ombrell::SettingsStore::UserFilePath());
  ombrell::TForm1 form;
  form.UseSettings(settings);
  // Created hidden once and kept for the program's life; it goes with its owner.
  auto* about = new ombrell::TfrmVersion(&form);
  about->hide();
  form.SetVersionDialog(about);
  form.show();
  form.AddCommandLinePaths(std::vector<std::string>(argv + 1, argv + argc));
  const int status = QApplication::exec();
  ombrell::KeepClipboardAfterExit(ombrell::ProgramFolder() + "/" + ombrell::kClipboardKeeperName);
  return status;
}
