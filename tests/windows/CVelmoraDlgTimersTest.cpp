// SPDX-License-Identifier: MIT
// The main window's timers, seen through a window peer that records them: the start
// timer, the 30-second re-check of an unreachable dimension and the progress display.
#include <gtest/gtest.h>

#include <climits>

#include "common/SiteSettings.h"
#include "dimensions/DirectoryTestSupport.h"
#include "dimensions/InetConnection_c.h"
#include "windows/CVelmoraDlg.h"
#include "windows/MainWindowTexts.h"
#include "windows/FallbackPage.h"
#include "support/ProcessState.h"

using namespace testsupport;

namespace {

class RecordingPeer : public ui::WindowPeer {
 public:
  void ControlChanged(int) override {}
  void TitleChanged() override {}
  void WindowMoved() override {}
  void Invalidate(int) override {}
  // Like a real window: the control that loses the focus is told so.
  void SetFocusTo(int id) override {
    if (!dlg) return;
    const int old = dlg->GetFocusItem();
    dlg->SetFocusFromFrontEnd(id);
    if (old == id || ++focusChanges > 10) return;  // more would be the two fields fighting
    if (old == CVelmoraDlg::IDC_ACCOUNT) dlg->HandleCommand(old, ui::CBN_KILLFOCUS);
    if (old == CVelmoraDlg::IDC_PASSWORD) dlg->HandleCommand(old, ui::EN_KILLFOCUS);
  }
  void SetTimer(unsigned id, unsigned ms) override { timers[id] = ms; }
  void KillTimer(unsigned id) override { timers.erase(id); }
  void PostCommand(int id, int) override { posted.push_back(id); }
  void EndModal(int) override {}
  void PostClose() override { ++closes; }
  ui::Rect MapDialogRect(const ui::Rect& du) const override {
    return {du.left * 3 / 2, du.top * 13 / 8, du.right * 3 / 2, du.bottom * 13 / 8};
  }
  void Navigate(int id, const std::string& url, const std::string& page) override {
    navigated.push_back({id, url, page});
  }
  void BringToFront() override {}

  ui::Dialog* dlg = nullptr;
  int focusChanges = 0;
  std::map<unsigned, unsigned> timers;
  std::vector<int> posted;
  int closes = 0;
  struct Navigation {
    int id;
    std::string url, pageOnError;
  };
  std::vector<Navigation> navigated;
};

class MainWindowTimers : public ::testing::Test {
 protected:
  void SetUp() override {
    DefineLauncherConfig();
    testsupport::ResetProcessState();
    WriteText(inst.Data() + "DimensionServer.url", "127.0.0.1:8080/\n");
    net.lookups["127.0.0.1"] = {Resolved({platform::Ipv4{127, 0, 0, 1}})};
    net.files["127.0.0.1:8080/dimensions.txt"] = Block("Alpha", "16.4.1", 7001) + Block("Beta", "16.4.1", 7002);
    ui = std::make_unique<ScriptedUi>(inst.root, std::vector<std::string>{});
    dlg.SetLocalVersion("16.4.1", false);
    dlg.SetNetwork(&net);
    dlg.BuildControls();
    dlg.AttachPeer(&peer);
    dlg.OnInitDialog();
    peer.dlg = &dlg;
  }
  void TearDown() override { dlg.AttachPeer(nullptr); }

  TempInstallation inst;
  FakeNetwork net;
  std::unique_ptr<ScriptedUi> ui;
  CVelmoraDlg dlg;
  RecordingPeer peer;
};

TEST_F(MainWindowTimers, StartTimerPostsTheDimensionUpdate) {
  EXPECT_EQ(peer.timers, (std::map<unsigned, unsigned>{{CVelmoraDlg::kStartTimer, 500}}));
  dlg.OnTimer(CVelmoraDlg::kStartTimer);
  EXPECT_TRUE(peer.timers.empty());
  EXPECT_EQ(peer.posted, std::vector<int>{CVelmoraDlg::CMD_UPDATE_DIMENSIONS});
}

TEST_F(MainWindowTimers, UnreachableDimensionIsCheckedAgainEvery30Seconds) {
  dlg.OnTimer(CVelmoraDlg::kStartTimer);
  dlg.OnUpdateDimensions();  // Alpha is selected and does not answer
  EXPECT_EQ(peer.timers, (std::map<unsigned, unsigned>{{CVelmoraDlg::kStartTimer, 30000}}));

  // The re-check runs the update again; now the dimension answers and the timer stops.
  net.reachable["127.0.0.1:7001"] = true;
  dlg.OnTimer(CVelmoraDlg::kStartTimer);
  ASSERT_EQ(peer.posted.back(), CVelmoraDlg::CMD_UPDATE_DIMENSIONS);
  dlg.OnUpdateDimensions();
  EXPECT_TRUE(peer.timers.empty());
  EXPECT_EQ(dlg.GetLBText(CVelmoraDlg::IDC_DIMENSION, 0), "Alpha");
  // The list was downloaded once in this run.
  EXPECT_EQ(net.Calls("file 127.0.0.1:8080").size(), 1u);
}

TEST_F(MainWindowTimers, ProgressFillsUpAndGivesUpWhenFull) {
  dlg.StartProgress("Checking for patch...");
  const int ticks = GeneralTimeout.load() * 2;
  EXPECT_EQ(peer.timers.at(CVelmoraDlg::kProgressTimer), 500u);
  const ui::ControlState* bar = dlg.FindControl(CVelmoraDlg::IDC_PROGRESS);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->visible);
  EXPECT_EQ(bar->rangeHi, ticks);
  EXPECT_EQ(bar->pos, 1);
  EXPECT_TRUE(dlg.IsItemVisible(CVelmoraDlg::IDC_PROGRESS_LABEL));
  EXPECT_EQ(dlg.GetItemText(CVelmoraDlg::IDC_PROGRESS_LABEL), "Checking for patch...");
  for (int i = 1; i < ticks; ++i) dlg.OnTimer(CVelmoraDlg::kProgressTimer);
  EXPECT_EQ(bar->pos, ticks);
  EXPECT_TRUE(bar->visible);
  dlg.OnTimer(CVelmoraDlg::kProgressTimer);  // full: the request is given up
  EXPECT_FALSE(bar->visible);
  EXPECT_EQ(bar->pos, 0);
  EXPECT_FALSE(dlg.IsItemVisible(CVelmoraDlg::IDC_PROGRESS_LABEL));
  EXPECT_EQ(peer.timers.count(CVelmoraDlg::kProgressTimer), 0u);
}

