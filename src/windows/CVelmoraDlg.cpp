// SPDX-License-Identifier: MIT
#include "windows/CVelmoraDlg.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "common/ErrorLog.h"
#include "common/LauncherFiles.h"
#include "common/ProgressColours.h"
#include "common/SiteSettings.h"
#include "common/Timeouts.h"
#include "dimensions/InetConnection_c.h"
#include "dimensions/LauncherConfig.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "settings/SettingsSheet_c.h"
#include "skin/Skin_c.h"
#include "skin/VelmoraButton_t.h"
#include "skin/VelmoraEdit_c.h"
#include "ui/FrontEnd.h"
#include "ui/MessageBox.h"
#include "windows/CharacterEntry_c.h"
#include "windows/DimensionListFetch.h"
#include "windows/EssentialDownloadAdapter.h"
#include "windows/FallbackPage.h"
#include "windows/MainWindowFiles.h"
#include "windows/MainWindowTexts.h"
#include "windows/WorkerLink.h"
#include "windows/WorkerNetwork.h"

namespace {

// Runs the launcher's main window: login and character controls, a page view and the dimension
// list. OnInitDialog sets the controls up and arms a start timer; when that fires, either the
// essential files are downloaded or a dimension update is posted. OnCommand routes control
// notifications and the posted update, login and play commands to their handlers. Choices are kept
// in the launcher config, which handlers load, change and store again. While a request runs, the
// ticks of the progress bar double as its time-out.
bool& g_dimensionsFetched = TheDimensionListFetch().fetched;
bool& g_dimensionsFromCache = TheDimensionListFetch().fromCache;

// Each search starts from the beginning, so a match formed by an erasure goes too: removing "_EP1"
// from "_E_EP1P1" leaves nothing. part must not be empty, because an empty string is found every
// time and the loop would not end.
std::string RemoveAll(std::string s, const std::string& part) {
  std::size_t at;
  while ((at = s.find(part)) != std::string::npos) s.erase(at, part.size());
  return s;
}

// Keys count from zero: Account0, Account1 and so on. The buffer has room for the seven letters,
// the longest int (11 characters) and the terminator.
std::string AccountKey(int i) {
  char key[24];
  std::snprintf(key, sizeof key, "Account%d", i);
  return key;
}

}  // namespace

// Control ids that are shown, enabled and moved together. ShowGroup and EnableGroup take an array
// of exactly ten, so a change of length has to be made in both groups and in those signatures.
const int CVelmoraDlg::kLoginGroup[10] = {1013, 1029, 1003, 1004, 1012, 1015, 1017, 1008, 1010, 1062};
const int CVelmoraDlg::kCharacterGroup[10] = {1018, 1009, 1016, 1001, 1002, 1011, 1019, 1000, 1024, 1034};

// True only when the list came from the cache and no dimension in it is up; an empty cached list
// counts as offline too.
bool CVelmoraDlg::Offline() {
  if (!g_dimensionsFromCache) return false;
  for (const ServerInfo_c& d : m_pInet->Dimensions())
    if (d.m_bUp) return false;
  return true;
}

CVelmoraDlg::CVelmoraDlg()
    : ui::Dialog(102),
      m_pNetwork(std::make_unique<WorkerNetwork>()),
      m_pInet(std::make_unique<InetConnection_c>(LauncherDataFolder(), m_pNetwork.get())) {
  m_strErrorUrl = "http://" + Site().ProductSite + "/errors/";
  // The hooks capture this, which works because the window owns the connection object. SetNetwork
  // has to install the same three on a replacement.
  m_pInet->SetHooks({[this](const std::string& text) { StartProgress(text); }, [this] { StopProgress(); },
                     [this] { PostClose(); }});
}

// OnDestroy unhooks as well; this covers a window object deleted without that call, so that the
// worker is not left pointing at it.
CVelmoraDlg::~CVelmoraDlg() {
  UnhookWorker(m_pWorker, this);
  m_flow.Wipe();
}

// Only stores the pointer here and in the network object. The hook itself is set in OnInitDialog,
// so the worker has to be given before the dialog is initialised.
void CVelmoraDlg::SetWorker(SocketThread_c* worker) {
  m_pWorker = worker;
  m_pNetwork->SetWorker(worker);
}

const std::string& CVelmoraDlg::GetLocalVersion() const { return m_pInet->LocalVersion(); }

// Call before the start timer fires, since that is when the flag decides between a file download
// and a dimension update. The flag is taken from files before the move empties it.
void CVelmoraDlg::SetEssentialFiles(std::vector<std::string> files) {
  m_bEssentialDownloadPending = files.empty() ? 0 : 1;
  m_EssentialFiles = std::move(files);
}

