// The main window's login flow: OK, Cancel and close, and the checks before a login.
// The exchange with the login server and the character choice are added here.
#include <cctype>

#include "app/ErrorLog.h"
#include "app/LauncherFiles.h"
#include "dimensions/InetConnection_c.h"
#include "ui/FrontEnd.h"
#include "ui/MessageBox.h"
#include "windows/CVelmoraDlg.h"
#include "windows/WorkerLink.h"

namespace {

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The version goes onto the patcher's command line; a downloaded list must not be able
// to add words to it.
bool IsPlainVersion(const std::string& v) {
  if (v.empty()) return false;
  for (char c : v)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

}  // namespace

void CVelmoraDlg::OnOK() {
  ++m_nOkCount;
  if (m_nOkCount == 1)
    PostCommand(CMD_LOGIN);
  else if (m_nOkCount == 2)
    PostCommand(CMD_PLAY);
}

void CVelmoraDlg::OnLogin() {
  std::string loginUrl = m_strLoginUrl;
  UpdateMembersFromControls();

  EnableGroup(kLoginGroup, false);
  EnableItem(ui::IDCANCEL, false);
  EnableItem(ui::IDOK, false);
  RedrawItem(ui::IDCANCEL);
  RedrawItem(ui::IDOK);
  if (m_nRecheckTimer) KillTimer(m_nRecheckTimer);
  while (m_bBusy) ui::DispatchPending();

  const std::string dimension = GetItemText(IDC_DIMENSION);
  const std::string password = GetItemText(IDC_PASSWORD);
  const std::string account = GetItemText(IDC_ACCOUNT);

  std::string message;
  const bool needsPatch = Contains(dimension, " (Need patch)");
  if (dimension.empty()) {
    message = "You must select a valid Dimension before logging in.";
  } else if (Contains(dimension, " (Down)") || Contains(dimension, " (Old server)") || Contains(dimension, " (Locked)")) {
    if (GetCount(IDC_DIMENSION) <= 1) {
      message = "The Dimension you want to play on is down at the moment, Please try to connect later.";
    } else {
      message = "The Dimension you selected ";
      if (Contains(dimension, " (Down)"))
        message += " is down at the moment.";
      else if (Contains(dimension, " (Old server)"))
        message += " has an older version than you have.";
      else
        message += " is locked.";
      message += "\nPlease select a valid Dimension.";
    }
  }

  if (!message.empty()) {
    ui::AppMessageBox(message);
    m_nOkCount = 0;
  } else if (needsPatch) {
    // The OK counter stays at 1: the window is on its way out.
    ServerInfo_c* server = SelectedServer();
    if (server && IsPlainVersion(server->m_strVersion)) {
      StartProgram("VelmoraPatcher.exe " + server->m_strVersion + (m_bLargeClient ? "_EP1" : ""));
      EnableItem(ui::IDCANCEL, true);
      EnableItem(ui::IDOK, true);
      EnableGroup(kLoginGroup, true);
      EndDialog(ui::IDCANCEL);
    } else {
      if (server)
        LogError("Not starting the patcher: the dimension's version \"" + server->m_strVersion + "\" is not a version");
      ui::AppMessageBox("Programming error(?): Didn't get the dimension you selected!\nPlease select a valid dimension");
    }
  } else if (account.empty() || password.empty()) {
    ui::AppMessageBox("You have to type in your username and password to log in to Velmora Online.");
    SetFocusItem(IDC_ACCOUNT);
    m_nOkCount = 0;
  } else {
    // The exchange with the login server is not part of this build: the checks passed
    // and the window returns to Ready.
    (void)loginUrl;
    LogError("CVelmoraDlg::OnLogin(): checks passed; logging in is not available in this build");
    m_nOkCount = 0;
  }

  RequestCloseWorker();
  EnableGroup(kLoginGroup, true);
  EnableItem(ui::IDCANCEL, true);
  EnableItem(ui::IDOK, true);
  RedrawItem(ui::IDCANCEL);
  RedrawItem(ui::IDOK);
  HideSingleDimension();
}

void CVelmoraDlg::OnPlay() {
  // Play belongs to the character stage, which this build never enters; a second OK
  // press that slipped in before the login command ran does nothing.
}

void CVelmoraDlg::OnCharacterChanged() {
  // The character box is filled only by the login exchange (not in this build).
}

void CVelmoraDlg::OnDeleteCharacter() {
  // The character box is filled only by the login exchange (not in this build).
}

bool CVelmoraDlg::LoginToServer(ServerInfo_c&, const std::string&, const std::string&) { return false; }

void CVelmoraDlg::ClearCharacterEntries() {
  // Entries are only ever added by the login exchange; until then the box holds no
  // item data to free.
  ResetContent(IDC_CHARACTER);
}

void CVelmoraDlg::OnCancel() {
  if (m_bBusy) AbortWorker();
  if (SameNoCase(GetItemText(ui::IDCANCEL), "&Back")) {
    if (m_nRecheckTimer) KillTimer(m_nRecheckTimer);
    AbortWorker();
    SetItemText(ui::IDCANCEL, "&Cancel");
    SetItemText(ui::IDOK, "&Login");
    SetFocusItem(ui::IDOK);
    ShowPage(m_strShowUrl);
    ClearCharacterEntries();
    for (int id : {int(ui::IDCANCEL), int(ui::IDOK), int(IDC_ACCOUNTPAGE)}) {
      EnableItem(id, true);
      RedrawItem(id);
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
  if (m_nRecheckTimer) KillTimer(m_nRecheckTimer);
  AbortWorker();
  SetItemText(ui::IDCANCEL, "&Cancel");
  OnCancel();
}
