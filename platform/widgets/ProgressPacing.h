#pragma once
// A progress display shown at the pace of ProgressPacer: values are shown as they come due while
// a loop goes on offering them, and a timer shows the last one once the loop has stopped.
#include <QObject>
#include <QTimer>
#include <functional>

#include "platform/core/ProgressPacer.h"

namespace ombrell {

class ProgressPacing : public QObject {
  Q_OBJECT
 public:
  using Show = std::function<void(int value)>;

  // show puts a value on the display; shown is the value it shows now.
  explicit ProgressPacing(Show show, int shown = 0, ProgressPacer::Now now = ProgressPacer::SteadyNow,
                          QObject* parent = nullptr);

  void SetValue(int value);
  // The display shows value by itself now (its range changed): a value held is dropped.
  void Reset(int shown);

  // Another clock from now on (tests script it).
  void UseClock(ProgressPacer::Now now);

  int Shown() const { return pacer_.Shown(); }
  bool Holding() const { return pacer_.Holding(); }

 private:
  void ShowDue();
  void WaitForDue();

  Show show_;
  ProgressPacer pacer_;
  QTimer timer_;
};

}  // namespace ombrell