void CVelmoraDlg::SetLocalVersion(std::string version, bool largeClient) {
  m_bLargeClient = largeClient;
  m_pInet->SetLocalVersion(std::move(version));
}

// The new connection borrows network, which must outlive it. The local version is carried over
// before the old object is destroyed, and pointers to that object's dimensions are no longer valid
// afterwards.
void CVelmoraDlg::SetNetwork(DimensionNetwork* network) {
  auto inet = std::make_unique<InetConnection_c>(LauncherDataFolder(), network);
  inet->SetLocalVersion(m_pInet->LocalVersion());
  inet->SetHooks({[this](const std::string& text) { StartProgress(text); }, [this] { StopProgress(); },
                  [this] { PostClose(); }});
  m_pInet = std::move(inet);
}

// --- groups and helpers ---------------------------------------------------------------

void CVelmoraDlg::ShowGroup(const int (&group)[10], bool show) {
  for (int id : group) ShowItem(id, show);
}

void CVelmoraDlg::EnableGroup(const int (&group)[10], bool enable) {
  for (int id : group) EnableItem(id, enable);
}

// The texts are gathered in box order, so the index that comes back is also the row in the box.
// Callers read a negative result as no match.
int CVelmoraDlg::FindComboEntry(int boxId, const std::string& text) const {
  std::vector<std::string> items;
  for (int i = 0, n = GetCount(boxId); i < n; ++i) items.push_back(GetLBText(boxId, i));
  return MainWindowTexts::FindComboEntry(items, text);
}

// The row's item data, not its position, identifies the dimension. The result is null with no
// selection, and otherwise belongs to m_pInet, so it must not be kept across SetNetwork.
ServerInfo_c* CVelmoraDlg::SelectedServer() {
  int sel = GetCurSel(IDC_DIMENSION);
  if (sel < 0) return nullptr;
  return m_pInet->GetDimension(GetItemData(IDC_DIMENSION, sel));
}

void CVelmoraDlg::UpdateMembersFromControls() {
  m_bPlayIntro = GetCheck(IDC_PLAYINTRO) ? 1 : 0;
}

// Acts only on exactly one entry, where there is nothing to choose; an empty box is left as it is.
void CVelmoraDlg::HideSingleDimension() {
  if (GetCount(IDC_DIMENSION) == 1) {
    ShowItem(IDC_DIMENSION, false);
    ShowItem(IDC_DIMENSION_LABEL, false);
  }
}

// --- set-up -----------------------------------------------------------------------------

