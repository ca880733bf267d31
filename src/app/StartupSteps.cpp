#include "app/StartupSteps.h"

#include "app/LauncherFiles.h"
#include "login/SocketThread.h"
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

bool StartNetworkWorker(SocketThread_c*& worker) {
  worker = StartWorker() ? Worker() : nullptr;
  return worker != nullptr;
}

void AbortWorkerRequest(SocketThread_c* worker) { worker->Abort(); }

void StopNetworkWorker(SocketThread_c*& worker) {
  worker->RequestClose();
  StopWorker();
  worker = nullptr;
}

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
