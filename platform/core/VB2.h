#pragma once

namespace ombrell {

// Processes the pending events of the running Qt application, if there is one. Time-sliced:
// a call within about 15 ms of the last real pump returns at once, so loops may call it per item.
void DoEvents();

// Pumps now, whatever the time slice (for the few places that must show a change at once).
void DoEventsNow();

}  // namespace ombrell
