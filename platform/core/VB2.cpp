#include "platform/core/VB2.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>

namespace ombrell {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSlice = std::chrono::milliseconds(15);

// Touched only on the GUI thread.
Clock::time_point lastPump = Clock::time_point::min();

QCoreApplication* GuiApplication() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() != app->thread()) return nullptr;
  return app;
}

void PumpEvents() {
  QCoreApplication::processEvents();
  lastPump = Clock::now();
}

}  // namespace

void DoEvents() {
  if (GuiApplication() == nullptr) return;
  if (Clock::now() < lastPump + kSlice) return;
  PumpEvents();
}

void DoEventsNow() {
  if (GuiApplication() == nullptr) return;
  PumpEvents();
}

}  // namespace ombrell
