// SPDX-License-Identifier: MIT
#pragma once
// The launcher's main window: news page, dimension box, account box, progress display
// and the character choice, all in one dialog from template 102. The window holds the
// controls, their layout, the timers and which controls show; the login's states and
// hand-off data are LoginFlow's, the character box's rows CharacterBox's, the texts
// MainWindowTexts'. CVelmoraDlg_Login.cpp carries out the flow's steps.
//   CVelmoraDlg dlg; dlg.SetWorker(worker); dlg.SetLocalVersion(v, large);
//   if (dlg.DoModal() == ui::IDOK) { HandOffData d = dlg.TakeHandOff(); ... }

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "login/LoginRequest.h"
#include "ui/Dialog.h"
#include "windows/CharacterBox.h"
#include "windows/HandOffData.h"
#include "windows/LoginFlow.h"

class InetConnection_c;
class SocketThread_c;
class WorkerNetwork;
class DimensionNetwork;
class ServerInfo_c;
class VelmoraButton_t;
class VelmoraEdit_c;

class CVelmoraDlg : public ui::Dialog {
 public:
  // Control ids of template 102.
  enum : int {
    IDC_ACCOUNT = 1003,
    IDC_PASSWORD = 1004,
    IDC_DIMENSION = 1008,
    IDC_CHARACTER = 1009,
    IDC_ACCOUNTPAGE = 1010,
    IDC_SETTINGS = 1013,
    IDC_DIMENSION_LABEL = 1017,
    IDC_BROWSER = 1022,
    IDC_TEXTVIEW = 1023,
    IDC_PLAYINTRO = 1029,
    IDC_DELETECHARACTER = 1034,
    IDC_PANEL = 1051,
    IDC_PROGRESS = 1052,
    IDC_PROGRESS_LABEL = 1053,
    IDC_DELETENAME = 1062,
  };
  // Commands the window posts to itself.
  enum : int { CMD_UPDATE_DIMENSIONS = 1024, CMD_LOGIN = 1025, CMD_PLAY = 1026 };
  // Timers.
  static constexpr unsigned kStartTimer = 0xD00DC0DE;  // also the 30 s re-check
  static constexpr unsigned kProgressTimer = 0x11112222;

  static const int kLoginGroup[10];
  static const int kCharacterGroup[10];

  CVelmoraDlg();
  ~CVelmoraDlg() override;

  // --- set by start-up before DoModal ---------------------------------------------
  int m_bWebBrowser = 0;      // 1: the web view can be used
  // The network worker the window's requests go to (not owned; null: every request fails).
  void SetWorker(SocketThread_c* worker);
  std::string m_strErrorKey;  // server error key from the command line, or empty
  // Essential files still missing; pending becomes 1 when the list is not empty.
  void SetEssentialFiles(std::vector<std::string> files);
  std::vector<std::string> m_EssentialFiles;
  int m_bEssentialDownloadPending = 0;
  // The local client version (version.id, "_EP1" removed) and the large-client flag.
  void SetLocalVersion(std::string version, bool largeClient);
  const std::string& GetLocalVersion() const;
  bool IsLargeClient() const { return m_bLargeClient; }
  // Runs the essential-file download when the start timer finds files pending; the
  // download ends by starting a new launcher and closing this window. Set by start-up.
  using EssentialDownloadFn = std::function<void(CVelmoraDlg&)>;
  void SetEssentialDownload(EssentialDownloadFn fn) { m_essentialDownload = std::move(fn); }
  // Replaces the settings sheet of the Settings button (tests).
  using SettingsRunnerFn = std::function<void(CVelmoraDlg&)>;
  void SetSettingsRunner(SettingsRunnerFn fn) { m_settingsRunner = std::move(fn); }

  // Another network for the dimension directory (not owned): a test's scripted one.
  void SetNetwork(DimensionNetwork* network);

  // --- after DoModal -----------------------------------------------------------------
  // Hands the login on: the window keeps nothing of it afterwards.
  HandOffData TakeHandOff() { return m_flow.TakeHandOff(); }

  // --- used while the window runs ---------------------------------------------------
  void StartProgress(const std::string& text);
  void StopProgress();
  void ShowPage(const std::string& address);
  void ShowErrorPage(int errorCode, int subCode);
  // True (logged, ownText shown) for an address that is no web page.
  bool RefusedPage(const std::string& address, const std::string& ownText);
  InetConnection_c& Inet() { return *m_pInet; }

