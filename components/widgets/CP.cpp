#include "components/widgets/CP.h"

#include <QEvent>

#include "platform/widgets/FileClipboard.h"

namespace ombrell {

namespace {

constexpr uint32_t kFileListOffset = 20;
constexpr int32_t kSwallowedRenderRequests = 3;

void WriteUint32(std::vector<char>& block, std::size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    block[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

QWidget* FormOf(TComponent* owner) {
  auto* widget = qobject_cast<QWidget*>(owner);
  return widget && widget->isWindow() ? widget : nullptr;
}

}  // namespace

TCP::TCP(TComponent* Owner) : TComponent(Owner), FWindowHandle(FormOf(Owner)) {
  if (FWindowHandle) FWindowHandle->installEventFilter(this);
}

TCP::~TCP() {
  CopyFiles.clear();
  PasteFiles.clear();
  // Only a window that still has its native window can empty the clipboard; when the form is
  // being destroyed with its components the copied list stays for pasting after the end.
  if (FWindowHandle && FWindowHandle->testAttribute(Qt::WA_WState_Created)) EmptyFileClipboard();
}

std::vector<char> TCP::MakeDropFilesBlock(const std::vector<std::string>& names) {
  std::size_t size = kFileListOffset + 1;
  for (const std::string& name : names)
    size += name.size() + 1;
  std::vector<char> block(size, '\0');
  WriteUint32(block, 0, kFileListOffset);  // pt.x, pt.y, fNC and fWide stay 0
  std::size_t pos = kFileListOffset;
  for (const std::string& name : names) {
    std::copy(name.begin(), name.end(), block.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += name.size() + 1;
  }
  return block;
}

void TCP::CopyToClipboard() {
  if (CopyFiles.empty()) return;
  try {
    PlaceDropFilesOnClipboard(MakeDropFilesBlock(CopyFiles));
  } catch (const std::bad_alloc&) {
    // Reports no failure: nothing reached the clipboard.
  }
}

bool TCP::HookWndProc(QEvent* event) {
  if (event->type() == RenderFormatEventType()) {
    if (FRenderCount < kSwallowedRenderRequests)
      ++FRenderCount;
    else if (OnRenderFormat)
      OnRenderFormat(nullptr);
  }
  return false;
}

bool TCP::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FWindowHandle) return HookWndProc(event);
  return TComponent::eventFilter(watched, event);
}

}  // namespace ombrell
