// SPDX-License-Identifier: MIT
// The main window's login flow: OK and its counter, the checks before a login, the
// exchange with the login server, Play, Back, Cancel and close.
#include <cctype>

#include "common/ErrorLog.h"
#include "common/LauncherFiles.h"
#include "common/Programs.h"
#include "common/SiteSettings.h"
#include "common/Timeouts.h"
#include "dimensions/InetConnection_c.h"
#include "dimensions/LauncherConfig.h"
#include "dimensions/ServerInfo_c.h"
#include "login/BinaryStream.h"
#include "login/LoginShared.h"
#include "login/SocketThread.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "settings/DisplayDeviceList.h"
#include "ui/FrontEnd.h"
#include "ui/MessageBox.h"
#include "windows/CVelmoraDlg.h"
#include "windows/CharacterEntry_c.h"
#include "windows/WorkerLink.h"
#include "windows/WorkerNetwork.h"

namespace {

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The version goes onto the patcher's command line; a downloaded list must not be able
// to add words to it.
bool IsPlainVersion(const std::string& v) {
  if (v.empty()) return false;
  for (char c : v)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

std::string AccountKey(int i) { return "Account" + std::to_string(i); }

int ServerPort(const ServerInfo_c& server) {
  if (server.m_nConnectedPort != 0 || server.m_Ports.empty()) return server.m_nConnectedPort;
  return server.m_Ports.front();
}

const char kRegistryKey[] = "Software\\Tarvex\\ZedIdiv";
constexpr std::size_t kMaxDataSource = 255;

}  // namespace

void CVelmoraDlg::OnOK() {
  ++m_nOkCount;
  if (m_nOkCount == 1)
    PostCommand(CMD_LOGIN);
  else if (m_nOkCount == 2)
    PostCommand(CMD_PLAY);
}

void CVelmoraDlg::EnableOkCancel(bool enable) {
  EnableItem(ui::IDCANCEL, enable);
  EnableItem(ui::IDOK, enable);
  InvalidateItem(ui::IDCANCEL);
  InvalidateItem(ui::IDOK);
}

void CVelmoraDlg::OnLogin() {
  // The busy flag is only ever set by a dimension update further down this thread's
  // stack (this command was dispatched from inside its wait): waiting for it here would
  // never end, so the press is dropped and the update finishes first.
  if (m_bBusy || m_bRequestRunning) {
    m_nOkCount = 0;
    return;
  }
  std::string loginUrl = m_strLoginUrl;
  Message cfg = LoadLauncherConfig();
  UpdateMembersFromControls();

  EnableGroup(kLoginGroup, false);
  EnableOkCancel(false);
  if (m_nRecheckTimer) KillTimer(m_nRecheckTimer);

  const std::string dimension = GetItemText(IDC_DIMENSION);
  // The login from here to the hand-off; a refused one is forgotten at the next press.
  m_Login.Wipe();
  m_Login.password = GetItemText(IDC_PASSWORD);
  m_Login.account = GetItemText(IDC_ACCOUNT);
  const std::string& account = m_Login.account;

  std::string message = UnplayableDimensionMessage(dimension, GetCount(IDC_DIMENSION));
  if (!message.empty() && Contains(dimension, " (Down)") && Offline()) message = OfflineMessage();

  if (!message.empty()) {
    ui::AppMessageBox(message);
    m_nOkCount = 0;
  } else if (Contains(dimension, " (Need patch)")) {
    // The OK counter stays at 1: the window is on its way out.
    ServerInfo_c* server = SelectedServer();
    if (server && IsPlainVersion(server->m_strVersion)) {
      StartProgram("VelmoraPatcher.exe " + server->m_strVersion + (m_bLargeClient ? "_EP1" : ""));
      EnableOkCancel(true);
      EnableGroup(kLoginGroup, true);
      EndDialog(ui::IDCANCEL);
    } else {
      if (server)
        LogError("Not starting the patcher: the dimension's version \"" + server->m_strVersion + "\" is not a version");
      ui::AppMessageBox("Programming error(?): Didn't get the dimension you selected!\nPlease select a valid dimension");
    }
  } else if (account.empty() || m_Login.password.empty()) {
    ui::AppMessageBox("You have to type in your username and password to log in to Velmora Online.");
    // The field that is missing, so the player can type it straight away.
    FocusAndSelectText(account.empty() ? IDC_ACCOUNT : IDC_PASSWORD);
    m_nOkCount = 0;
  } else if (ServerInfo_c* server = SelectedServer(); !server) {
    ui::AppMessageBox("Programming error(?): Didn't get the dimension you selected!\nPlease select a valid dimension");
    m_nOkCount = 0;
  } else {
    if (!server->m_strUrl.empty()) loginUrl = server->m_strUrl;

    // The account list as the box holds it; a typed name that never left the box is
    // not one of its entries and is not saved.
    int index = GetCurSel(IDC_ACCOUNT);
    if (index < 0) index = FindComboEntry(IDC_ACCOUNT, account);
    if (index < 0) index = 0;
    const int count = GetCount(IDC_ACCOUNT);
    ReplaceInt16(cfg, "SelectedAccount", static_cast<std::int16_t>(index));
    ReplaceInt16(cfg, "NumAccounts", static_cast<std::int16_t>(count));
    for (int i = 0; i < count; ++i) ReplaceString(cfg, AccountKey(i), GetLBText(IDC_ACCOUNT, i));

    const std::string pageBefore = m_strPageAddress;
    ShowPage(loginUrl);
    const unsigned pagesAtLogin = m_nPagesShown;

    // The intro blocks the window on purpose: nothing is dispatched until it ends.
    if (m_bPlayIntro) {
      const std::string intro = platform::WorkingFolder() + "/intro.exe";
      if (platform::Fs().Exists(intro)) platform::RunAndWait("\"" + intro + "\"");
    }
    StoreLauncherConfig(cfg);

    m_bRequestRunning = true;
    const bool loggedIn = LoginToServer(*server, m_Login);
    m_bRequestRunning = false;

    if (m_bClosing) {
      // The window is being closed; it ends with Cancel whatever the server said.
    } else if (!loggedIn) {
      m_nOkCount = 0;
      // Not left on "connecting": the page from before, unless the failure brought its own.
      if (m_nPagesShown == pagesAtLogin && !pageBefore.empty()) ShowPage(pageBefore);
      SetFocusItem(IDC_ACCOUNT);
      OnDimensionChanged();
    } else if (m_bPlayReady && m_pActiveCharacter) {
      m_bPlayReady = 0;
      OnPlay();
      if (!m_bClosing) EndDialog(ui::IDOK);
    } else if (m_bPlayReady) {
      EndDialog(ui::IDOK);
    } else {
      SetItemText(ui::IDOK, "&Play");
      SetItemText(ui::IDCANCEL, "&Back");
      ShowGroup(kLoginGroup, false);
      ShowGroup(kCharacterGroup, true);
      SetFocusItem(IDC_CHARACTER);
      if (SetupCharacterInfo(m_characterList)) {
        CompleteCharacterBox();
        SetFocusItem(ui::IDOK);
      } else {
        ui::AppMessageBox(
            "SetupCharacterInfo(): Didn't get data from server! Please check your connection and try again");
      }
    }
  }

  m_characterList = LoginResult();
  RequestCloseWorker(m_pWorker);
  EnableGroup(kLoginGroup, true);
  EnableOkCancel(true);
  HideSingleDimension();
}

bool CVelmoraDlg::LoginToServer(ServerInfo_c& server, const LoginCredentials& login) {
  SocketThread_c* w = m_pWorker;
  if (!w) {
    LogError("CVelmoraDlg::LoginToServer(): no network worker");
    return false;
  }
  // The account and the password would go to the server under a key anyone can work out,
  // or under none: nothing is sent.
  if (const std::string& problem = Site().LoginKeyProblem; !problem.empty()) {
    LogError("CVelmoraDlg::LoginToServer(): not logging in: " + SiteSettingsPath() + ": " + problem);
    ui::AppMessageBox("The login settings in '" + SiteSettingsPath() + "' can not be used: " + problem +
                      ".\nNothing was sent to the server. Please reinstall Velmora Online, or contact " +
                      Site().SupportContact + ".");
    return false;
  }
  w->SetTimeout(GeneralTimeout.load());

  w->CheckIfNeedToPatch(LoginServerOf(server), login, GetLocalVersion());
  LoginResult result = w->WaitForResult();
  TakeConnection(server, result.server);
  if (m_bClosing) return false;
  if (result.status == kStatusNotSent) {
    ui::AppMessageBox("Couldn't send version-information to loginhandler!");
    return false;
  }
  if (result.status != kStatusPatchOk) {
    if (result.serverErrorCode != 0) w->ShowServerErrorPage(result);
    if (result.status == kStatusPatchRefused)
      ui::AppMessageBox("Error connecting to server:\n'Clientversion.txt' on the server seems to be incorrect. Please contact " +
                        Site().SupportContact + " so they can fix the error.");
    return false;
  }

  m_strServerAddress = server.m_strConnect;
  m_strServerPort = UnsignedText(static_cast<std::uint32_t>(ServerPort(server)));

  w->SendLoginInfo(login);
  result = w->WaitForResult();
  if (m_bClosing) return false;
  switch (result.status) {
    case kStatusCharacterList:
      m_characterList = std::move(result);
      return true;
    case kStatusPlayData: {
      BinaryStream reply = result.ReplyStream();
      const PlayData play = ReadPlayData(reply);
      if (ui::AppMessageBox("You already have a character logged in. To continue playing using this character, click "
                            "YES.\nIf you want to play with another character, click NO (and try again until you "
                            "don't get this message anymore).",
                            ui::Buttons::YesNo) == ui::Answer::Yes) {
        TakePlayData(play);
        return true;
      }
      w->RequestClose();
      w->WaitForRequest();
      return false;
    }
    case kStatusCharacterActive: {
      BinaryStream reply = result.ReplyStream();
      if (RunActiveCharacterWindow(reply)) {
        m_bPlayReady = 1;
        return true;
      }
      w->RequestClose();
      w->WaitForRequest();
      return false;
    }
    default:
      if (result.serverErrorCode != 0) w->ShowServerErrorPage(result);
      return false;
  }
}

void CVelmoraDlg::OnPlay() {
  // A second OK press that was queued behind the login, or that came during a request,
  // is not a Play: it only gives its count back.
  if (m_bRequestRunning || (!m_pActiveCharacter && GetItemText(ui::IDOK) != "&Play")) {
    if (m_nOkCount > 1) m_nOkCount = 1;
    return;
  }
  if (!IsSelectedDeviceValid()) {
    SelectDefaultDevice();
    ui::AppMessageBox(
        "No valid 3D device: The default device has been automatically selected.\n3D device can be manually selected "
        "in the settings dialog.",
        ui::Buttons::Ok, ui::Icon::Exclamation);
    if (!IsSelectedDeviceValid()) {
      m_nOkCount = 1;
      return;
    }
  }
  if (GetItemText(IDC_CHARACTER).empty() && !m_pActiveCharacter) {
    ui::AppMessageBox("You must select a charactername before playing!");
    m_nOkCount = 1;
    return;
  }

  SocketThread_c* w = m_pWorker;
  EnableItem(ui::IDCANCEL, false);
  EnableItem(ui::IDOK, false);
  if (w) w->SetTimeout(GeneralTimeout.load());

  const std::int16_t saved = ConfigInt16(LoadLauncherConfig(), "SelectedCharacter").value_or(-1);
  const bool selected = SetCurSel(IDC_CHARACTER, saved) >= 0;
  if (!selected && !m_pActiveCharacter) {
    EndDialog(ui::IDOK);
    return;
  }
  const CharacterEntry_c* entry = m_pActiveCharacter ? m_pActiveCharacter.get() : CharacterEntryAt(saved);
  if (!entry) {
    // A row without an entry cannot be played; the player chooses again.
    EnableOkCancel(true);
    m_nOkCount = 1;
    return;
  }

  if (entry->IsCreateNew()) {
    m_strCharacterId = "0";
    m_strC1 = "0";
    m_strC2 = "0";
    m_bPlayReady = 1;
    m_strServerAddress = UnsignedText(DottedAddressValue(m_strServerAddress));
    EnableOkCancel(true);
    EndDialog(ui::IDOK);
    return;
  }

  if (std::optional<std::string> dsn = platform::ReadUserRegistryValue(kRegistryKey, "RdbDsn"))
    m_strDataSource = dsn->substr(0, kMaxDataSource);

  if (!w) {
    LogError("CVelmoraDlg::OnPlay(): no network worker");
    EnableOkCancel(true);
    m_nOkCount = 1;
    return;
  }
  EnableGroup(kCharacterGroup, false);
  m_bRequestRunning = true;
  w->DoLogin(entry->m_Info, m_strDataSource);
  const LoginResult result = w->WaitForResult();
  m_bRequestRunning = false;
  EnableGroup(kCharacterGroup, true);
  EnableOkCancel(true);
  if (m_bClosing) return;

  switch (result.status) {
    case kStatusPlayData: {
      BinaryStream reply = result.ReplyStream();
      TakePlayData(ReadPlayData(reply));
      EndDialog(ui::IDOK);
      return;
    }
    case kStatusNotSent:
    case kStatusRefused:
    case kStatusNoAnswer:
    case kStatusFailed:
      w->Abort();
      OnCancel();
      if (result.serverErrorCode != 0) w->ShowServerErrorPage(result);
      EnableOkCancel(true);
      return;
    case kStatusLoginOther:
      // Without a word the press would seem lost: the player is told to try again.
      --m_nOkCount;
      EnableOkCancel(true);
      ui::AppMessageBox(DimensionBusyMessage(), ui::Buttons::Ok, ui::Icon::Information);
      SetFocusItem(ui::IDOK);
      return;
    default:
      --m_nOkCount;
      EnableOkCancel(true);
      return;
  }
}

void CVelmoraDlg::OnCancel() {
  if (m_bBusy) AbortWorker(m_pWorker);
  if (platform::EqualsNoCase(GetItemText(ui::IDCANCEL), "&Back")) {
    if (m_nRecheckTimer) KillTimer(m_nRecheckTimer);
    AbortWorker(m_pWorker);
    SetItemText(ui::IDCANCEL, "&Cancel");
    SetItemText(ui::IDOK, "&Login");
    SetFocusItem(ui::IDOK);
    ShowPage(m_strShowUrl);
    ClearCharacterEntries();
    for (int id : {int(ui::IDCANCEL), int(ui::IDOK), int(IDC_ACCOUNTPAGE)}) {
      EnableItem(id, true);
      InvalidateItem(id);
    }
    ShowGroup(kCharacterGroup, false);
    ShowGroup(kLoginGroup, true);
    SetFocusItem(IDC_ACCOUNT);
    HideSingleDimension();
    m_nOkCount = 0;
    return;
  }
  EndDialog(ui::IDCANCEL);
}

void CVelmoraDlg::OnClose() {
  m_bClosing = true;
  if (m_nRecheckTimer) KillTimer(m_nRecheckTimer);
  AbortWorker(m_pWorker);
  SetItemText(ui::IDCANCEL, "&Cancel");
  OnCancel();
}
