#pragma once
// The pace of a progress display: a new value is shown at most once per interval (ten times a
// second), never at once, and the latest value offered is the one shown. A screen reader hears of
// every change shown; a long loop that offers a value per item would keep it talking long after
// the work is done, and a command shorter than the interval changes nothing at all.
#include <chrono>
#include <functional>
#include <optional>

namespace ombrell {

class ProgressPacer {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  static constexpr std::chrono::milliseconds kInterval{100};

  static Clock::time_point SteadyNow() { return Clock::now(); }

  explicit ProgressPacer(int shown = 0, Now now = SteadyNow);

  // A value for the display; it is held until it is due. Offering the value shown drops what is
  // held.
  void Offer(int value);
  // The value to show now, when one is due; from then on it counts as shown.
  std::optional<int> TakeDue();
  // How long until the held value is due (zero when it is); nothing when none is held.
  std::optional<Clock::duration> UntilDue() const;
  // The display shows value by itself now (a new range): what is held is dropped.
  void Reset(int shown);

  int Shown() const { return shown_; }
  bool Holding() const { return held_.has_value(); }

 private:
  Now now_;
  int shown_;
  std::optional<int> held_;
  Clock::time_point due_{};  // of the held value: an interval after the first value held
};

}  // namespace ombrell
