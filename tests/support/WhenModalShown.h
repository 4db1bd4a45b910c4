#pragma once
// Acts on a real modal window from a test, from the event loop that the window itself runs: the
// active modal window is looked at on every turn of the event loop until it is the one wanted.
// The looking belongs to a context object of the test's (the record of what the window showed):
// once that goes, the looking stops, so a window that never came leaves nothing to run after the
// test that would write to a record long gone.
#include <QApplication>
#include <QObject>
#include <QTimer>

namespace ombrell::test::detail {

// take(QApplication::activeModalWidget()) acts on the window and returns true once it is the
// one wanted; false: looked at again on the next turn.
template <typename Take>
void whenModalShown(const QObject& context, Take take) {
  QTimer::singleShot(0, &context, [&context, take] {
    if (!take(QApplication::activeModalWidget())) whenModalShown(context, take);
  });
}

}  // namespace ombrell::test::detail
