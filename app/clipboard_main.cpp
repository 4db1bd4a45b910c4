// ombrell-clipboard: keeps the clipboard's content of the window program after it has ended, until
// another program takes the clipboard. Started by the window program only; its formats arrive on
// standard input.
#include "platform/widgets/ClipboardKeeper.h"

int main(int argc, char** argv) {
  return ombrell::RunClipboardKeeper(argc, argv);
}
