#pragma once
// TCP places a list of file paths on the clipboard as a file-drop block (DROPFILES header and
// NUL-separated names), which the desktop's file managers paste as copies. It watches its
// owner window for render requests and raises OnRenderFormat from the fourth on.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/core/Component.h"

namespace ombrell {

using TOnRenderFormatEvent = std::function<void(QObject* Sender)>;

class TCP : public TComponent {
 public:
  explicit TCP(TComponent* Owner = nullptr);
  ~TCP() override;

  std::vector<std::string> CopyFiles;
  std::vector<std::string> PasteFiles;  // never filled by the component
  TOnRenderFormatEvent OnRenderFormat;

  // Places CopyFiles on the clipboard when it is not empty; reports no failure.
  void CopyToClipboard();

  // The hooked window's events pass through here; false lets the window handle them too.
  bool HookWndProc(QEvent* event);

  // The file-drop block of the names: the 20-byte header, each name with its NUL, one more
  // NUL; sized to the list.
  static std::vector<char> MakeDropFilesBlock(const std::vector<std::string>& names);

  QWidget* WindowHandle() const { return FWindowHandle; }
  int32_t RenderCount() const { return FRenderCount; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> FWindowHandle;
  int32_t FRenderCount = 0;
};

}  // namespace ombrell
