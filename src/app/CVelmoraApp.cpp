#include "app/CVelmoraApp.h"

#include <optional>

#include "common/ErrorLog.h"
#include "app/HandOff.h"
#include "common/LauncherFiles.h"
#include "common/Programs.h"
#include "app/StartupChecks.h"
#include "app/StartupSteps.h"
#include "common/Timeouts.h"
#include "login/SocketThread.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/WindowSearch.h"
#include "prefs/Preferences.h"
#include "ui/Dialog.h"
#include "ui/FrontEnd.h"
#include "ui/MessageBox.h"
#include "windows/NDADialog_c.h"

namespace {

const char kDisconnectQuestion[] =
    "To help us detect and solve network related problems, a report can be automatically sent to Tarvex. These "
    "reports will include some technical information about your system. To toggle sending or no sending of "
    "reports, see the option at 'Settings->Advanced Settings' in the Launcher.\n\nDo you wish to send automatic "
    "'connection lost' reports?";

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

// Step 20: the working folder first, then the client folder.
std::string FindClientExecutable() {
  auto& fs = platform::Fs();
  std::string path = platform::NativePath(platform::WorkingFolder() + "\\client.exe");
  if (fs.Exists(path)) return path;
  path = platform::NativePath(ClientFolder() + "client.exe");
  if (fs.Exists(path)) return path;
  return "";
}

}  // namespace

CVelmoraApp::CVelmoraApp() = default;
CVelmoraApp::~CVelmoraApp() = default;

bool CVelmoraApp::InitInstance(const std::vector<std::string>& words) {
  m_words = words;
  RunSequence();
  return false;
}

// Every early return is an exit path of the sequence.
void CVelmoraApp::RunSequence() {
  // 1. The log lives in the client folder; it holds this run's messages only.
  ClientFolder();
  ClearErrorLog();

  // 2. Without its skin the launcher cannot show a window. Nothing is loaded yet, so
  // there is nothing for Shutdown to keep.
  if (!SetUpSkin()) return;

  // 3. DirectX.
  if (!CheckDirectX()) return;

  // 4. The command line.
  m_cmdInfo.ParseCommandLine(m_words);

  // 5. Sockets need no start-up on this platform.

  // 6. Default preferences.
  std::string defaults = CdImageFolder() + "/Gui/Default/MainPrefs.xml";
  if (!LoadPreferences(defaults, true)) {
    ui::AppMessageBox("Fatal error: Unable to load default settings from " + defaults +
                      ".\nThe file might be missing or corrupt.");
    Shutdown();
    return;
  }
  m_bDefaultsLoaded = true;

  // 7. and 8.
  ImportLegacyMainCfg();
  m_bSavePreferences = LoadUserPreferences(PrefsFolder() + "Prefs.xml");

  // 9. Another launcher brings its own window to the front; this one ends.
  RunningInstanceFound = false;
  platform::EnumTopLevelWindows(FindRunningInstance);
  if (RunningInstanceFound) {
    Shutdown();
    return;
  }

  // 10. and 11.
  bool patchFinished = FinishInterruptedPatch();
  if (PatchLockedFatalSet() || (m_cmdInfo.m_bRunAutomated && patchFinished)) {
    Shutdown();
    if (m_cmdInfo.m_bRunAutomated)
      StartProgram(PatcherRestartCommand(m_cmdInfo.m_strFileName, m_cmdInfo.m_bBackupPathGiven,
                                         m_cmdInfo.m_strBackupPath));
    return;
  }

  // 12. Any plain word skips the agreement.
  if (m_cmdInfo.m_strFileName.empty()) {
    NDADialog_c eula;
    if (eula.DoModal() != ui::IDOK) {
      Shutdown();
      return;
    }
  }

  // 13. and 14.
  ReadTimeouts();
  m_bTimeoutsRead = true;
  if (!StartNetworkWorker(m_pWorker)) {
    Shutdown();
    return;
  }

  // 15. The local version.
  std::optional<std::string> versionText = platform::Fs().ReadFile(ClientFolder() + "version.id");
  if (!versionText) {
    ui::AppMessageBox("A critical file named 'Version.id' is missing. Please reinstall Velmora Online.");
    Shutdown();
    return;
  }
  LocalVersionInfo version = ParseVersionId(*versionText);

  // 16. The embedded web view.
  bool webBrowser = WebBrowserUsable();
  m_bOleInitialized = webBrowser ? 1 : 0;

  // 17. A failed check has told the player why, and may have started the patcher.
  if (!RunIntegrityCheck(version.version) && !EssentialDownloadNeededSet()) {
    Shutdown();
    return;
  }

  // 18. and 19.
  MainWindowSetup setup;
  setup.webBrowser = webBrowser;
  setup.worker = m_pWorker.get();
  setup.localVersion = std::move(version.version);
  setup.largeClient = version.largeClient;
  CleanPatchesUndo();

  // 20. The client executable.
  std::string launchPath = FindClientExecutable();
  if (launchPath.empty()) {
    ui::AppMessageBox("The main executable, client.exe, could not be found. Please reinstall Velmora Online.");
    Shutdown();
    return;
  }

  // 21. The first plain word.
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
    launchPath = word;
  }

  // 22. A test client never downloads essential files.
  if (setup.localVersion != "TESTCLIENT") {
    setup.passEssentialFiles = true;
    setup.essentialFiles = MissingEssentialFiles();
  }

  // 23. Asked once, on the first run.
  if (IsFirstLaunch()) {
    ui::Answer answer = ui::MessageBox(kDisconnectQuestion, "Automatically report disconnects?", ui::Buttons::YesNo,
                                       ui::Icon::Exclamation, nullptr);
    Preferences::Instance().Set("SendDisconnectInfo", Variant(answer == ui::Answer::Yes));
  }

  // 24. The main window.
  MainWindowOutcome outcome = m_runMainWindow ? m_runMainWindow(setup) : RunMainWindow(setup);
  if (outcome.result == ui::IDOK) {
    if (launch) {
      // The client expects a Main.cfg beside its preferences.
      auto& fs = platform::Fs();
      fs.CreateDirectory(PrefsFolder());
      if (!fs.Exists(PrefsFolder() + "Main.cfg")) fs.WriteFile(PrefsFolder() + "Main.cfg", "");
      PrepareClientLaunch(*this, outcome.handOff, launchPath);
    } else {
      WriteNoLaunchFile(outcome.handOff);
    }
  } else if (outcome.result == ui::IDCANCEL && !launch) {
    platform::Fs().Delete(PrefsFolder() + "nolaunch.arg");
  }
  outcome.handOff.Wipe();

  // 25.
  Shutdown();
}

void CVelmoraApp::Shutdown() {
  if (m_bShutdownDone) return;
  m_bShutdownDone = true;

  if (m_pWorker) AbortWorkerRequest(*m_pWorker);
  if (m_bTimeoutsRead) WriteTimeouts();
  DeleteSkin();
  m_bOleInitialized = 0;
  if (m_pWorker) StopNetworkWorker(m_pWorker);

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

  if (!m_strClientExe.empty()) LaunchClient(*this);
}