bool CVelmoraDlg::OnInitDialog() {
  Skin_c::Instance().ReloadForDisplayChange();

  // The template holds both views. The one not used is destroyed, not just hidden, because
  // LayoutViews picks the view by asking whether IDC_BROWSER still exists.
  if (m_bWebBrowser) {
    ShowItem(IDC_TEXTVIEW, false);
    DestroyItem(IDC_TEXTVIEW);
    // A page server that does not answer leaves the view blank: the player is told that
    // the page is on its way instead.
    SetLoadingPage(IDC_BROWSER, FallbackPageHtml(MainWindowTexts::PageLoadingText()), kFallbackPageBackground);
  } else {
    ShowItem(IDC_BROWSER, false);
    DestroyItem(IDC_BROWSER);
    m_textView = std::make_unique<VelmoraEdit_c>();
    m_textView->Attach(*this, IDC_TEXTVIEW);
  }
  // Every push button of the template is owner-drawn, so each needs its painter: left
  // without one, OK, Cancel and Account would show no face at all with the web view.
  const std::pair<std::unique_ptr<VelmoraButton_t>*, int> buttons[] = {
      {&m_btnDeleteName, IDC_DELETENAME}, {&m_btnSettings, IDC_SETTINGS}, {&m_btnDeleteCharacter, IDC_DELETECHARACTER},
      {&m_btnOK, ui::IDOK},               {&m_btnCancel, ui::IDCANCEL},  {&m_btnAccountPage, IDC_ACCOUNTPAGE}};
  for (const auto& [button, id] : buttons) {
    *button = std::make_unique<VelmoraButton_t>();
    (*button)->Attach(*this, id);
  }

  SetBarColour(IDC_PROGRESS, ProgressBarColour);
  SetBkColour(IDC_PROGRESS, ProgressBackColour);

  Message cfg = LoadLauncherConfig();
  ui::Rect rect{0, 0, 800, 600};
  if (HasItem(IDC_PANEL)) {
    // LayoutViews keeps this much height free below the page view.
    m_nPanelHeight = GetItemRect(IDC_PANEL).Height();
    ui::Size screen = ui::HasFrontEnd() ? ui::Front().ScreenSize() : ui::Size{1024, 768};
    int w = std::min(800, screen.cx);
    int h = std::min(600, screen.cy);
    auto x = ConfigInt16(cfg, "DisplayXPos");
    auto y = ConfigInt16(cfg, "DisplayYPos");
    int left, top;
    // A stored position counts only if the whole window fits on the screen. On 1024x768 with an
    // 800x600 window, a stored x of 224 fails, as 224 + 800 is not below 1024, and the window is
    // centred at 112, 84.
    if (x && y && *x >= 0 && *y >= 0 && *x + w < screen.cx && *y + h < screen.cy) {
      left = *x;
      top = *y;
    } else {
      left = (screen.cx - w) / 2;
      top = (screen.cy - h) / 2;
    }
    rect = {left, top, left + w, top + h};
  }

  // ShowErrorPage returns at once until this is set, so it has to come before the error page
  // below.
  m_bInitialised = 1;
  SetWindowText(GetWindowText() + " - Local Version: " + GetLocalVersion());

  ShowGroup(kCharacterGroup, false);
  ShowGroup(kLoginGroup, true);
  SetFocusItem(IDC_ACCOUNT);
  // Stays hidden until OnUpdateDimensions has filled the box and knows whether there is a choice
  // to offer.
  ShowItem(IDC_DIMENSION, false);
  ShowItem(IDC_DIMENSION_LABEL, false);

  HookWorker(m_pWorker, this);

  // Sets m_nErrorNumber and m_strShowUrl, which decide the first page: a non-zero error number
  // wins over the normal page.
  ReadDataFiles();
  if (m_nErrorNumber != 0)
    ShowErrorPage(m_nErrorNumber, -1);
  else
    ShowPage(m_strShowUrl);

  FillAccountBox();
  if (auto text = platform::Fs().ReadFile(m_pInet->DataFolder() + "pfnrmap.dat")) {
    SkippedLines skipped(m_pInet->DataFolder() + "pfnrmap.dat");
    ParsePlayfields(*text, m_characters.Playfields(), &skipped);
  }

  m_lastViewRect = GetItemRect(m_bWebBrowser ? IDC_BROWSER : IDC_TEXTVIEW);
  // LayoutViews sets this flag. If MoveWindow did not lead to OnSize, the flag is still false and
  // the layout is run by hand, so the controls are placed in either case.
  m_bLaidOut = false;
  MoveWindow(rect);
  if (!m_bLaidOut) {
    ui::Rect client = GetClientRect();
    OnSize(client.Width(), client.Height());
  }
  // The rest of the start-up continues in OnTimer, once this method has returned.
  SetTimer(kStartTimer, 500);
  return true;
}

void CVelmoraDlg::ReadDataFiles() {
  const std::string folder = m_pInet->DataFolder();
  // The built-in error address goes in first, so that it survives when the address file is
  // missing.
  UrlSettings urls;
  urls.errorBase = m_strErrorUrl;
  if (auto text = platform::Fs().ReadFile(folder + "velmoralauncher.url")) {
    SkippedLines skipped(folder + "velmoralauncher.url");
    ParseUrlFile(*text, platform::ExecutableFolder(), m_strErrorKey, urls, &skipped);
  }
  m_strShowUrl = urls.showUrl;
  m_strAccountUrl = urls.accountUrl;
  m_strLoginUrl = urls.loginUrl;
  m_strErrorUrl = urls.errorBase;
  m_nErrorNumber = urls.errorNumber;
  if (auto text = platform::Fs().ReadFile(folder + "professions.txt")) {
    SkippedLines skipped(folder + "professions.txt");
    ParseProfessions(*text, m_characters.Professions(), &skipped);
  }
}

// NumAccounts says how many keys to look for: a value of 2 reads Account0 and Account1. A missing
// count reads as 0 and gives an empty box, and a missing or empty name adds no row.
void CVelmoraDlg::FillAccountBox() {
  Message cfg = LoadLauncherConfig();
  int count = ConfigInt16(cfg, "NumAccounts").value_or(0);
  int selected = ConfigInt16(cfg, "SelectedAccount").value_or(0);
  if (selected > count) selected = 0;
  ResetContent(IDC_ACCOUNT);
  for (int i = 0; i < count; ++i) {
    auto name = ConfigString(cfg, AccountKey(i));
    if (name && !name->empty()) AddString(IDC_ACCOUNT, *name);
  }
  SetCurSel(IDC_ACCOUNT, selected);
}

// --- timers and the dimension update ------------------------------------------------------

