#include "platform/core/ProgressPacer.h"

#include <utility>

namespace ombrell {

ProgressPacer::ProgressPacer(int shown, Now now) : now_(std::move(now)), shown_(shown) {}

void ProgressPacer::Offer(int value) {
  if (value == shown_) {
    held_.reset();
    return;
  }
  // A value held since the last show keeps its time: the latest value takes its place.
  if (!held_) due_ = now_() + kInterval;
  held_ = value;
}

std::optional<int> ProgressPacer::TakeDue() {
  if (!held_ || now_() < due_) return std::nullopt;
  shown_ = *held_;
  held_.reset();
  return shown_;
}

std::optional<ProgressPacer::Clock::duration> ProgressPacer::UntilDue() const {
  if (!held_) return std::nullopt;
  const Clock::duration left = due_ - now_();
  return left > Clock::duration::zero() ? left : Clock::duration::zero();
}

void ProgressPacer::Reset(int shown) {
  shown_ = shown;
  held_.reset();
}

}  // namespace ombrell
