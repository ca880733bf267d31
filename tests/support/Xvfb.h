// SPDX-License-Identifier: MIT
#pragma once
// GUI tests: a private X server for the test process, and screenshots of it.
//   test::XvfbSession x;                     // starts Xvfb, sets DISPLAY
//   ASSERT_TRUE(x.Ok()) << x.Error();
//   auto png = test::SaveScreenshot("popup", windowId);   // under the build folder

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "support/Wait.h"  // WaitFor: pumps nothing itself

namespace test {

// Starts a display server (args[0] from PATH) that dies with this process; inChild runs
// in the child just before the server takes its place. -1 when it cannot be started.
pid_t StartServer(std::vector<std::string> args, const std::function<void()>& inChild);

class XvfbSession {
 public:
  // Starts "Xvfb -displayfd" on a free display number with the given screen size. The
  // server is killed when the thread that made the session ends, even by a crash, so
  // make it on the test's main thread.
  explicit XvfbSession(int width = 1024, int height = 768);
  ~XvfbSession();  // stops the server by its process id, restores DISPLAY
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  bool Ok() const { return m_pid > 0 && !m_display.empty(); }
  const std::string& Error() const { return m_error; }
  const std::string& Display() const { return m_display; }  // ":N"

 private:
  pid_t m_pid = -1;
  std::string m_display;
  std::string m_error;
  std::optional<std::string> m_oldDisplay;
};

// The folder screenshots go to: <build>/screenshots, or <build>/screenshots/<set> under
// VELMORA_FONT_SET=<set>; created on demand.
std::string ScreenshotFolder();
// Saves a PNG of the whole screen (window 0) or of one X window; returns its path, or
// an empty text when the capture failed.
std::string SaveScreenshot(const std::string& name, unsigned long window = 0);

struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // row by row, 3 bytes a pixel
  bool Ok() const { return width > 0 && height > 0; }
  void At(int x, int y, int& r, int& g, int& b) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
  }
};
// Reads a picture file (PNG, ...) into RGB pixels through imagemagick.
Pixels ReadPixels(const std::string& path);

// Runs a command line through the shell; returns its exit status and, when asked, its output.
int Run(const std::string& command, std::string* output = nullptr);
// The top-level X window whose title is exactly title, found with xdotool; 0 when none.
unsigned long FindWindow(const std::string& title);

// Gives an X window the keyboard focus and waits until the server says it has it, so no
// key goes to a window that is still being mapped.
bool FocusWindow(unsigned long window, std::chrono::milliseconds timeout);
// Focuses the window, then types xdotool key names ("Tab alt+s Return"); the exit status.
int SendKeys(unsigned long window, const std::string& keys);

}  // namespace test