void CVelmoraDlg::OnTimer(unsigned id) {
  // This timer has two uses: the start-up delay, and the 30-second recheck that OnUpdateDimensions
  // arms when the chosen dimension is down. It is killed at once so that it fires only once per
  // arming.
  if (id == kStartTimer) {
    KillTimer(kStartTimer);
    if (m_bEssentialDownloadPending) {
      // The window closes once the files are in: until then Login, Cancel and Settings
      // would do nothing, and say so.
      for (int id : {int(ui::IDOK), int(ui::IDCANCEL), int(IDC_SETTINGS)}) {
        EnableItem(id, false);
        RedrawItem(id);
      }
      // A callback, when set, takes the place of the built-in download.
      if (m_essentialDownload) {
        m_essentialDownload(*this);
      } else {
        DownloadEssentialFiles(*this);  // ends by starting a new launcher and closing this window
      }
    } else {
      // Posted, not called, so that it passes through OnCommand, which drops it while a login
      // request is running.
      PostCommand(CMD_UPDATE_DIMENSIONS);
    }
    return;
  }
  if (id == kProgressTimer) {
    // A download's bar shows its own progress, and a slow download is no time-out.
    if (m_bEssentialDownloadPending) return;
    // StartProgress sets two ticks per unit of GeneralTimeout and a tick lasts 500 ms, so a
    // setting of 30 gives 60 ticks, or 30 seconds, before the request is aborted.
    if (--m_nProgressTicks <= 0) {
      AbortWorker(m_pWorker);
      StopProgress();
    } else {
      StepIt(IDC_PROGRESS);
    }
  }
}

// OnDestroy dispatches messages until m_bBusy is false, so every way out of this method has to
// clear it. The login button stays disabled for the duration, so no login can be started from it
// halfway through an update.
void CVelmoraDlg::OnUpdateDimensions() {
  m_bBusy = true;
  EnableItem(ui::IDOK, false);
  RedrawItem(ui::IDOK);
  std::string title = GetWindowText();
  SetWindowText(title + " - Downloading dimensions...");

  // Once a list has been had, live or cached, later calls skip the download and only refill the
  // box. The live list is tried first and the cache second; the player is asked only when both
  // fail.
  if (!g_dimensionsFetched) {
    for (;;) {
      if (m_pInet->DownloadDimensions()) {
        g_dimensionsFetched = true;
        g_dimensionsFromCache = false;
        break;
      }
      if (m_pInet->LoadCachedDimensions()) {
        g_dimensionsFetched = true;
        g_dimensionsFromCache = true;
        ui::AppMessageBox("Warning: Could not retrieve dimension information. Using cached data.", ui::Buttons::Ok,
                          ui::Icon::Exclamation);
        break;
      }
      ui::Answer a = ui::AppMessageBox(
          "Error getting valid dimensions from the dimension-server.\nIf the problem persists, try to increase the "
          "dimension-check timeout under Advanced Settings.\nIf this does not solve the problem, contact " +
              Site().SupportContact +
              "\n\nClick 'Retry' to try again, click 'Abort' to quit, or click 'Ignore' to ignore this message.",
          ui::Buttons::AbortRetryIgnore, ui::Icon::Information);
      if (a == ui::Answer::Retry) continue;
      if (a == ui::Answer::Abort) {
        // This path leaves before the common end of the method, so it has to undo the busy flag,
        // button and title itself. A busy flag left set would keep OnDestroy waiting.
        m_bBusy = false;
        EnableItem(ui::IDOK, true);
        RedrawItem(ui::IDOK);
        SetWindowText(title);
        PostClose();
        return;
      }
      break;  // Ignore: the next update tries again
    }
  }

  SetWindowText(title + " - Updating dimensions...");
  platform::Clk().Sleep(50);

  bool olderDimension = false;
  if (HasItem(IDC_DIMENSION)) {
    m_pInet->UpdateDimensionBox(this, IDC_DIMENSION);
    if (ServerInfo_c* server = SelectedServer()) {
      if (!server->m_bUp) {
        // Reuses the start timer, so OnTimer posts another update in 30 seconds. The id is
        // remembered so that the recheck can be cancelled when the dimension is up or the window
        // is destroyed.
        SetTimer(kStartTimer, 30000);
        m_nRecheckTimer = kStartTimer;
      } else if (m_nRecheckTimer) {
        KillTimer(m_nRecheckTimer);
        m_nRecheckTimer = 0;
      }
      SetItemText(ui::IDOK, server->m_bNeedsPatch ? "Patch" : "Login");
      // The title still carries the suffix of an earlier update, so that is cut before the new one
      // is added; otherwise it would grow with each update. A version "18.8_EP1" is shown as
      // "18.8".
      std::size_t cut = title.find(" - Remote version:");
      if (cut != std::string::npos) title.erase(cut);
      title += " - Remote version: " + RemoveAll(server->m_strVersion, "_EP1") + " - Expansion: " +
               (m_bLargeClient ? "QX/ZR/JD (Large Client)" : "None/JD (Small Client)");
      olderDimension = server->m_bOldServer;
    }
    // With a single dimension there is nothing to choose, so box and label are hidden.
    bool show = GetCount(IDC_DIMENSION) != 1;
    ShowItem(IDC_DIMENSION, show);
    ShowItem(IDC_DIMENSION_LABEL, show);
  } else {
    m_pInet->UpdateDimensionBox(nullptr, IDC_DIMENSION);
    LogError("Couldn't get dimension combobox ptr! Serious memory-issue?");
  }

  SetWindowText(title);
  // For an older dimension the button disabled at the top of this method stays disabled.
  if (!olderDimension) {
    EnableItem(ui::IDOK, true);
    RedrawItem(ui::IDOK);
  }
  m_bBusy = false;
}

