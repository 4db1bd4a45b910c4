#pragma once
// The image list of the toolbars and the popup menu: 85 slots of 16 x 16 pictures, empty where
// the program has no drawing.
#include <QIcon>

namespace ombrell {

class ToolbarImages {
 public:
  static constexpr int kCount = 85;
  static constexpr int kSize = 16;

  // The picture of a slot; a null icon for an empty slot or an index outside the list.
  static QIcon Image(int index);
  static bool HasImage(int index);
};

}  // namespace ombrell
