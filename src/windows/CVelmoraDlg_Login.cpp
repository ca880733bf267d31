// SPDX-License-Identifier: MIT
// The main window carrying out the login flow's steps: the checks before a login, the
// requests to the login server and their waits, Play, Back, Cancel and close.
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
#include "login/SocketThread_c.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "settings/DisplayDeviceList.h"
#include "ui/FrontEnd.h"
#include "ui/MessageBox.h"
#include "windows/CVelmoraDlg.h"
#include "windows/CharacterEntry_c.h"
#include "windows/MainWindowTexts.h"
#include "windows/WorkerLink.h"
#include "windows/WorkerNetwork.h"

namespace {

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
  const LoginFlow::Step step = m_flow.On(LoginFlow::Event::OkPressed);
  if (step.action == LoginFlow::Action::PostLogin)
    PostCommand(CMD_LOGIN);
  else if (step.action == LoginFlow::Action::PostPlay)
    PostCommand(CMD_PLAY);
}

void CVelmoraDlg::EnableOkCancel(bool enable) {
  EnableItem(ui::IDCANCEL, enable);
  EnableItem(ui::IDOK, enable);
  InvalidateItem(ui::IDCANCEL);
  InvalidateItem(ui::IDOK);
}

void CVelmoraDlg::PostRequest(LoginFlow::Request request, ServerInfo_c* server, const CharacterEntry_c* character) {
  SocketThread_c* w = m_pWorker;
  if (!w) return;
  switch (request) {
    case LoginFlow::Request::None:
      break;
    case LoginFlow::Request::PatchCheck:
      if (server) w->CheckIfNeedToPatch(LoginServerOf(*server), m_flow.Login(), GetLocalVersion());
      break;
    case LoginFlow::Request::LoginInfo:
      w->SendLoginInfo(m_flow.Login());
      break;
    case LoginFlow::Request::CharacterLogin:
      if (character) w->DoLogin(m_flow.Login(), character->m_Info, m_strDataSource);
      break;
    case LoginFlow::Request::Close:
      w->RequestClose();
      break;
    case LoginFlow::Request::Abort:
      w->Abort();
      break;
  }
}

