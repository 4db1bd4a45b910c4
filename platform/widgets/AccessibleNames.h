#pragma once
// Names that assistive technology hears where Qt's own interfaces on Linux pass over a control's
// accessible name: a toolbar is called by its window title, a combo box that takes no typing by
// its current item.
#include <QString>

class QWidget;

namespace ombrell {

// Sets the widget's accessible name and makes it the name a screen reader hears, also for a
// toolbar and a combo box that takes no typing (whose current item is then its value). Set it
// before the box is made editable, if ever.
void SetHeardName(QWidget& widget, const QString& name);

}  // namespace ombrell
