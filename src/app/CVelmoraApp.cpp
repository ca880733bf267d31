// SPDX-License-Identifier: MIT
#include "app/CVelmoraApp.h"

#include <optional>
#include <utility>

#include "app/HandOff.h"
#include "app/StartupChecks.h"
#include "app/UserPreferences.h"
#include "common/ErrorLog.h"
#include "common/LauncherFiles.h"
#include "common/Programs.h"
#include "common/Timeouts.h"
#include "login/SocketThread_c.h"
#include "platform/Files.h"
#include "platform/InstallationLock.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "prefs/Preferences.h"
#include "settings/MainCfgImport.h"
#include "skin/Skin_c.h"
#include "ui/Dialog.h"
#include "ui/FrontEnd.h"
#include "ui/MessageBox.h"
#include "upkeep/EssentialDownload.h"
#include "upkeep/FinishPatch.h"
#include "upkeep/IntegrityCheck.h"
#include "windows/NDADialog_c.h"

namespace {

const char kDisconnectQuestion[] =
    "To help us detect and solve network related problems, a report can be automatically sent to Tarvex. These "
    "reports will include some technical information about your system. To toggle sending or no sending of "
    "reports, see the option at 'Settings->Advanced Settings' in the Launcher.\n\nDo you wish to send automatic "
    "'connection lost' reports?";

constexpr const char* kLockFileName = "Velmora.lock";
constexpr const char* kSocketFileName = "Velmora.sock";

// Runs on the socket's thread.
void ShowOnRequest() {
  LogError("Another launcher was started in this installation; this one's windows were brought to the front.");
  if (ui::HasFrontEnd()) ui::Front().BringWindowsToFront();
}

bool IsFirstLaunch() {
  Message cfg = Preferences::Instance().Get("LauncherConfig").ToMessage();
  const void* data = nullptr;
  std::uint32_t size = 0;
  if (cfg.FindData("FirstLaunch", VariantType::Bool, &data, &size) != 0 || !data || size < 1) return false;
  return *static_cast<const std::uint8_t*>(data) != 0;
}

void MarkFirstLaunchDone() {
  auto& prefs = Preferences::Instance();
  Message cfg = prefs.Get("LauncherConfig").ToMessage();
  cfg.RemoveName("FirstLaunch");
  cfg.AddBool("FirstLaunch", false);
  prefs.Set("LauncherConfig", Variant::FromMessage(cfg));
}

// The registry value the Windows launcher read stands here for a web view that was
// checked for this user; with none stored, the front end says whether it has one.
bool WebBrowserUsable() {
  std::optional<std::string> version = platform::ReadUserRegistryValue(
      "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Internet Explorer\\ActiveX Compatibility", "Version");
  if (version) return IsWebBrowserVersionUsable(version->substr(0, 200));
  return ui::HasFrontEnd() && ui::Front().WebViewAvailable();
}

// The working folder first, then the client folder. Only the names built here change
// their separators: the folders' own names stay as they are.
std::string FindClientExecutable() {
  auto& fs = platform::Fs();
  std::string path = platform::WorkingFolder() + platform::NativePath("\\client.exe");
  if (fs.Exists(path)) return path;
  path = ClientFolder() + "client.exe";
  if (fs.Exists(path)) return path;
  return "";
}

}  // namespace

CVelmoraApp::CVelmoraApp() = default;
CVelmoraApp::~CVelmoraApp() = default;

bool CVelmoraApp::InitInstance(const std::vector<std::string>& words) {
  m_words = words;
  RunSequence();
  platform::StopServingShowRequests();
  return false;
}