void CVelmoraDlg::OnLogin() {
  // The busy flag is only ever set by a dimension update further down this thread's
  // stack (this command was dispatched from inside its wait): waiting for it here would
  // never end, so the press is dropped and the update finishes first.
  if (m_bBusy || m_flow.RequestRunning()) {
    m_flow.On(LoginFlow::Event::LoginBusy);
    return;
  }
  std::string loginUrl = m_strLoginUrl;
  Message cfg = LoadLauncherConfig();
  UpdateMembersFromControls();

  EnableGroup(kLoginGroup, false);
  EnableOkCancel(false);
  if (m_nRecheckTimer) KillTimer(m_nRecheckTimer);

  // The login from here to the hand-off; a refused one is forgotten at the next press,
  // and so is a character an earlier login found active.
  m_flow.SetLogin(GetItemText(IDC_ACCOUNT), GetItemText(IDC_PASSWORD));
  m_characters.ForgetActive();
  const std::string& account = m_flow.Login().account;

  // Decided from the entry's flags: the box's text is the list's name with marks added,
  // and a name may hold a mark's words itself.
  ServerInfo_c* selected = SelectedServer();
  std::string message = MainWindowTexts::UnplayableDimensionMessage(selected, GetCount(IDC_DIMENSION));
  if (!message.empty() && selected && selected->m_bConnectionDown && Offline())
    message = MainWindowTexts::OfflineMessage();

  LoginResult list;
  if (!message.empty()) {
    ui::AppMessageBox(message);
    m_flow.On(LoginFlow::Event::LoginRefused);
  } else if (selected && selected->m_bNeedsPatch) {
    ServerInfo_c* server = selected;
    if (IsPlainVersion(server->m_strVersion)) {
      StartProgram("VelmoraPatcher.exe " + server->m_strVersion + (m_bLargeClient ? "_EP1" : ""));
      EnableOkCancel(true);
      EnableGroup(kLoginGroup, true);
      m_flow.On(LoginFlow::Event::PatchStarted);
      EndDialog(ui::IDCANCEL);
    } else {
      LogError("Not starting the patcher: the dimension's version \"" + server->m_strVersion + "\" is not a version");
      ui::AppMessageBox("Programming error(?): Didn't get the dimension you selected!\nPlease select a valid dimension");
    }
  } else if (account.empty() || m_flow.Login().password.empty()) {
    ui::AppMessageBox("You have to type in your username and password to log in to Velmora Online.");
    // The field that is missing, so the player can type it straight away.
    FocusAndSelectText(account.empty() ? IDC_ACCOUNT : IDC_PASSWORD);
    m_flow.On(LoginFlow::Event::LoginRefused);
  } else if (ServerInfo_c* server = selected; !server) {
    ui::AppMessageBox("Programming error(?): Didn't get the dimension you selected!\nPlease select a valid dimension");
    m_flow.On(LoginFlow::Event::LoginRefused);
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

    const LoginFlow::Action next = LoginToServer(*server, list);

    if (m_flow.Closing()) {
      // The window is being closed; it ends with Cancel whatever the server said.
    } else if (next == LoginFlow::Action::Retry) {
      // Not left on "connecting": the page from before, unless the failure brought its own.
      if (m_nPagesShown == pagesAtLogin && !pageBefore.empty()) ShowPage(pageBefore);
      SetFocusItem(IDC_ACCOUNT);
      OnDimensionChanged();
    } else if (next == LoginFlow::Action::Play) {
      OnPlay();
      if (!m_flow.Closing()) EndDialog(ui::IDOK);
    } else if (next == LoginFlow::Action::EndOk) {
      EndDialog(ui::IDOK);
    } else {
      SetItemText(ui::IDOK, "&Play");
      SetItemText(ui::IDCANCEL, "&Back");
      ShowGroup(kLoginGroup, false);
      ShowGroup(kCharacterGroup, true);
      SetFocusItem(IDC_CHARACTER);
      bool filled = false;
      if (m_pWorker) {
        m_pWorker->SetTimeout(GeneralTimeout.load());
        BinaryStream reply = list.ReplyStream();
        filled = m_characters.Fill(reply);
      }
      if (filled) {
        m_characters.Complete();
        SetFocusItem(ui::IDOK);
      } else {
        ui::AppMessageBox(
            "SetupCharacterInfo(): Didn't get data from server! Please check your connection and try again");
      }
    }
  }

  list = LoginResult();
  RequestCloseWorker(m_pWorker);
  EnableGroup(kLoginGroup, true);
  EnableOkCancel(true);
  HideSingleDimension();
}

