#pragma once
// The component base: an owner destroys the components it owns (Qt's object tree).
#include <QObject>

namespace ombrell {

using TComponent = QObject;

}  // namespace ombrell