// Every early return is an exit path of the sequence.
void CVelmoraApp::RunSequence() {
  // One launcher per installation, settled before anything is touched, the log
  // included: two launchers started together would both carry out Rename.ini.
  const std::string root = RootFolder();
  std::string lockProblem;
  platform::LockState lock = platform::TakeInstallationLock(root + kLockFileName, lockProblem);
  // A holder that answers is running: it comes to the front and this one ends. One that
  // does not is on its way out (in its exit routine, say, with the patcher it started
  // starting a launcher again): its lock is waited for a moment.
  if (lock == platform::LockState::HeldElsewhere) {
    if (platform::AskLockHolderToShow(root + kSocketFileName) ||
        (lock = WaitForInstallationLock(root + kLockFileName, lockProblem)) == platform::LockState::HeldElsewhere) {
      BringOtherLauncherWindowsToFront();
      return;
    }
  }
  // Served at once, so a launcher started a moment later finds this one answering.
  std::string serveProblem;
  const bool serving = lock == platform::LockState::Taken &&
                       platform::ServeShowRequests(root + kSocketFileName, ShowOnRequest, serveProblem);

  // The log lives in the client folder; it holds this run's messages only.
  ClientFolder();
  ClearErrorLog();
  if (lock == platform::LockState::Failed) {
    // A read-only installation, say: the window search alone decides, as it used to.
    LogError(lockProblem + "; another launcher started now would not be noticed before its windows show");
  } else if (!serving) {
    LogError(serveProblem + "; a second launcher can only find this one by its windows");
  }

  // Without its skin the launcher cannot show a window (the player was told). Nothing is
  // loaded yet, so there is nothing for Shutdown to keep.
  if (!Skin_c::Instance().SetSkinFolder(LauncherDataFolder() + "skins")) return;

  if (!CheckDirectX()) return;

  // Sockets need no start-up on this platform.
  m_cmdInfo.ParseCommandLine(m_words);

  std::string defaults = CdImageFolder() + "/Gui/Default/MainPrefs.xml";
  if (!LoadPreferences(defaults, true)) {
    ui::AppMessageBox("Fatal error: Unable to load default settings from " + defaults +
                      ".\nThe file might be missing or corrupt.");
    Shutdown();
    return;
  }
  m_bDefaultsLoaded = true;

  // The legacy Main.cfg first, so the player's own preferences win over it.
  ImportMainCfg();
  m_bSavePreferences = LoadUserPreferences(PrefsFolder() + "Prefs.xml");

  // Another launcher brings its own window to the front; this one ends. With the lock
  // held there is none, and a running client or patcher is still asked to quit.
  if (lock == platform::LockState::Taken) {
    AskClientAndPatcherToQuit();
  } else if (FindOtherLauncher()) {
    Shutdown();
    return;
  }

  // What the patcher left in Rename.ini. After an automated patch the patcher is started
  // again to go on; a command file that stayed locked ends the launcher.
  const PatchOutcome patch = FinishPatch();
  if (patch.lockedFatal || (m_cmdInfo.m_bRunAutomated && patch.found)) {
    Shutdown();
    // The patcher starts a launcher again when it is done: that one must find the lock free.
    platform::ReleaseInstallationLock();
    if (m_cmdInfo.m_bRunAutomated)
      StartProgram(PatcherRestartCommand(m_cmdInfo.m_strFileName, m_cmdInfo.m_bBackupPathGiven,
                                         m_cmdInfo.m_strBackupPath));
    return;
  }

  // A patcher download a kill broke off: its partial file can be gigabytes.
  RemoveUnfinishedDownloads();

  // Any plain word skips the agreement.
  if (m_cmdInfo.m_strFileName.empty()) {
    NDADialog_c eula;
    if (eula.DoModal() != ui::IDOK) {
      Shutdown();
      return;
    }
  }

  ReadTimeouts();
  m_bTimeoutsRead = true;
  m_pWorker = StartWorker();
  if (!m_pWorker) {
    Shutdown();
    return;
  }

  std::optional<std::string> versionText = platform::Fs().ReadFile(ClientFolder() + "version.id");
  if (!versionText) {
    ui::AppMessageBox("A critical file named 'Version.id' is missing. Please reinstall Velmora Online.");
    Shutdown();
    return;
  }
  LocalVersionInfo version = ParseVersionId(*versionText);

  bool webBrowser = WebBrowserUsable();
  m_bOleInitialized = webBrowser ? 1 : 0;

  // A failed check has told the player why, and may have started the patcher; only a
  // patcher to download lets the main window open.
  IntegrityOutcome check = CheckIntegrity(version.version);
  if (!check.passed && !check.downloadNeeded) {
    Shutdown();
    return;
  }

  MainWindowSetup setup;
  setup.webBrowser = webBrowser;
  setup.worker = m_pWorker.get();
  setup.localVersion = std::move(version.version);
  setup.largeClient = version.largeClient;
  // Backups of a patch still to be finished are the only copies of what it replaced.
  if (PatchUnfinished(ClientFolder() + "PatchesUndo"))
    LogError("Not cleaning '" + ClientFolder() + "PatchesUndo': it holds a patch still to be finished");
  else
    CleanBackupFolder(ClientFolder() + "PatchesUndo");

  std::string launchPath = FindClientExecutable();
  if (launchPath.empty()) {
    ui::AppMessageBox("The main executable, client.exe, could not be found. Please reinstall Velmora Online.");
    Shutdown();
    return;
  }

  // The first plain word: a command, a server error key for the window, or the client.
  bool launch = true;
  const std::string& word = m_cmdInfo.m_strFileName;
  if (platform::EqualsNoCase(word, "nonda")) {
    // only skipped the agreement
  } else if (platform::EqualsNoCase(word, "nolaunch")) {
    launch = false;
  } else if (word.find_first_of("0123456789") != std::string::npos &&
             word.find_first_of("/\\") == std::string::npos) {
    // A server error key is a bare word with digits; a path such as client2.exe in a
    // folder is still the client to launch.
    setup.errorKey = word;
  } else if (!word.empty()) {
    launchPath = platform::NativePath(word);
  }

  // A test client never downloads essential files.
  if (setup.localVersion != "TESTCLIENT") {
    setup.passEssentialFiles = true;
    setup.essentialFiles = std::move(check.essentialFiles);
  }

  // Asked once, on the first run.
  if (IsFirstLaunch()) {
    ui::Answer answer = ui::MessageBox(kDisconnectQuestion, "Automatically report disconnects?", ui::Buttons::YesNo,
                                       ui::Icon::Exclamation, nullptr);
    Preferences::Instance().Set("SendDisconnectInfo", Variant(answer == ui::Answer::Yes));
  }

  MainWindowOutcome outcome = m_runMainWindow ? m_runMainWindow(setup) : RunMainWindow(std::move(setup));
  ClientLaunch clientLaunch;
  if (outcome.result == ui::IDOK) {
    if (launch) {
      // The client expects a Main.cfg beside its preferences.
      auto& fs = platform::Fs();
      fs.CreateDirectory(PrefsFolder());
      if (!fs.Exists(PrefsFolder() + "Main.cfg")) fs.WriteFile(PrefsFolder() + "Main.cfg", "");
      PrepareClientLaunch(clientLaunch, outcome.handOff, launchPath);
    } else {
      WriteNoLaunchFile(outcome.handOff);
    }
  } else if (outcome.result == ui::IDCANCEL && !launch) {
    platform::Fs().Delete(PrefsFolder() + "nolaunch.arg");
  }
  outcome.handOff.Wipe();

  Shutdown(clientLaunch);
}

