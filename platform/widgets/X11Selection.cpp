#include "platform/widgets/X11Selection.h"

#include <QGuiApplication>

#ifdef OMBRELL_HAVE_XCB
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace ombrell {

#ifdef OMBRELL_HAVE_XCB
namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// The connection of Qt's xcb platform; none on other platforms (offscreen has the interface but
// no connection).
xcb_connection_t* XcbConnection() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The selection's owner window; XCB_NONE when it has none or the server does not answer.
xcb_window_t SelectionOwner(xcb_connection_t* c, const char* selection) {
  const ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(selection)), selection), nullptr));
  if (!atom) return XCB_NONE;
  const ReplyPtr<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
  return owner ? owner->owner : XCB_NONE;
}

}  // namespace

bool RunsOnX11() {
  return XcbConnection() != nullptr;
}

bool X11SelectionHasOwner(const char* selection) {
  xcb_connection_t* c = XcbConnection();
  return c && SelectionOwner(c, selection) != XCB_NONE;
}

bool X11SelectionOwnedByThisProgram(const char* selection) {
  xcb_connection_t* c = XcbConnection();
  if (!c) return false;
  const xcb_window_t owner = SelectionOwner(c, selection);
  // The server hands each client a range of resource ids: base | (n & mask).
  const xcb_setup_t* setup = xcb_get_setup(c);
  return owner != XCB_NONE && (owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

#else

bool RunsOnX11() {
  return false;
}
bool X11SelectionHasOwner(const char*) {
  return false;
}
bool X11SelectionOwnedByThisProgram(const char*) {
  return false;
}

#endif

}  // namespace ombrell
