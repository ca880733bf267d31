#pragma once
// Top-level windows of the desktop, by title (X11). With no display, there are none.

#include <functional>
#include <string>

namespace platform {

struct TopLevelWindow {
  unsigned long handle = 0;
  std::string title;
};

// Calls fn for each top-level window until it returns false (EnumWindows).
void EnumTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& fn);
void BringWindowToFront(unsigned long handle);
// Asks the window to close (the WM_QUIT the Windows launcher posted).
void AskWindowToQuit(unsigned long handle);

}  // namespace platform
