#pragma once
#include <chrono>
#include <functional>

namespace ombrell {

// Processes the pending events of the running Qt application, if there is one. Time-sliced:
// a call within about 15 ms of the last real pump returns at once, so loops may call it per item.
void DoEvents();

// Pumps now, whatever the time slice (for the few places that must show a change at once).
void DoEventsNow();

// The clock the time slice is measured by: the steady clock, unless a test puts a scripted one
// in its place (an empty function gives the steady clock back). Each change forgets the last
// pump, so the next DoEvents pumps. For the GUI thread only.
using PumpClock = std::function<std::chrono::steady_clock::time_point()>;
void SetPumpClock(PumpClock clock);

}  // namespace ombrell