void CVelmoraDlg::OnDimensionChanged() {
  Message cfg = LoadLauncherConfig();
  std::string saved = ConfigString(cfg, "SelectedDimension").value_or(std::string());
  // Removed first, so a choice that cannot be resolved leaves no stale name in the config.
  cfg.RemoveName("SelectedDimension");
  int sel = GetCurSel(IDC_DIMENSION);
  // With no row selected, the saved name is looked up instead, without anything from " (" on:
  // "Name (down)" is searched for as "Name".
  if (sel < 0) {
    std::size_t cut = saved.find(" (");
    sel = FindComboEntry(IDC_DIMENSION, cut == std::string::npos ? saved : saved.substr(0, cut));
  }
  if (sel >= 0) {
    if (ServerInfo_c* server = m_pInet->GetDimension(GetItemData(IDC_DIMENSION, sel)))
      cfg.AddString("SelectedDimension", server->m_strDescription);
  }
  StoreLauncherConfig(cfg);
  // A request still running was made for the former choice, so it is dropped before the update.
  AbortWorker(m_pWorker);
  OnUpdateDimensions();
  // The box was refilled under the player's hands: the focus goes back to it, so the
  // next key (Enter for Login or Patch) reaches the window.
  SetFocusItem(IDC_DIMENSION);
}

// --- progress --------------------------------------------------------------------------

void CVelmoraDlg::StartProgress(const std::string& text) {
  // The doubling is done in 64 bits and then clamped: 2000000000 would become 4000000000, which an
  // int cannot hold, and ends as INT_MAX. With zero or less the first tick already counts as a
  // time-out.
  m_nProgressTicks =
      static_cast<int>(std::clamp<std::int64_t>(2 * std::int64_t(GeneralTimeout.load()), INT_MIN, INT_MAX));
  ShowItem(IDC_PROGRESS, true);
  SetRange(IDC_PROGRESS, 0, m_nProgressTicks);
  SetPos(IDC_PROGRESS, 1);
  SetStep(IDC_PROGRESS, 1);
  SetTimer(kProgressTimer, 500);
  if (!text.empty()) {
    ShowItem(IDC_PROGRESS_LABEL, true);
    SetItemText(IDC_PROGRESS_LABEL, text);
  }
}

// Reached both through the connection's hook and from the time-out in OnTimer, so both ends of a
// request leave the bar hidden and the timer stopped.
void CVelmoraDlg::StopProgress() {
  ShowItem(IDC_PROGRESS, false);
  m_nProgressTicks = 0;
  KillTimer(kProgressTimer);
  SetPos(IDC_PROGRESS, 0);
  SetItemText(IDC_PROGRESS_LABEL, "");
  ShowItem(IDC_PROGRESS_LABEL, false);
}

// --- commands --------------------------------------------------------------------------

bool CVelmoraDlg::OnCommand(int id, int notification) {
  // A known id returns true even when its notification is one that is ignored here; false is left
  // for ids this window does not handle.
  switch (id) {
    case IDC_ACCOUNTPAGE:
      if (notification == ui::BN_CLICKED) OnAccountPage();
      return true;
    case IDC_ACCOUNT:
      if (notification == ui::CBN_KILLFOCUS) OnAccountKillFocus();
      return true;
    case IDC_PASSWORD:
      if (notification == ui::EN_KILLFOCUS) OnPasswordKillFocus();
      return true;
    case IDC_DIMENSION:
      if (notification == ui::CBN_SELCHANGE) OnDimensionChanged();
      return true;
    case IDC_CHARACTER:
      if (notification == ui::CBN_SELCHANGE) m_characters.OnChanged();
      return true;
    case IDC_SETTINGS:
      if (notification == ui::BN_CLICKED) OnSettings();
      return true;
    case IDC_PLAYINTRO:
      if (notification == ui::BN_CLICKED) OnPlayIntroClicked();
      return true;
    case IDC_DELETECHARACTER:
      if (notification == ui::BN_CLICKED) m_characters.DeleteSelected(m_pWorker, m_flow);
      return true;
    case IDC_DELETENAME:
      if (notification == ui::BN_CLICKED) OnDeleteName();
      return true;
    case CMD_UPDATE_DIMENSIONS:
      // Not while a login request waits: the update would post a second request. A failed
      // login runs the update itself.
      if (!m_flow.RequestRunning()) OnUpdateDimensions();
      return true;
    case CMD_LOGIN:
      OnLogin();
      return true;
    case CMD_PLAY:
      OnPlay();
      return true;
    default:
      return false;
  }
}

