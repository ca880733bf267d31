#include "app/StartupSteps.h"

#include "app/LauncherFiles.h"
#include "skin/Skin_c.h"
#include "ui/Dialog.h"
#include "upkeep/FinishPatch.h"
#include "upkeep/IntegrityCheck.h"
#include "upkeep/UpkeepState.h"

bool SetUpSkin() { return Skin_c::Instance().SetSkinFolder(LauncherDataFolder() + "skins"); }

void DeleteSkin() { Skin_c::DeleteInstance(); }

// NOT WIRED: the legacy settings import lives with the settings pages; until it is
// there an old Main.cfg stays where it is and is not read.
void ImportLegacyMainCfg() {}

bool FinishInterruptedPatch() { return FinishPatch(); }

bool PatchLockedFatalSet() { return PatchLockedFatal; }

// NOT WIRED: the network worker is not in this build yet. Start-up goes on without
// one, so nothing that needs the network can run; m_pWorker stays null.
bool StartNetworkWorker(SocketThread_c*& worker) {
  worker = nullptr;
  return true;
}

void AbortWorkerRequest(SocketThread_c* worker) {}

void StopNetworkWorker(SocketThread_c*& worker) { worker = nullptr; }

bool RunIntegrityCheck(const std::string& localVersion) { return CheckIntegrity(localVersion); }

bool EssentialDownloadNeededSet() { return EssentialDownloadNeeded; }

std::vector<std::string> MissingEssentialFiles() { return EssentialFiles; }

void CleanPatchesUndo() { CleanBackupFolder(ClientFolder() + "PatchesUndo"); }

// NOT WIRED: the main window is not in this build yet; its run ends as the player
// closing it would.
MainWindowOutcome RunMainWindow(const MainWindowSetup& setup) {
  MainWindowOutcome outcome;
  outcome.result = ui::IDCANCEL;
  return outcome;
}
