/*
 * Runs pending Qt events in the middle of long work, but only on the application object's own
 * thread; elsewhere, or without an application, a call does nothing. Both entry points record the
 * pump, so a forced one also puts off the next sliced one.
 */
#include "platform/core/VB2.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <utility>

namespace ombrell {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSlice = std::chrono::milliseconds(15);

// Touched only on the GUI thread.
Clock::time_point lastPump = Clock::time_point::min();
PumpClock scriptedClock;

Clock::time_point Now() {
  return scriptedClock ? scriptedClock() : Clock::now();
}

QCoreApplication* GuiApplication() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() != app->thread()) return nullptr;
  return app;
}

void PumpEvents() {
  QCoreApplication::processEvents();
  // Read after the events have run, so a slow handler does not use up the slice.
  lastPump = Now();
}

}  // namespace

void DoEvents() {
  if (GuiApplication() == nullptr) return;
  // A sum, because Now() - lastPump could overflow while lastPump is the minimum.
  if (Now() < lastPump + kSlice) return;
  PumpEvents();
}

void DoEventsNow() {
  if (GuiApplication() == nullptr) return;
  PumpEvents();
}

void SetPumpClock(PumpClock clock) {
  scriptedClock = std::move(clock);
  lastPump = Clock::time_point::min();
}

}  // namespace ombrell