void CVelmoraDlg::OnAccountKillFocus() {
  if (m_bRefocusing) return;
  const std::string name = GetItemText(IDC_ACCOUNT);
  if (name.size() > 39) {
    RefuseAndRefocus("Playername can not be more than 39 characters!", IDC_ACCOUNT);
    return;
  }
  if (name.empty()) return;
  // The search is exact, case included. A name already in the box is just selected, while a new
  // one is added and the password cleared, as that was typed for another account.
  int found = -1;
  for (int i = 0, n = GetCount(IDC_ACCOUNT); i < n; ++i)
    if (GetLBText(IDC_ACCOUNT, i) == name) {
      found = i;
      break;
    }
  if (found >= 0) {
    SetCurSel(IDC_ACCOUNT, found);
  } else {
    // The row comes from AddString, as the box may not put a new entry last.
    int added = AddString(IDC_ACCOUNT, name);
    SetCurSel(IDC_ACCOUNT, added);
    SetItemText(IDC_PASSWORD, "");
  }
  Message cfg = LoadLauncherConfig();
  ReplaceInt16(cfg, "SelectedAccount", static_cast<std::int16_t>(GetCurSel(IDC_ACCOUNT)));
  StoreLauncherConfig(cfg);
}

void CVelmoraDlg::OnPasswordKillFocus() {
  if (m_bRefocusing) return;
  // 19 characters pass; 20 or more are refused.
  if (GetItemText(IDC_PASSWORD).size() >= 20) RefuseAndRefocus("Password can not be more than 19 characters!", IDC_PASSWORD);
}

void CVelmoraDlg::RefuseAndRefocus(const std::string& message, int id) {
  // Putting the focus back takes it from the other field, whose own check must not
  // answer with a message and a focus change of its own: with both fields too long the
  // two would send the focus to and fro for ever.
  m_bRefocusing = true;
  ui::AppMessageBox(message);
  FocusAndSelectText(id);
  m_bRefocusing = false;
}

void CVelmoraDlg::OnDeleteName() {
  const std::string name = GetItemText(IDC_ACCOUNT);
  if (ui::AppMessageBox("Are you sure you would like to remove username and password for the entry '" + name +
                            "' ?",
                        ui::Buttons::YesNo) != ui::Answer::Yes)
    return;
  Message cfg = LoadLauncherConfig();
  // Only the first matching row goes. The loop has to stop there, because n and the rows after i
  // no longer fit the box once a row is deleted.
  for (int i = 0, n = GetCount(IDC_ACCOUNT); i < n; ++i) {
    if (GetLBText(IDC_ACCOUNT, i) != name) continue;
    DeleteString(IDC_ACCOUNT, i);
    cfg.RemoveName(AccountKey(i));
    SetCurSel(IDC_ACCOUNT, 0);
    // The edit text is set as well, so that the deleted name does not stay in the field when the
    // box has become empty.
    SetItemText(IDC_ACCOUNT, GetCount(IDC_ACCOUNT) > 0 ? GetLBText(IDC_ACCOUNT, 0) : std::string());
    break;
  }
  StoreLauncherConfig(cfg);
}

std::string CVelmoraDlg::NoBrowserMessage(const std::string& problem, const std::string& url) {
  return "The launcher could not open the page in your web browser: " + problem +
         ".\nYou can open it yourself at this address:\n" + url;
}

