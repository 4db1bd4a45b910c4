#pragma once
// A virtual X server of the test's own (Xvfb on a free display), for tests of what only happens
// on X11. Tests skip when Xvfb is not installed (running() is false then).
#include <sys/types.h>

#include <string>
#include <vector>

namespace ombrell::test {

class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool running() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"
  // The environment of a Qt program on this server: DISPLAY, the xcb platform, no session bus,
  // and the rest of the test's environment with set added and unset taken out.
  std::vector<std::string> environment(const std::vector<std::string>& set = {},
                                       const std::vector<std::string>& unset = {}) const;

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace ombrell::test
