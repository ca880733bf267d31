// SPDX-License-Identifier: MIT
#pragma once
// The fixture of the platform tests against a private Xvfb that each test starts and stops.
// GoogleTest comes before Xlib, whose None and Bool macros would break it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

namespace platformtest {

// Starts Xvfb on a display number it picks itself (-displayfd) and points DISPLAY at it.
class XvfbTest : public ::testing::Test {
 protected:
  // Forks the server, waits for its display number and connects. On failure or skip the test body
  // does not run, but TearDown does, so it must cope with a half-finished start.
  void SetUp() override {
    int fds[2];
    // Both pipe ends are marked close-on-exec so that the server does not keep the read end open.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    m_pid = ::fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      ::dup2(fds[1], 3);
      // The server's error output is discarded to keep it out of the test log.
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24", nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends on a full line, on the deadline or on end of file; a partial number without its newline
    // counts as not started.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[16];
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      // End of file comes when the child exits without reporting, because the parent has closed
      // its own write end.
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) GTEST_SKIP() << "Xvfb did not start";
    // The newline is cut off, so "7\n" becomes ":7".
    std::string display = ":" + number.substr(0, number.find('\n'));
    ::setenv("DISPLAY", display.c_str(), 1);
    m_display = XOpenDisplay(display.c_str());
    ASSERT_NE(m_display, nullptr);
  }

  void TearDown() override {
    // Must come before the kill: losing the server under an open connection makes Xlib end the
    // process by default.
    if (m_display) XCloseDisplay(m_display);
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

  // Creates the atom when it does not exist yet, since only-if-exists is False.
  Atom A(const char* name) { return XInternAtom(m_display, name, False); }

  // Makes a mapped 100x100 window. Null titles are left unset, and the window stays until the
  // connection closes.
  Window MakeWindow(const char* utf8Title, const char* plainTitle, bool acceptsDelete) {
    Window w = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 100, 100, 0, 0, 0);
    if (utf8Title)
      XChangeProperty(m_display, w, A("_NET_WM_NAME"), A("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(utf8Title), static_cast<int>(std::strlen(utf8Title)));
    // Sets the older WM_NAME property, separate from the UTF-8 one above.
    if (plainTitle) XStoreName(m_display, w, plainTitle);
    if (acceptsDelete) {
      Atom del = A("WM_DELETE_WINDOW");
      XSetWMProtocols(m_display, w, &del, 1);
    }
    XMapWindow(m_display, w);
    // The window must exist on the server before code on another connection looks for it.
    XSync(m_display, False);
    return w;
  }

  // The next client message of the given type, waiting at most two seconds.
  std::optional<XClientMessageEvent> NextClientMessage(Atom type) {
    // Skips and discards other events while waiting, and gives an empty result on timeout.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      // Checks Xlib's own queue first, as poll sees only bytes still waiting in the socket.
      while (XPending(m_display)) {
        XEvent ev;
        XNextEvent(m_display, &ev);
        if (ev.type == ClientMessage && ev.xclient.message_type == type) return ev.xclient;
      }
      pollfd p{ConnectionNumber(m_display), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
    return std::nullopt;
  }

  // Values that TearDown reads as "nothing to stop" and "nothing to close".
  pid_t m_pid = -1;
  Display* m_display = nullptr;
};

}  // namespace platformtest