namespace {

// Speaks up only when no browser could be started; an address refused for other reasons goes just
// to the callers' log. Both callers pass m_bNoBrowserTold, so the account page and page pop-ups
// share one message.
void TellNoBrowser(bool& told, platform::BrowserOpen r, const std::string& url) {
  // Said once a run: the next link would only say the same again, and a page may ask
  // for new windows by itself.
  if (r != platform::BrowserOpen::NoOpener && r != platform::BrowserOpen::StartFailed) return;
  if (told) return;
  // Set before the box opens, so that another request arriving while it is up does not open a
  // second one.
  told = true;
  const std::string problem = platform::BrowserOpenProblem(r);
  std::fprintf(stderr, "Velmora.exe: web pages cannot be opened outside the launcher: %s\n", problem.c_str());
  std::fflush(stderr);
  ui::AppMessageBox(CVelmoraDlg::NoBrowserMessage(problem, url), ui::Buttons::Ok, ui::Icon::Information);
}

}  // namespace

void CVelmoraDlg::OnAccountPage() {
  // The address comes from a data file; only web addresses are handed on, so a changed
  // file cannot make the launcher run a local program.
  if (m_strAccountUrl.empty()) return;
  const platform::BrowserOpen r = platform::OpenInBrowser(m_strAccountUrl);
  // Failures are logged every time, while the message box appears once at most.
  if (r == platform::BrowserOpen::Opened) return;
  LogError("Not opening the account page \"" + m_strAccountUrl + "\": " + platform::BrowserOpenProblem(r));
  TellNoBrowser(m_bNoBrowserTold, r, m_strAccountUrl);
}

void CVelmoraDlg::OnSettings() {
  // A runner, when set, replaces the built-in settings sheet.
  if (m_settingsRunner)
    m_settingsRunner(*this);
  else
    RunSettingsSheet(this);
}

void CVelmoraDlg::OnPlayIntroClicked() {
  UpdateMembersFromControls();
  Message cfg = LoadLauncherConfig();
  ReplaceBool(cfg, "PlayIntro", m_bPlayIntro != 0);
  StoreLauncherConfig(cfg);
}

// --- painting, colours, size ------------------------------------------------------------

bool CVelmoraDlg::OnPaint(ui::Painter& p, const ui::Rect& client) {
  return Skin_c::Instance().PaintBackground(p, client);
}

// Controls that match no case get a default CtlColor, which leaves their colours alone.
ui::CtlColor CVelmoraDlg::OnCtlColor(int id) {
  ui::CtlColor c;
  const ui::ControlState* control = FindControl(id);
  if (!control) return c;
  if (id == IDC_DIMENSION) {
    c.handled = true;
    c.transparent = false;
    const ServerInfo_c* server = SelectedServer();
    // Red marks a dimension that cannot be played; no selection at all counts as good and gives
    // green.
    bool bad = server && MainWindowTexts::ShownAsUnplayable(*server);
    c.textColour = bad ? ui::Rgb(190, 0, 0) : ui::Rgb(0, 120, 0);
    return c;
  }
  // These kinds lie directly on the skin, so the part of the background under their own rectangle
  // is shown through them.
  if (control->kind == ui::ControlKind::Static || control->kind == ui::ControlKind::CheckBox ||
      control->kind == ui::ControlKind::GroupBox)
    return Skin_c::Instance().ShowBackgroundThrough(GetItemRect(id));
  return c;
}

void CVelmoraDlg::OnSize(int cx, int cy) { LayoutViews(cx, cy); }

void CVelmoraDlg::LayoutViews(int clientWidth, int clientHeight) {
  int viewId = HasItem(IDC_BROWSER) ? IDC_BROWSER : IDC_TEXTVIEW;
  if (!HasItem(viewId)) return;
  m_bLaidOut = true;
  // Read before the view is moved, because the other controls shift by the difference between its
  // old and new size.
  ui::Rect old = GetItemRect(viewId);
  // Leaves a 2-pixel margin and the panel's height. A client area of 800x600 with a panel of 150
  // gives a view from 2, 2 to 798, 448.
  ui::Rect view{2, 2, 2 + (clientWidth - 4), 2 + (clientHeight - m_nPanelHeight - 4)};
  MoveItem(viewId, view);
  // The shift is relative to the current layout, so a second call with the same size moves
  // nothing. An id must stand in only one of the lists below, or it would be shifted twice.
  const int dw = view.Width() - old.Width();
  const int dh = view.Height() - old.Height();
  auto offset = [&](int id) {
    if (!HasItem(id)) return;
    ui::Rect r = GetItemRect(id);
    MoveItem(id, {r.left + dw, r.top + dh, r.right + dw, r.bottom + dh});
  };
  for (int id : kLoginGroup) offset(id);
  for (int id : kCharacterGroup) offset(id);
  for (int id : {int(ui::IDOK), int(ui::IDCANCEL), int(IDC_PROGRESS), int(IDC_PROGRESS_LABEL)}) offset(id);
  OnDisplayChange();
}

