// SPDX-License-Identifier: MIT
#pragma once
// GUI tests on Wayland: a private Weston compositor for the test process.
//   test::XvfbSession x;                          // Weston's X11 backend draws into it
//   test::WestonSession weston(test::WestonSession::Backend::X11);
//   ASSERT_TRUE(weston.Ok()) << weston.Error();   // WAYLAND_DISPLAY now names it

#include <sys/types.h>

#include <string>

namespace test {

class WestonSession {
 public:
  // X11: an output window on the current DISPLAY, which takes that server's keyboard
  // and mouse. Headless: no output and no input devices at all.
  enum class Backend { X11, Headless };
  // Starts weston with its own runtime folder and socket and waits for the socket. It
  // is killed when the thread that made the session ends, so make it on the test's
  // main thread.
  explicit WestonSession(Backend backend, int width = 1024, int height = 768);
  ~WestonSession();  // stops the compositor by its process id, restores the environment
  WestonSession(const WestonSession&) = delete;
  WestonSession& operator=(const WestonSession&) = delete;

  bool Ok() const { return m_pid > 0; }
  const std::string& Error() const { return m_error; }
  const std::string& Socket() const { return m_socket; }  // WAYLAND_DISPLAY
  const std::string& RuntimeFolder() const { return m_runtime; }  // XDG_RUNTIME_DIR
  // The X11 backend's output window on the X server, 0 when there is none (yet).
  unsigned long OutputWindow() const;

 private:
  pid_t m_pid = -1;
  std::string m_socket, m_runtime, m_error, m_log;
  std::string m_oldRuntime;
  bool m_hadRuntime = false;
};

}  // namespace test
