// A helper program of the X11 tests, run under a test's own X server:
//   copy-and-exit KEEPER [--wait] PATH...  places the paths on the clipboard with TCP (with --wait:
//                                          prints "copied" and serves it until standard input has
//                                          something to read), ends as the window program does and
//                                          prints the keeper's process id
//   read FORMAT                            prints the clipboard's data in that format
//   take TEXT                              places TEXT on the clipboard and ends
//   manager                                owns CLIPBOARD_MANAGER, prints "ready", then prints and
//                                          answers each request until standard input closes
//   open PATH                              opens the file with the desktop's program, prints 1 or 0
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "components/widgets/CP.h"
#include "platform/widgets/ClipboardKeeper.h"
#include "platform/widgets/DesktopServices.h"

namespace {

int copyAndExit(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string keeper = argv[2];
  int first = 3;
  const bool wait = argc > first && std::strcmp(argv[first], "--wait") == 0;
  if (wait) ++first;
  ombrell::TCP cp;
  cp.CopyFiles.assign(argv + first, argv + argc);
  cp.CopyToClipboard();
  QCoreApplication::processEvents();
  if (wait) {
    // Serves the clipboard, as the window program does, until standard input says to end.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::cout << "copied" << std::endl;
    QApplication::exec();
  }
  std::cout << ombrell::KeepClipboardAfterExit(keeper) << std::endl;
  return 0;
}

int read(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  const QByteArray bytes = data ? data->data(QString::fromLocal8Bit(argv[2])) : QByteArray();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
  return 0;
}

int take(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QGuiApplication::clipboard()->setText(QString::fromLocal8Bit(argv[2]));
  return QGuiApplication::clipboard()->ownsClipboard() ? 0 : 1;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return value;
}

std::string atomName(xcb_connection_t* c, xcb_atom_t atom) {
  xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
  std::string name =
      reply ? std::string(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply)) : "";
  std::free(reply);
  return name;
}

// Every request is printed by its target and answered as done, as a clipboard manager does once it
// has saved the targets.
void answer(xcb_connection_t* c, const xcb_selection_request_event_t& request) {
  std::cout << "request " << atomName(c, request.target) << std::endl;
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = request.property;
  xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
  xcb_flush(c);
}

int manager() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    screen->root_visual, 0, nullptr);
  xcb_set_selection_owner(c, window, atom(c, "CLIPBOARD_MANAGER"), XCB_CURRENT_TIME);
  xcb_flush(c);
  std::cout << "ready" << std::endl;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
        answer(c, *reinterpret_cast<xcb_selection_request_event_t*>(event));
      std::free(event);
    }
    if (::poll(fds, 2, -1) < 0) break;
    char byte;
    if ((fds[0].revents & (POLLIN | POLLHUP)) && ::read(STDIN_FILENO, &byte, 1) <= 0) break;
    if (xcb_connection_has_error(c)) break;
  }
  xcb_disconnect(c);
  return 0;
}

int open(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  std::cout << (ombrell::OpenExistingLocalFile(argv[2]) ? 1 : 0) << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "copy-and-exit" && argc > 3) return copyAndExit(argc, argv);
  if (mode == "read" && argc == 3) return read(argc, argv);
  if (mode == "take" && argc == 3) return take(argc, argv);
  if (mode == "manager") return manager();
  if (mode == "open" && argc == 3) return open(argc, argv);
  std::cerr << "usage: see the head of ClipboardProbe.cpp\n";
  return 2;
}