LoginFlow::Action CVelmoraDlg::LoginToServer(ServerInfo_c& server, LoginResult& list) {
  SocketThread_c* w = m_pWorker;
  if (!w) {
    LogError("CVelmoraDlg::LoginToServer(): no network worker");
    m_flow.On(LoginFlow::Event::LoginRefused);
    return LoginFlow::Action::Retry;
  }
  // The account and the password would go to the server under a key anyone can work out,
  // or under none: nothing is sent.
  if (const std::string& problem = Site().LoginKeyProblem; !problem.empty()) {
    LogError("CVelmoraDlg::LoginToServer(): not logging in: " + SiteSettingsPath() + ": " + problem);
    ui::AppMessageBox("The login settings in '" + SiteSettingsPath() + "' can not be used: " + problem +
                      ".\nNothing was sent to the server. Please reinstall Velmora Online, or contact " +
                      Site().SupportContact + ".");
    m_flow.On(LoginFlow::Event::LoginRefused);
    return LoginFlow::Action::Retry;
  }
  w->SetTimeout(GeneralTimeout.load());

  // Each answer is an event of the flow; the step it gives is the next request.
  const auto failed = [&] { return m_flow.On(LoginFlow::Event::LoginFailed).action; };
  PostRequest(m_flow.On(LoginFlow::Event::LoginChecked).request, &server);
  LoginResult result = w->WaitForResult();
  TakeConnection(server, result.server);
  if (m_flow.Closing()) return failed();
  if (result.status == kStatusNotSent) {
    ui::AppMessageBox("Couldn't send version-information to loginhandler!");
    return failed();
  }
  if (result.status != kStatusPatchOk) {
    if (result.serverErrorCode != 0) w->ShowServerErrorPage(result);
    if (result.status == kStatusPatchRefused)
      ui::AppMessageBox("Error connecting to server:\n'Clientversion.txt' on the server seems to be incorrect. Please contact " +
                        Site().SupportContact + " so they can fix the error.");
    return failed();
  }

  m_flow.SetServer(server.m_strConnect, static_cast<std::uint32_t>(ServerPort(server)));

  PostRequest(m_flow.On(LoginFlow::Event::PatchAccepted).request);
  result = w->WaitForResult();
  if (m_flow.Closing()) return failed();
  switch (result.status) {
    case kStatusCharacterList:
      list = std::move(result);
      return m_flow.On(LoginFlow::Event::CharacterList).action;
    case kStatusPlayData: {
      BinaryStream reply = result.ReplyStream();
      m_flow.SetPlayData(LoginFlow::ReadPlayData(reply));
      m_flow.On(LoginFlow::Event::LoggedInElsewhere);
      if (ui::AppMessageBox("You already have a character logged in. To continue playing using this character, click "
                            "YES.\nIf you want to play with another character, click NO (and try again until you "
                            "don't get this message anymore).",
                            ui::Buttons::YesNo) == ui::Answer::Yes)
        return m_flow.On(LoginFlow::Event::KeepPlaying).action;
      const LoginFlow::Step declined = m_flow.On(LoginFlow::Event::Declined);
      PostRequest(declined.request);
      w->WaitForRequest();
      return declined.action;
    }
    case kStatusCharacterActive: {
      BinaryStream reply = result.ReplyStream();
      m_flow.On(LoginFlow::Event::CharacterActive);
      if (m_characters.RunActiveCharacterWindow(reply, [this] { return m_flow.Closing(); })) return m_flow.On(LoginFlow::Event::ActiveAccepted).action;
      const LoginFlow::Step declined = m_flow.On(LoginFlow::Event::Declined);
      PostRequest(declined.request);
      w->WaitForRequest();
      return declined.action;
    }
    default:
      if (result.serverErrorCode != 0) w->ShowServerErrorPage(result);
      return failed();
  }
}