// The settings page takes any number for the rest of the run; twice the largest once
// overflowed into a negative range that gave up at the first tick.
TEST_F(MainWindowTimers, HugeTimeoutGivesTheLargestRange) {
  GeneralTimeout = INT_MAX;
  dlg.StartProgress("Checking for patch...");
  GeneralTimeout = 90;
  const ui::ControlState* bar = dlg.FindControl(CVelmoraDlg::IDC_PROGRESS);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->rangeHi, INT_MAX);
  dlg.OnTimer(CVelmoraDlg::kProgressTimer);
  EXPECT_TRUE(bar->visible);
  EXPECT_EQ(bar->pos, 2);
}

TEST_F(MainWindowTimers, ResizingKeepsTheControlsAtTheLowerRight) {
  const ui::Rect client = dlg.GetClientRect();
  const ui::Rect ok = dlg.GetItemRect(ui::IDOK);
  dlg.OnSize(client.Width() + 100, client.Height() + 50);
  const ui::Rect view = dlg.GetItemRect(CVelmoraDlg::IDC_TEXTVIEW);
  EXPECT_EQ(view.left, 2);
  EXPECT_EQ(view.top, 2);
  EXPECT_EQ(view.Width(), client.Width() + 100 - 4);
  const ui::Rect moved = dlg.GetItemRect(ui::IDOK);
  EXPECT_EQ(moved.left - ok.left, 100);
  EXPECT_EQ(moved.top - ok.top, 50);
  EXPECT_EQ(moved.Width(), ok.Width());
}

TEST_F(MainWindowTimers, BothFieldsTooLongDoNotFightOverTheFocus) {
  dlg.SetItemText(CVelmoraDlg::IDC_ACCOUNT, std::string(45, 'n'));
  dlg.SetItemText(CVelmoraDlg::IDC_PASSWORD, std::string(25, 'p'));
  dlg.SetFocusFromFrontEnd(CVelmoraDlg::IDC_PASSWORD);  // the player left the name for the password
  peer.focusChanges = 0;
  dlg.HandleCommand(CVelmoraDlg::IDC_ACCOUNT, ui::CBN_KILLFOCUS);
  EXPECT_EQ(ui->Messages(), std::vector<std::string>{"Playername can not be more than 39 characters!"});
  EXPECT_EQ(dlg.GetFocusItem(), CVelmoraDlg::IDC_ACCOUNT);
  EXPECT_LE(peer.focusChanges, 1);
}

// With the page view, a page that cannot be loaded is replaced by the launcher's own,
// with the words the text view would show.
class MainWindowWebView : public MainWindowTimers {
 protected:
  MainWindowWebView() { dlg.m_bWebBrowser = 1; }
};

TEST_F(MainWindowWebView, PagesGoToTheViewWithTheLaunchersOwnPageForAFailure) {
  dlg.ShowPage("http://127.0.0.1:8080/news.html");
  ASSERT_FALSE(peer.navigated.empty());
  const auto show = peer.navigated.back();
  EXPECT_EQ(show.id, CVelmoraDlg::IDC_BROWSER);
  EXPECT_EQ(show.url, "http://127.0.0.1:8080/news.html");
  EXPECT_EQ(show.pageOnError, FallbackPageHtml(MainWindowTexts::ShowPageFallbackText()));
  EXPECT_NE(show.pageOnError.find("Sorry, can't connect to " + Site().ProductSite + "!<br>Please check"), std::string::npos)
      << show.pageOnError;

  dlg.ShowErrorPage(13, 1);
  const auto error = peer.navigated.back();
  EXPECT_EQ(error.url, MainWindowTexts::ErrorPageAddress(dlg.GetErrorUrl(), 13, 1));
  EXPECT_NE(error.pageOnError.find("(Error 13).</p>"), std::string::npos) << error.pageOnError;
  EXPECT_EQ(error.pageOnError, FallbackPageHtml(MainWindowTexts::ErrorPageFallbackText(13)));
  // The text view's own words for the same failures.
  EXPECT_EQ(MainWindowTexts::ShowPageFallbackText(), "Sorry, can't connect to " + Site().ProductSite +
                                                   "!\r\nPlease check that your Internet connection is OK, or contact " +
                                                   Site().SupportContact);
  EXPECT_TRUE(net.Calls("file ").empty());  // the view loads pages itself
}

}  // namespace