  // Page addresses (the URL file).
  const std::string& GetShowUrl() const { return m_strShowUrl; }
  const std::string& GetAccountUrl() const { return m_strAccountUrl; }
  const std::string& GetLoginUrl() const { return m_strLoginUrl; }
  const std::string& GetErrorUrl() const { return m_strErrorUrl; }

  // The login's states and hand-off data, and the character box.
  LoginFlow& Flow() { return m_flow; }
  CharacterBox& Characters() { return m_characters; }

  // The list came from the cache and no dimension in it answered.
  bool Offline();

  // --- framework overrides ------------------------------------------------------------
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnClose() override;
  void OnDestroy() override;
  void OnTimer(unsigned id) override;
  bool OnCommand(int id, int notification) override;
  bool OnPaint(ui::Painter& p, const ui::Rect& client) override;
  ui::CtlColor OnCtlColor(int id) override;
  void OnSize(int cx, int cy) override;
  void OnDisplayChange() override;
  bool OnWebNewWindow(int id, const std::string& url) override;
  bool IsScriptDriven() const override { return true; }

  // --- commands -----------------------------------------------------------------------
  void OnUpdateDimensions();
  void OnDimensionChanged();
  void OnAccountKillFocus();
  void OnPasswordKillFocus();
  void OnDeleteName();
  void OnAccountPage();
  // What the player is told when no browser opens a page.
  static std::string NoBrowserMessage(const std::string& problem, const std::string& url);
  void OnSettings();
  void OnPlayIntroClicked();
  // The login flow's steps (CVelmoraDlg_Login.cpp).
  void OnLogin();
  void OnPlay();
  // The patch check and the login: the flow's last step for the window (the character
  // list in list for ShowCharacters).
  LoginFlow::Action LoginToServer(ServerInfo_c& server, LoginResult& list);

  // Groups of controls.
  void ShowGroup(const int (&group)[10], bool show);
  void EnableGroup(const int (&group)[10], bool enable);

  // MainWindowTexts::FindComboEntry over the box's entries.
  int FindComboEntry(int boxId, const std::string& text) const;

  // The selected dimension of the box, or nullptr.
  ServerInfo_c* SelectedServer();

 protected:
  // Data exchange: controls to members (play intro).
  void UpdateMembersFromControls();
  void ReadDataFiles();
  void FillAccountBox();
  void LayoutViews(int clientWidth, int clientHeight);
  void RedrawItem(int id) { InvalidateItem(id); }
  void EnableOkCancel(bool enable);
  // Posts the flow's request to the worker (the patch check goes to server, the
  // character login plays character).
  void PostRequest(LoginFlow::Request request, ServerInfo_c* server = nullptr,
                   const CharacterEntry_c* character = nullptr);
  void RefuseAndRefocus(const std::string& message, int id);
  // Hides the dimension box and its label when it has exactly one entry.
  void HideSingleDimension();

  std::unique_ptr<VelmoraButton_t> m_btnDeleteName, m_btnSettings, m_btnDeleteCharacter;
  std::unique_ptr<VelmoraButton_t> m_btnOK, m_btnCancel, m_btnAccountPage;
  std::unique_ptr<VelmoraEdit_c> m_textView;

  SocketThread_c* m_pWorker = nullptr;
  std::unique_ptr<WorkerNetwork> m_pNetwork;
  std::unique_ptr<InetConnection_c> m_pInet;

  LoginFlow m_flow;
  CharacterBox m_characters{*this};
  // The data-source text the character login sends; the last one read stays.
  std::string m_strDataSource;

  // Page addresses.
  std::string m_strErrorUrl;
  std::string m_strShowUrl;
  std::string m_strAccountUrl;
  std::string m_strLoginUrl;
  int m_nErrorNumber = 0;
  // The last page ShowPage showed, and how many pages (error pages too) were shown: a
  // login that ends without going on and without a page of its own puts the first back.
  std::string m_strPageAddress;
  unsigned m_nPagesShown = 0;

  unsigned m_nRecheckTimer = 0;
  int m_nProgressTicks = 0;
  bool m_bBusy = false;
  int m_bInitialised = 0;
  bool m_bNoBrowserTold = false;  // the missing browser was said
  int m_bPlayIntro = 0;

  bool m_bLargeClient = false;
  int m_nPanelHeight = 0;
  ui::Rect m_lastViewRect;
  bool m_bLaidOut = false;
  bool m_bRefocusing = false;  // a length check is putting the focus back
  EssentialDownloadFn m_essentialDownload;
  SettingsRunnerFn m_settingsRunner;
};