void CVelmoraDlg::OnPlay() {
  // A second OK press that was queued behind the login, or that came during a request,
  // is not a Play: it only gives its count back.
  if (m_flow.On(LoginFlow::Event::PlayCommand).action == LoginFlow::Action::Ignore) return;
  if (!IsSelectedDeviceValid()) {
    SelectDefaultDevice();
    ui::AppMessageBox(
        "No valid 3D device: The default device has been automatically selected.\n3D device can be manually selected "
        "in the settings dialog.",
        ui::Buttons::Ok, ui::Icon::Exclamation);
    if (!IsSelectedDeviceValid()) {
      m_flow.On(LoginFlow::Event::PlayHeld);
      return;
    }
  }
  if (GetItemText(IDC_CHARACTER).empty() && !m_characters.Active()) {
    ui::AppMessageBox("You must select a charactername before playing!");
    m_flow.On(LoginFlow::Event::PlayHeld);
    return;
  }

  SocketThread_c* w = m_pWorker;
  EnableItem(ui::IDCANCEL, false);
  EnableItem(ui::IDOK, false);
  if (w) w->SetTimeout(GeneralTimeout.load());

  const std::int16_t saved = ConfigInt16(LoadLauncherConfig(), "SelectedCharacter").value_or(-1);
  const bool selected = SetCurSel(IDC_CHARACTER, saved) >= 0;
  if (!selected && !m_characters.Active()) {
    m_flow.On(LoginFlow::Event::NothingToPlay);
    EndDialog(ui::IDOK);
    return;
  }
  const CharacterEntry_c* entry = m_characters.Active() ? m_characters.Active() : m_characters.EntryAt(saved);
  if (!entry) {
    // A row without an entry cannot be played; the player chooses again.
    EnableOkCancel(true);
    m_flow.On(LoginFlow::Event::PlayHeld);
    return;
  }

  if (entry->IsCreateNew()) {
    m_flow.On(LoginFlow::Event::CreateNew);
    EnableOkCancel(true);
    EndDialog(ui::IDOK);
    return;
  }

  if (std::optional<std::string> dsn = platform::ReadUserRegistryValue(kRegistryKey, "RdbDsn"))
    m_strDataSource = dsn->substr(0, kMaxDataSource);

  if (!w) {
    LogError("CVelmoraDlg::OnPlay(): no network worker");
    EnableOkCancel(true);
    m_flow.On(LoginFlow::Event::PlayHeld);
    return;
  }
  EnableGroup(kCharacterGroup, false);
  PostRequest(m_flow.On(LoginFlow::Event::PlayChecked).request, nullptr, entry);
  const LoginResult result = w->WaitForResult();
  EnableGroup(kCharacterGroup, true);
  EnableOkCancel(true);
  if (m_flow.Closing()) {
    m_flow.SetRequestRunning(false);
    return;
  }

  switch (result.status) {
    case kStatusPlayData: {
      BinaryStream reply = result.ReplyStream();
      m_flow.SetPlayData(LoginFlow::ReadPlayData(reply));
      m_flow.On(LoginFlow::Event::PlayData);
      EndDialog(ui::IDOK);
      return;
    }
    case kStatusNotSent:
    case kStatusRefused:
    case kStatusNoAnswer:
    case kStatusFailed:
      PostRequest(m_flow.On(LoginFlow::Event::PlayFailed).request);
      OnCancel();
      if (result.serverErrorCode != 0) w->ShowServerErrorPage(result);
      EnableOkCancel(true);
      return;
    case kStatusLoginOther: {
      // Without a word the press would seem lost: the player is told to try again.
      const LoginFlow::Step step = m_flow.On(LoginFlow::Event::PlayBusy);
      EnableOkCancel(true);
      if (step.action == LoginFlow::Action::SayBusy)
        ui::AppMessageBox(MainWindowTexts::DimensionBusyMessage(), ui::Buttons::Ok, ui::Icon::Information);
      SetFocusItem(ui::IDOK);
      return;
    }
    default:
      m_flow.On(LoginFlow::Event::PlayNotTaken);
      EnableOkCancel(true);
      return;
  }
}

void CVelmoraDlg::OnCancel() {
  if (m_bBusy) AbortWorker(m_pWorker);
  if (platform::EqualsNoCase(GetItemText(ui::IDCANCEL), "&Back")) {
    if (m_nRecheckTimer) KillTimer(m_nRecheckTimer);
    PostRequest(m_flow.On(LoginFlow::Event::Back).request);
    SetItemText(ui::IDCANCEL, "&Cancel");
    SetItemText(ui::IDOK, "&Login");
    SetFocusItem(ui::IDOK);
    ShowPage(m_strShowUrl);
    m_characters.Clear();
    for (int id : {int(ui::IDCANCEL), int(ui::IDOK), int(IDC_ACCOUNTPAGE)}) {
      EnableItem(id, true);
      InvalidateItem(id);
    }
    ShowGroup(kCharacterGroup, false);
    ShowGroup(kLoginGroup, true);
    SetFocusItem(IDC_ACCOUNT);
    HideSingleDimension();
    return;
  }
  EndDialog(ui::IDCANCEL);
}

void CVelmoraDlg::OnClose() {
  const LoginFlow::Step step = m_flow.On(LoginFlow::Event::Close);
  if (m_nRecheckTimer) KillTimer(m_nRecheckTimer);
  PostRequest(step.request);
  SetItemText(ui::IDCANCEL, "&Cancel");
  OnCancel();
}
