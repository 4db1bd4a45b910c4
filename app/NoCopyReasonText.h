#pragma once
// What the window says of a checked file left because its group kept no copy for it.
#include <QString>

#include "engine/LastCopyGuard.h"

namespace ombrell {

// A phrase for a list of refusals, without the full stop of a message.
QString NoCopyReasonText(TNoCopyReason reason);

}  // namespace ombrell
