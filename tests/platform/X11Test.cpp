// SPDX-License-Identifier: MIT
// Window search and display outputs against a private Xvfb that the test starts and stops.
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

#include "platform/DisplayDevices.h"
#include "platform/WindowSearch.h"

namespace {

// Exercises window search, window requests and display listing against a real X server. The
// fixture forks Xvfb, learns its display number through a pipe, sets DISPLAY and opens a
// connection of its own. The test creates windows and properties over that connection, then calls
// the platform functions, which take no display argument. Requests sent by those functions come
// back to the fixture's connection as client messages, so each change is synced to the server
// before the platform code is called.
std::vector<platform::TopLevelWindow> AllWindows() {
  std::vector<platform::TopLevelWindow> all;
  platform::EnumTopLevelWindows([&](const platform::TopLevelWindow& w) {
    all.push_back(w);
    return true;
  });
  return all;
}

// The result points into the given vector, so it lasts until that vector is reassigned or changed;
// null means the handle is not listed.
const platform::TopLevelWindow* Find(const std::vector<platform::TopLevelWindow>& all, unsigned long handle) {
  for (const auto& w : all)
    if (w.handle == handle) return &w;
  return nullptr;
}

// Starts Xvfb on a display number it picks itself (-displayfd) and points DISPLAY at it.
class XvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Xvfb reports its display number through this pipe. Close-on-exec keeps the read end from
    // staying open in the server.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    m_pid = ::fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      ::dup2(fds[1], 3);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24", nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    // The number may arrive in pieces, so text is gathered until the newline that ends it.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      // The short wait lets the loop look at the ten-second deadline again even when nothing
      // arrives.
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[16];
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      // Zero means the write end is closed. The parent closed its copy above, so a child that
      // exits early, such as with 127 when Xvfb is not installed, ends the wait at once.
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    // Skipping leaves SetUp here, but GoogleTest still calls TearDown, which stops the child.
    if (number.find('\n') == std::string::npos) GTEST_SKIP() << "Xvfb did not start";
    // The text "99\n" gives the display name ":99".
    std::string display = ":" + number.substr(0, number.find('\n'));
    ::setenv("DISPLAY", display.c_str(), 1);
    m_display = XOpenDisplay(display.c_str());
    ASSERT_NE(m_display, nullptr);
  }

  void TearDown() override {
    // The connection is closed while the server still runs, because Xlib by default ends the
    // process when it loses its server.
    if (m_display) XCloseDisplay(m_display);
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

  // False asks the server to create the atom if the name is new, so a lookup does not depend on
  // who used it first.
  Atom A(const char* name) { return XInternAtom(m_display, name, False); }

  // A null title leaves that property unset, which lets a test choose which of the two title
  // sources a window has.
  Window MakeWindow(const char* utf8Title, const char* plainTitle, bool acceptsDelete) {
    Window w = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 100, 100, 0, 0, 0);
    if (utf8Title)
      XChangeProperty(m_display, w, A("_NET_WM_NAME"), A("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(utf8Title), static_cast<int>(std::strlen(utf8Title)));
    if (plainTitle) XStoreName(m_display, w, plainTitle);
    if (acceptsDelete) {
      Atom del = A("WM_DELETE_WINDOW");
      XSetWMProtocols(m_display, w, &del, 1);
    }
    XMapWindow(m_display, w);
    // Waits until the server has handled the requests; otherwise another connection could search
    // before the window is there.
    XSync(m_display, False);
    return w;
  }

  // The next client message of the given type, waiting at most two seconds.
  std::optional<XClientMessageEvent> NextClientMessage(Atom type) {
    // Events that do not match are taken off the queue and dropped, so a test must ask for
    // messages in the order they are sent.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      // Events Xlib has already read do not show up on the socket, so its queue is emptied before
      // polling.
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

  // Stays -1 until fork succeeds, and TearDown signals only a positive id; kill with -1 would
  // reach far more than the server.
  pid_t m_pid = -1;
  Display* m_display = nullptr;
};

TEST_F(XvfbTest, FindsWindowsByTitle) {
  Window launcher = MakeWindow("Velmora online - Local version 1.2 \xc3\xa9", "fallback", false);
  Window patcher = MakeWindow(nullptr, "VelmoraPatcher", false);
  auto all = AllWindows();
  ASSERT_NE(Find(all, launcher), nullptr);
  EXPECT_EQ(Find(all, launcher)->title, "Velmora online - Local version 1.2 \xc3\xa9");  // the UTF-8 name wins
  ASSERT_NE(Find(all, patcher), nullptr);
  EXPECT_EQ(Find(all, patcher)->title, "VelmoraPatcher");

  int calls = 0;
  platform::EnumTopLevelWindows([&](const platform::TopLevelWindow&) { return ++calls, false; });
  EXPECT_EQ(calls, 1);  // false ends the enumeration

  // A window manager's client list is the list of top-level windows.
  long list[] = {static_cast<long>(patcher)};
  // Xlib takes format 32 data as an array of long, even where long has 64 bits.
  XChangeProperty(m_display, DefaultRootWindow(m_display), A("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(list), 1);
  XSync(m_display, False);
  all = AllWindows();
  // The launcher window still exists but is not in the client list, so it must drop out of the
  // result.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].handle, patcher);
}

TEST_F(XvfbTest, AsksWindowsToQuitAndToComeForward) {
  Window polite = MakeWindow(nullptr, "Velmora", true);
  Window other = MakeWindow(nullptr, "Velmora", false);
  // This connection plays the window manager, which gets the requests sent to the root.
  XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureRedirectMask);
  // The root selection must be in force before the platform code sends its requests, or they would
  // not be delivered here.
  XSync(m_display, False);

  // This window lists WM_DELETE_WINDOW among its protocols, so it gets the message itself.
  platform::AskWindowToQuit(polite);
  auto msg = NextClientMessage(A("WM_PROTOCOLS"));
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->window, polite);
  EXPECT_EQ(static_cast<Atom>(msg->data.l[0]), A("WM_DELETE_WINDOW"));

  // Without that protocol the request goes to the window manager through the root, and the event's
  // window field names the target.
  platform::AskWindowToQuit(other);
  msg = NextClientMessage(A("_NET_CLOSE_WINDOW"));
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->window, other);

  platform::BringWindowToFront(other);
  msg = NextClientMessage(A("_NET_ACTIVE_WINDOW"));
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->window, other);
}

TEST_F(XvfbTest, ListsTheScreenOutputAndItsModes) {
  auto outputs = platform::ListDisplayOutputs();
  ASSERT_FALSE(outputs.empty());
  EXPECT_TRUE(outputs[0].primary);
  ASSERT_FALSE(outputs[0].modes.empty());
  bool found = false;
  for (const auto& m : outputs[0].modes) {
    // Depth counts the colour bits, while this value counts the storage per pixel, hence 32 beside
    // the depth of 24 checked below.
    EXPECT_EQ(m.bitsPerPixel, 32);  // depth 24 is stored in 32 bits per pixel
    found = found || (m.width == 1024 && m.height == 768);
  }
  EXPECT_TRUE(found);
  // The depth and the 1024x768 mode both follow from the -screen argument given to Xvfb in SetUp.
  auto facts = platform::ReadDisplayFacts();
  EXPECT_EQ(facts.depth, 24);
  EXPECT_EQ(facts.outputs.size(), outputs.size());
  for (const auto& d : facts.devices) EXPECT_FALSE(d.name.empty());
}

}  // namespace
