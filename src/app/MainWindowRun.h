// SPDX-License-Identifier: MIT
#pragma once
// The main window's run at the end of start-up: set up from what start-up found, run
// modally, its hand-off data read.

#include <string>
#include <vector>

#include "app/HandOff.h"

class SocketThread_c;

struct MainWindowSetup {
  SocketThread_c* worker = nullptr;  // not owned; null: the window's requests fail
  bool webBrowser = false;
  std::string errorKey;
  bool passEssentialFiles = false;
  std::vector<std::string> essentialFiles;
  std::string localVersion;
  bool largeClient = false;
};
struct MainWindowOutcome {
  int result = 0;
  HandOffData handOff;
};
// Takes the setup apart: the window becomes the one holder of the version and the files.
MainWindowOutcome RunMainWindow(MainWindowSetup setup);