void CVelmoraApp::Shutdown(ClientLaunch& launch) {
  if (m_bShutdownDone) return;
  m_bShutdownDone = true;
  // From here on this launcher is going: a new one waits for its lock instead of asking
  // it to the front.
  platform::StopServingShowRequests();

  if (m_pWorker) m_pWorker->Abort();
  if (m_bTimeoutsRead) WriteTimeouts();
  Skin_c::DeleteInstance();
  m_bOleInitialized = 0;
  if (m_pWorker) {
    m_pWorker->RequestClose();
    StopWorker(m_pWorker);
  }

  if (m_bDefaultsLoaded && !m_bSavePreferences) {
    LogError("Settings not saved: " + PrefsFolder() + "Prefs.xml could not be read, nor set aside.");
  } else if (m_bDefaultsLoaded) {
    MarkFirstLaunchDone();
    platform::Fs().CreateDirectory(PrefsFolder());
    std::string path = PrefsFolder() + "Prefs.xml";
    if (!SavePreferences(path)) {
      std::string msg = "Unable to save settings in " + path + ".";
      LogError(msg);
      ui::AppMessageBox(msg + "\nMake sure you have sufficient permissions to write this file.");
    }
  }

  // The restart after the essential download, now that this launcher is done with the
  // installation; the new one takes the lock over.
  if (std::optional<std::string> restart = TakeLauncherRestart()) {
    StartLauncherAgain(*restart);
    platform::ReleaseInstallationLock();
  }

  if (!launch.clientExe.empty()) LaunchClient(launch);
}
