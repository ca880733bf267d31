#pragma once
// The start-up and exit steps that belong to other subsystems, one function each, so
// the sequence in CVelmoraApp reads as the list of steps it is.

#include <memory>
#include <string>
#include <vector>

#include "app/HandOff.h"

class SocketThread_c;

// Step 2: the skin folder; false when skin files are missing (the player was told).
bool SetUpSkin();
void DeleteSkin();

// Step 7: the legacy Main.cfg import into the preferences.
void ImportLegacyMainCfg();

// Step 8: the player's preferences over the defaults. A file that is there but cannot be
// read is moved aside under a name that says so, before the exit's save could replace it,
// and the player is told. False when it could not be kept: nothing may save over it then.
bool LoadUserPreferences(const std::string& path);

// Step 10: finishes what the patcher left in Rename.ini; true when there was one.
bool FinishInterruptedPatch();
bool PatchLockedFatalSet();

// Step 14 and Shutdown steps 1 and 5: the network worker.
bool StartNetworkWorker(std::unique_ptr<SocketThread_c>& worker);
void AbortWorkerRequest(SocketThread_c& worker);
void StopNetworkWorker(std::unique_ptr<SocketThread_c>& worker);

// Step 17: false when the installation failed its check (the player was told).
bool RunIntegrityCheck(const std::string& localVersion);
bool EssentialDownloadNeededSet();
std::vector<std::string> MissingEssentialFiles();
// Step 19.
void CleanPatchesUndo();

// Steps 18 and 22 to 24: the main window, set up, run modally, its hand-off data read.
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
