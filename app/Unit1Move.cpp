// TForm1: moving the checked files into a folder, each under its path below the folder of the
// target list it came from.
#include "app/Unit1.h"

namespace ombrell {

void TForm1::TB_ListView_MoveClick() {}

}  // namespace ombrell
