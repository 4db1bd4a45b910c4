#pragma once
// The window program's application object: a command that runs out of memory ends with a message
// instead of ending the program (its busy states are put back as its guards go), and the window
// stays usable.
#include <QApplication>
#include <functional>

namespace ombrell {

// Delivers an event (deliver's result), or tells the user that the memory ran out while it was
// handled and gives false.
bool DeliverGuarded(const std::function<bool()>& deliver);

class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace ombrell
