// Ombrell: the window program. It takes no command line and keeps no settings.
#include <QApplication>

#include "app/ProgramSetup.h"
#include "app/Unit1.h"
#include "app/Version.h"
#include "platform/core/MemoryTuning.h"
#include "platform/widgets/ClipboardKeeper.h"
#include "platform/widgets/DesktopServices.h"

int main(int argc, char** argv) {
  ombrell::ReturnLargeBlocksToSystem();
  QApplication app(argc, argv);
  ombrell::SetUpProgram();
  ombrell::TForm1 form;
  // Created hidden once and kept for the program's life; it goes with its owner.
  auto* about = new ombrell::TfrmVersion(&form);
  about->hide();
  form.SetVersionDialog(about);
  form.show();
  const int status = QApplication::exec();
  ombrell::KeepClipboardAfterExit(ombrell::ProgramFolder() + "/" + ombrell::kClipboardKeeperName);
  return status;
}
