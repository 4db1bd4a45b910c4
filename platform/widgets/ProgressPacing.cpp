/*
 * Passes offered values on to show_ once the pacer says they are due. SetValue tries at once; if
 * the pacer holds the value back, a single-shot timer leads to ShowDue, which shows it or waits
 * again. The timer needs a running event loop.
 */
#include "platform/widgets/ProgressPacing.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace ombrell {

ProgressPacing::ProgressPacing(Show show, int shown, ProgressPacer::Now now, QObject* parent)
    : QObject(parent), show_(std::move(show)), pacer_(shown, std::move(now)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &ProgressPacing::ShowDue);
}

void ProgressPacing::SetValue(int value) {
  pacer_.Offer(value);
  if (const std::optional<int> due = pacer_.TakeDue()) {
    show_(*due);
  } else if (pacer_.Holding() && !timer_.isActive()) {
    WaitForDue();
  }
}

void ProgressPacing::Reset(int shown) {
  pacer_.Reset(shown);
  timer_.stop();
}

void ProgressPacing::UseClock(ProgressPacer::Now now) {
  timer_.stop();
  pacer_ = ProgressPacer(pacer_.Shown(), std::move(now));
}

void ProgressPacing::ShowDue() {
  if (const std::optional<int> due = pacer_.TakeDue()) {
    show_(*due);
  } else if (pacer_.Holding()) {
    WaitForDue();  // the clock has not got there yet
  }
}

void ProgressPacing::WaitForDue() {
  using std::chrono::milliseconds;
  // Rounded up so that the timer does not fire early: 2.3 ms left waits 3 ms, and nothing left
  // waits 1 ms.
  const auto left = std::chrono::ceil<milliseconds>(pacer_.UntilDue().value_or(milliseconds(0)));
  timer_.start(std::max<int>(1, static_cast<int>(left.count())));
}

}  // namespace ombrell
