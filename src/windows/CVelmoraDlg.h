// SPDX-License-Identifier: MIT
#pragma once
// The launcher's main window: news page, dimension box, account box, progress display,
// and (in later stages) the character choice, all in one dialog from template 102.
//   CVelmoraDlg dlg; dlg.SetWorker(worker); dlg.SetLocalVersion(v, large);
//   if (dlg.DoModal() == ui::IDOK) { LoginCredentials login = dlg.TakeLogin(); ... }
//
// The login flow (OnOK, OnLogin, OnPlay, OnCancel, OnClose, LoginToServer) and the
// character box live in CVelmoraDlg_Login.cpp so they can grow without touching the rest.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "login/LoginRequest.h"
#include "ui/Dialog.h"

class InetConnection_c;
class SocketThread_c;
class WorkerNetwork;
class DimensionNetwork;
class ServerInfo_c;
class CharacterEntry_c;
class BinaryStream;
struct PlayData;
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
  SocketThread_c* Worker() const { return m_pWorker; }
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

  // Tests: a scripted network for the dimension directory (not owned), and a fresh
  // "dimension list fetched in this run" flag.
  void SetNetworkForTest(DimensionNetwork* network);
  static void ResetDimensionsFetchedForTest();

  // --- read by the hand-off after DoModal ------------------------------------------
  int m_bPlayReady = 0;
  const std::string& GetUserName() const { return m_Login.account; }
  // Hands the login on: the window keeps nothing of it afterwards.
  LoginCredentials TakeLogin();
  std::string GetCharacterId() const { return m_strCharacterId; }
  std::string GetServerAddress() const { return m_strServerAddress; }
  std::string GetServerPort() const { return m_strServerPort; }
  std::string GetC1() const { return m_strC1; }
  std::string GetC2() const { return m_strC2; }

  // --- used while the window runs ---------------------------------------------------
  void StartProgress(const std::string& text);
  void StopProgress();
  void ShowPage(const std::string& address);
  void ShowErrorPage(int errorCode, int subCode);
  // What stands in for the show page, and for an error page, that cannot be loaded.
  static std::string ShowPageFallbackText();
  // True (logged, ownText shown) for an address that is no web page.
  bool RefusedPage(const std::string& address, const std::string& ownText);
  static std::string ErrorPageFallbackText(int errorCode);
  InetConnection_c& Inet() { return *m_pInet; }

  // Page addresses (the URL file).
  const std::string& GetShowUrl() const { return m_strShowUrl; }
  const std::string& GetAccountUrl() const { return m_strAccountUrl; }
  const std::string& GetLoginUrl() const { return m_strLoginUrl; }
  const std::string& GetErrorUrl() const { return m_strErrorUrl; }
  const std::vector<std::string>& GetProfessions() const { return m_Professions; }
  const std::map<std::string, std::string>& GetPlayfields() const { return m_Playfields; }

  // The error page address for a code and sub-code (-1: none) under a base.
  static std::string ErrorPageAddress(const std::string& base, int errorCode, int subCode);
  // Why the dimension in the box (its text, the box's entry count) cannot be played; "" when it can.
  static std::string UnplayableDimensionMessage(const std::string& boxText, int entries);
  // What Login on a down dimension says when the list came from the cache and no
  // dimension answered: the player's connection, not the dimension, is the likely cause.
  static std::string OfflineMessage();
  // What Play answered with "no play data" (the dimension busy) says.
  static std::string DimensionBusyMessage();
  // What the page view shows until the first page is in.
  static std::string PageLoadingText();
  // Said when the active-character window's countdown ran out.
  static std::string CountdownOverMessage(const std::string& name);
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
  // Login flow (CVelmoraDlg_Login.cpp).
  void OnLogin();
  void OnPlay();
  void OnCharacterChanged();
  void OnDeleteCharacter();
  bool LoginToServer(ServerInfo_c& server, const LoginCredentials& login);
  // Character box (CharacterSelection.cpp): the character list of the last login reply
  // (or of reply, for tests), the create-new row and first selection, the window for a
  // character still active (true: the player logs in with it), and the play data.
  bool SetupCharacterInfo(const LoginResult& result);
  bool SetupCharacterInfo(BinaryStream& reply);
  void CompleteCharacterBox();
  bool RunActiveCharacterWindow(BinaryStream& reply);
  static PlayData ReadPlayData(BinaryStream& reply);
  const CharacterEntry_c* ActiveCharacter() const { return m_pActiveCharacter.get(); }
  CharacterEntry_c* CharacterEntryAt(int row) const;  // the row's entry, or nullptr
  int OkCount() const { return m_nOkCount; }

  // Groups of controls.
  void ShowGroup(const int (&group)[10], bool show);
  void EnableGroup(const int (&group)[10], bool enable);

  // Finds an entry equal to text without regard to case, once every " (...)" group is
  // stripped from both; -1 when none, or for an empty text or box.
  static int FindComboEntry(const std::vector<std::string>& items, const std::string& text);
  int FindComboEntry(int boxId, const std::string& text) const;
  static std::string StripSuffixGroups(const std::string& text);

  // The selected dimension of the box, or nullptr.
  ServerInfo_c* SelectedServer();

 protected:
  // Data exchange: controls to members (play intro).
  void UpdateMembersFromControls();
  void ReadDataFiles();
  void FillAccountBox();
  void LayoutViews(int clientWidth, int clientHeight);
  void RedrawItem(int id) { InvalidateItem(id); }
  // Empties the character box and deletes its entries.
  void ClearCharacterEntries();
  // The window keeps the entry; the box row points at it.
  int AddCharacterRow(std::unique_ptr<CharacterEntry_c> entry);
  void TakePlayData(const PlayData& play);
  void EnableOkCancel(bool enable);
  void RefuseAndRefocus(const std::string& message, int id);
  // Hides the dimension box and its label when it has exactly one entry.
  void HideSingleDimension();

  std::unique_ptr<VelmoraButton_t> m_btnDeleteName, m_btnSettings, m_btnDeleteCharacter;
  std::unique_ptr<VelmoraButton_t> m_btnOK, m_btnCancel, m_btnAccountPage;
  std::unique_ptr<VelmoraEdit_c> m_textView;

  SocketThread_c* m_pWorker = nullptr;
  std::unique_ptr<WorkerNetwork> m_pNetwork;
  std::unique_ptr<InetConnection_c> m_pInet;

  // The login of the Login press, kept for the hand-off; and the hand-off strings.
  LoginCredentials m_Login;
  LoginResult m_characterList;  // the login's answer while the character box is filled
  // The data-source text the character login sends; the last one read stays.
  std::string m_strDataSource;
  std::string m_strCharacterId = "0";
  std::string m_strServerAddress;
  std::string m_strServerPort;
  std::string m_strC1;
  std::string m_strC2;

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

  std::map<std::string, std::string> m_Playfields;
  std::vector<std::string> m_Professions;

  unsigned m_nRecheckTimer = 0;
  int m_nProgressTicks = 0;
  int m_nOkCount = 0;
  bool m_bBusy = false;
  int m_bInitialised = 0;
  std::shared_ptr<CharacterEntry_c> m_pActiveCharacter;
  // The rows of the character box; a row's item data points into here. Kept by the window,
  // so rows gone with their box, or removed one by one, leave nothing behind.
  std::vector<std::unique_ptr<CharacterEntry_c>> m_CharacterEntries;
  bool m_bRequestRunning = false;  // a login, play or deletion request is waiting
  bool m_bNoBrowserTold = false;  // the missing browser was said
  bool m_bClosing = false;         // the title-bar close came; the window ends with Cancel
  int m_bPlayIntro = 0;

  bool m_bLargeClient = false;
  int m_nPanelHeight = 0;
  ui::Rect m_lastViewRect;
  bool m_bLaidOut = false;
  bool m_bRefocusing = false;  // a length check is putting the focus back
  EssentialDownloadFn m_essentialDownload;
  SettingsRunnerFn m_settingsRunner;
};
