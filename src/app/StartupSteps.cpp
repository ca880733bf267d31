#include "app/StartupSteps.h"

#include "app/LauncherFiles.h"
#include "login/SocketThread.h"
#include "settings/MainCfgImport.h"
#include "skin/Skin_c.h"
#include "ui/Dialog.h"
#include "upkeep/FinishPatch.h"
#include "upkeep/IntegrityCheck.h"
#include "upkeep/UpkeepState.h"
#include "windows/CVelmoraDlg.h"

bool SetUpSkin() { return Skin_c::Instance().SetSkinFolder(LauncherDataFolder() + "skins"); }

void DeleteSkin() { Skin_c::DeleteInstance(); }

void ImportLegacyMainCfg() { ImportMainCfg(); }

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

MainWindowOutcome RunMainWindow(const MainWindowSetup& setup) {
  MainWindowOutcome outcome;
  CVelmoraDlg dlg;
  ui::SetMainWindow(&dlg);
  dlg.m_bWebBrowser = setup.webBrowser ? 1 : 0;
  dlg.SetLocalVersion(setup.localVersion, setup.largeClient);
  dlg.m_strErrorKey = setup.errorKey;
  if (setup.passEssentialFiles) dlg.SetEssentialFiles(setup.essentialFiles);
  outcome.result = dlg.DoModal();
  if (outcome.result == ui::IDOK) outcome.handOff = HandOffFromWindow(dlg);
  // The login must not stay in the window's controls after it ended.
  dlg.SetItemText(CVelmoraDlg::IDC_ACCOUNT, "namnamnamnam");
  dlg.SetItemText(CVelmoraDlg::IDC_PASSWORD, "wordwordword");
  ui::SetMainWindow(nullptr);
  return outcome;
}
