#pragma once
// The parts of start-up and exit with logic of their own: the player's preferences, the
// network worker and the main window's run.

#include <memory>
#include <string>
#include <vector>

#include "app/HandOff.h"

class SocketThread_c;

// The player's preferences over the defaults. A file that is there but cannot be
// read is moved aside under a name that says so, before the exit's save could replace it,
// and the player is told. False when it could not be kept: nothing may save over it then.
bool LoadUserPreferences(const std::string& path);

// The network worker: started before the version is read, stopped at exit.
bool StartNetworkWorker(std::unique_ptr<SocketThread_c>& worker);
void AbortWorkerRequest(SocketThread_c& worker);
void StopNetworkWorker(std::unique_ptr<SocketThread_c>& worker);

// The main window, set up, run modally, its hand-off data read.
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
MainWindowOutcome RunMainWindow(const MainWindowSetup& setup);
