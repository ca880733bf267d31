/*
 * Carries out the steps of start-up and exit that take more than one call: reading the settings,
 * running the network worker and showing the main window. This code keeps no state of its own. The
 * caller owns the worker and lends it to the window through the setup, so the worker must outlive
 * RunMainWindow. A false result from LoadUserPreferences has to be remembered until exit, because
 * it forbids the save.
 */
#include "app/StartupSteps.h"

#include <string>

#include "common/ErrorLog.h"
#include "login/SocketThread.h"
#include "platform/Files.h"
#include "prefs/Preferences.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"
#include "windows/CVelmoraDlg.h"

bool LoadUserPreferences(const std::string& path) {
  if (LoadPreferences(path, false)) return true;
  auto& fs = platform::Fs();
  if (!fs.Exists(path)) return true;  // a first run

  // The first free name: an earlier unreadable file stays as it was kept.
  std::string kept;
  // Stops at the first name that works, or as soon as both move and copy fail for a free name. If
  // all 1000 names are taken, kept stays empty and the failure branch below runs.
  for (int n = 1; n <= 1000 && kept.empty(); ++n) {
    const std::string name = path + ".unreadable" + (n == 1 ? std::string() : "." + std::to_string(n));
    if (fs.Exists(name)) continue;
    if (fs.Move(path, name) || fs.Copy(path, name, false)) kept = name;
    else break;
  }
  const std::string lost =
      "Your settings could not be read from " + path + ", so Velmora Online starts with its default settings.\n";
  if (kept.empty()) {
    LogError("Unreadable settings file " + path + " could not be kept aside; settings will not be saved over it");
    ui::AppMessageBox(lost + "The file could not be set aside, so it is left as it is, and the settings of this "
                             "session will not be saved.",
                      ui::Buttons::Ok, ui::Icon::Exclamation);
    return false;
  }
  LogError("Unreadable settings file " + path + " kept as " + kept);
  ui::AppMessageBox(lost + "The unreadable file is kept as " + kept + ".", ui::Buttons::Ok, ui::Icon::Exclamation);
  return true;
}

bool StartNetworkWorker(std::unique_ptr<SocketThread_c>& worker) {
  worker = StartWorker();
  return worker != nullptr;
}

void AbortWorkerRequest(SocketThread_c& worker) { worker.Abort(); }

// Needs a worker that was started: the pointer is used without a null test.
void StopNetworkWorker(std::unique_ptr<SocketThread_c>& worker) {
  worker->RequestClose();
  StopWorker(worker);
}

MainWindowOutcome RunMainWindow(const MainWindowSetup& setup) {
  MainWindowOutcome outcome;
  CVelmoraDlg dlg;
  // The registered pointer is to a local object, so it is taken back before this function returns.
  ui::SetMainWindow(&dlg);
  dlg.SetWorker(setup.worker);
  dlg.m_bWebBrowser = setup.webBrowser ? 1 : 0;
  dlg.SetLocalVersion(setup.localVersion, setup.largeClient);
  dlg.m_strErrorKey = setup.errorKey;
  if (setup.passEssentialFiles) dlg.SetEssentialFiles(setup.essentialFiles);
  outcome.result = dlg.DoModal();
  // Read only after OK, and before the account and password fields are overwritten, since the data
  // comes from the same window. Any other result leaves handOff at its defaults.
  if (outcome.result == ui::IDOK) outcome.handOff = HandOffFromWindow(dlg);
  // The login must not stay in the window's controls after it ended.
  dlg.SetItemText(CVelmoraDlg::IDC_ACCOUNT, "namnamnamnam");
  dlg.SetItemText(CVelmoraDlg::IDC_PASSWORD, "wordwordword");
  ui::SetMainWindow(nullptr);
  return outcome;
}
