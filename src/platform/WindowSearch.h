// SPDX-License-Identifier: MIT
#pragma once
// Top-level windows of the desktop, by title (X11). With no display, there are none.

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct TopLevelWindow {
  unsigned long handle = 0;
  std::string title;
  // The class part of WM_CLASS ("online.velmora.Launcher" for the launcher's windows).
  std::string windowClass;
  // Where the window's program lies, resolved: the executable of its process
  // (_NET_WM_PID on this machine), then the first two words of its command line, for a
  // program run by an interpreter. Empty when the window names no process of this machine.
  std::vector<std::string> programs;
};

// Calls fn for each top-level window until it returns false (EnumWindows).
void EnumTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& fn);
void BringWindowToFront(unsigned long handle);
// Asks the window to close (the WM_QUIT the Windows launcher posted).
void AskWindowToQuit(unsigned long handle);

}  // namespace platform
