#include "app/GuardedApplication.h"

#include <new>

#include "app/MessageTexts.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

bool DeliverGuarded(const std::function<bool()>& deliver) {
  try {
    return deliver();
  } catch (const std::bad_alloc&) {
    // The handlers that do long work say so themselves; this is for every other one. What the
    // command had taken is given back by now.
    try {
      CurrentMessageDialogs().MessageDlg(QString::fromUtf8(kCommandOutOfMemory), TMsgDlgType::mtError, mbOK);
    } catch (...) {
      // Not even the box could be made: the program goes on without it.
    }
    return false;
  }
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  return DeliverGuarded([&] { return QApplication::notify(receiver, event); });
}

}  // namespace ombrell