void CVelmoraDlg::OnDisplayChange() {
  // Keeps a display or size notice that arrives during a reload from starting another one inside
  // it.
  if (Skin_c::Instance().IsReloading()) return;
  Skin_c::Instance().ReloadForDisplayChange();
  Invalidate();
}

void CVelmoraDlg::OnDestroy() {
  // Killed before messages are dispatched below, or the recheck could fire there and start another
  // update in a closing window.
  if (m_nRecheckTimer) KillTimer(m_nRecheckTimer);
  while (m_bBusy) ui::DispatchPending();
  m_characters.Clear();
  m_characters.ForgetActive();
  Message cfg = LoadLauncherConfig();
  // The top left corner goes into 16-bit config values. OnInitDialog reads them back and ignores a
  // position that is negative or would put the window partly off the screen.
  ui::Rect r = GetWindowRect();
  ReplaceInt16(cfg, "DisplayXPos", static_cast<std::int16_t>(r.left));
  ReplaceInt16(cfg, "DisplayYPos", static_cast<std::int16_t>(r.top));
  StoreLauncherConfig(cfg);
  UnhookWorker(m_pWorker, this);
}

// --- pages -------------------------------------------------------------------------------

// The addresses come from servers and files the player does not control: only web pages
// are shown, never a file of the player's or a data: text with script in it. The
// launcher's own page stands in.
bool CVelmoraDlg::RefusedPage(const std::string& address, const std::string& ownText) {
  // False is the go-ahead for the caller to load the address. True means that the launcher's own
  // text is already on show and the caller has to stop.
  if (platform::IsWebAddress(address)) return false;
  // No address at all is no page set up, not a refused one.
  if (!address.empty()) LogError("Not showing the page \"" + address + "\": not an http or https address");
  if (m_bWebBrowser) {
    // An empty address makes the supplied HTML the page itself.
    Navigate(IDC_BROWSER, std::string(), FallbackPageHtml(ownText));
  } else {
    SetItemText(IDC_TEXTVIEW, ownText);
    InvalidateItem(IDC_TEXTVIEW);
  }
  return true;
}

void CVelmoraDlg::ShowPage(const std::string& address) {
  m_strPageAddress = address;
  // Counted before the address is judged, so a refused page counts as well.
  ++m_nPagesShown;
  if (RefusedPage(address, MainWindowTexts::ShowPageFallbackText())) return;
  // The view shows the same words as the text view when the page cannot be had, never
  // the engine's own error text.
  if (m_bWebBrowser) {
    Navigate(IDC_BROWSER, address, FallbackPageHtml(MainWindowTexts::ShowPageFallbackText()));
    return;
  }
  // In text mode the page is fetched here, and its text is taken from m_pInet only after a
  // successful fetch.
  if (m_pInet->FetchMessagePage(address))
    SetItemText(IDC_TEXTVIEW, m_pInet->GetMessageText());
  else
    SetItemText(IDC_TEXTVIEW, MainWindowTexts::ShowPageFallbackText());
  InvalidateItem(IDC_TEXTVIEW);
}

// Works like ShowPage, but builds its address from the error base and codes, and leaves
// m_strPageAddress alone, so that still names the last normal page. Calls made before OnInitDialog
// has set m_bInitialised do nothing.
void CVelmoraDlg::ShowErrorPage(int errorCode, int subCode) {
  if (!m_bInitialised) return;
  const std::string address = MainWindowTexts::ErrorPageAddress(m_strErrorUrl, errorCode, subCode);
  ++m_nPagesShown;
  LogError("Server reported error; browsing to \"" + address + "\"");
  if (RefusedPage(address, MainWindowTexts::ErrorPageFallbackText(errorCode))) return;
  if (m_bWebBrowser) {
    Navigate(IDC_BROWSER, address, FallbackPageHtml(MainWindowTexts::ErrorPageFallbackText(errorCode)));
    return;
  }
  if (m_pInet->FetchMessagePage(address))
    SetItemText(IDC_TEXTVIEW, m_pInet->GetMessageText());
  else
    SetItemText(IDC_TEXTVIEW, MainWindowTexts::ErrorPageFallbackText(errorCode));
  InvalidateItem(IDC_TEXTVIEW);
}

bool CVelmoraDlg::OnWebNewWindow(int id, const std::string& url) {
  // The page asked for a window of its own: it opens in the player's browser instead.
  // Only web addresses go out; a file: or other scheme could start a local program.
  const platform::BrowserOpen r = platform::OpenInBrowser(url);
  if (r == platform::BrowserOpen::Opened) return true;
  LogError("Not opening \"" + url + "\": " + platform::BrowserOpenProblem(r));
  TellNoBrowser(m_bNoBrowserTold, r, url);
  // The request counts as handled even when no browser opened, the same answer as on success.
  return true;
}
