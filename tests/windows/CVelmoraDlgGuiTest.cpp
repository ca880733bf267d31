// SPDX-License-Identifier: MIT
// The main window in the wx front end against the demo world: the skin, the news page
// and the dimension box on screen.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "common/LauncherFiles.h"
#include "common/Timeouts.h"
#include "dimensions/DirectoryTestSupport.h"
#include "login/SocketThread_c.h"
#include "skin/Skin_c.h"
#include "support/DemoInstallation.h"
#include "support/GuiEnvironment.h"
#include "support/Xvfb.h"
#include "windows/CVelmoraDlg.h"
#include "support/ProcessState.h"

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;

// Registered during static initialisation because googletest needs its environments before the
// tests start. googletest owns the object and deletes it.
static auto* const kGui = ::testing::AddGlobalTestEnvironment(new test::GuiEnvironment);

namespace {

// FindWindow matches a regular expression; the title has parentheses and dots.
std::string RegexLiteral(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Puts a backslash before each special character: "16.4.1 (Small" becomes "16\.4\.1 \(Small".
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// The news page is not blank: it has both light and dark pixels.
bool NewsShows(const std::string& shot, const ui::Rect& view) {
  const test::Pixels px = test::ReadPixels(shot);
  if (!px.Ok()) return false;
  int light = 0, dark = 0, area = 0;
  // Looks at every second pixel in both directions, keeping away from the view's edges and staying
  // inside the capture if that is smaller.
  for (int y = view.top + 4; y < std::min(px.height, view.bottom - 4); y += 2)
    for (int x = view.left + 4; x < std::min(px.width, view.right - 20); x += 2) {
      int r, g, b;
      px.At(x, y, r, g, b);
      ++area;
      // The three channels add up to at most 765, so light means an average above 200 a channel
      // and dark an average below 50.
      if (r + g + b > 600) ++light;
      if (r + g + b < 150) ++dark;
    }
  // Each kind must exceed half a percent of the samples: of 40000 samples, more than 200 light and
  // more than 200 dark. With no samples at all the answer is false, since 0 is not greater than 0.
  return light > area / 200 && dark > area / 200;
}

// Each test gets its own copy of the demo installation, a demo world process serving it and a
// running worker. A failed assertion in SetUp skips the test body but not TearDown, which
// therefore has to cope with a half-made fixture.
class MainWindowGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo.Ok()) << "cannot make the demo installation";
    root = demo.root;
    inst = demo.inst;
    const std::string ports = root + "/ports.json";
    // The trailing & makes the shell return at once, so a result of 0 does not show that the
    // server works. The ports file appearing is the sign that it is up.
    std::string cmd = "python3 " + Quote(std::string(VELMORA_SOURCE_DIR) + "/tools/demoworld/demoworld.py") +
                      " --installation " + Quote(inst) + " --ports-file " + Quote(ports) + " >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(test::WaitFor([&] { return fs::exists(ports); }, 15s)) << "the demo world did not start";
    const std::string info = ReadText(ports);
    // Skips the 7 characters of the key with its colon and space; atoi then stops at the first
    // character that is not a digit.
    worldPid = std::atoi(info.substr(info.find("\"pid\": ") + 7).c_str());
    old = fs::current_path();
    fs::current_path(inst);
    testsupport::ResetProcessState();
    ReadTimeouts();
    DefineLauncherConfig();
    Skin_c::Instance().SetSkinFolder(LauncherDataFolder() + "skins");
    worker = StartWorker();
    ASSERT_TRUE(worker);
  }
  void TearDown() override {
    // The worker stops while the demo world is still running, so it does not lose its server
    // halfway through its work.
    StopWorker(worker);
    Skin_c::DeleteInstance();
    // The pid is still 0 when SetUp stopped early, and kill with pid 0 would signal the test's own
    // process group.
    if (worldPid > 0) ::kill(worldPid, SIGTERM);
    std::error_code ec;
    // The error_code form does not throw, so the reset below runs even when SetUp never got as far
    // as setting old.
    fs::current_path(old, ec);
    testsupport::ResetProcessState();
  }
  testsupport::DemoCopy demo{"velmora-gui-main"};
  std::string root, inst;
  fs::path old;
  int worldPid = 0;
  std::unique_ptr<SocketThread_c> worker;
};

TEST_F(MainWindowGui, ShowsSkinNewsAndDimensions) {
  // DoModal holds this thread until the dialog ends, so a second thread plays the user. It reads
  // the window through RunOnWindowThread and leaves its findings in the locals below, which are
  // checked after it has been joined.
  CVelmoraDlg dlg;
  dlg.SetWorker(worker.get());
  dlg.m_bWebBrowser = ui::Front().WebViewAvailable() ? 1 : 0;
  dlg.SetLocalVersion("16.4.1", false);
  ui::SetMainWindow(&dlg);

  std::string shot, problem, title, newsText;
  std::vector<std::string> rows;
  bool boxVisible = false;
  ui::Rect box, view, client;
  std::thread player([&] {
    // The list counts as ready when the box is visible, has four rows and OK is enabled. A list
    // still being filled does not pass.
    auto listed = [&] {
      bool ok = false;
      ui::Front().RunOnWindowThread([&] {
        ok = dlg.IsWindow() && dlg.IsItemVisible(CVelmoraDlg::IDC_DIMENSION) &&
             dlg.GetCount(CVelmoraDlg::IDC_DIMENSION) == 4 && dlg.IsItemEnabled(ui::IDOK);
      });
      return ok;
    };
    if (!test::WaitFor(listed, 20s)) {
      problem = "the dimension list did not appear";
    } else {
      unsigned long id = 0;
      ui::Front().RunOnWindowThread([&] {
        // All of this is copied in one call on the window's thread, so the title, rows and
        // rectangles belong to the same moment.
        title = dlg.GetWindowText();
        for (int i = 0; i < dlg.GetCount(CVelmoraDlg::IDC_DIMENSION); ++i)
          rows.push_back(dlg.GetLBText(CVelmoraDlg::IDC_DIMENSION, i));
        boxVisible = dlg.IsItemVisible(CVelmoraDlg::IDC_DIMENSION);
        box = dlg.GetItemRect(CVelmoraDlg::IDC_DIMENSION);
        view = dlg.GetItemRect(dlg.m_bWebBrowser ? CVelmoraDlg::IDC_BROWSER : CVelmoraDlg::IDC_TEXTVIEW);
        client = dlg.GetClientRect();
        if (!dlg.m_bWebBrowser) newsText = dlg.GetItemText(CVelmoraDlg::IDC_TEXTVIEW);
      });
      // An id of 0 means that no window matched; it is reported once the screenshots are done.
      id = test::FindWindow(RegexLiteral(title));
      // The picture once the news page has rendered (else the last one, for the checks).
      test::WaitFor([&] { return NewsShows(shot = test::SaveScreenshot("main-window-demo-world", id), view); }, 20s);
      if (id == 0) problem = "no window titled " + title;
    }
    // Stands outside the branches so that it runs after a failure too; otherwise DoModal would not
    // return and the test would hang.
    ui::Front().RunOnWindowThread([&] { dlg.EndDialog(ui::IDCANCEL); });
  });
  dlg.DoModal();
  player.join();
  ui::SetMainWindow(nullptr);

  // Checked first, because the values below are empty when the player gave up early.
  ASSERT_EQ(problem, "");
  EXPECT_EQ(title, "Velmora Online - Local Version: 16.4.1 - Remote version: 16.4.1 - Expansion: None/JD (Small Client)");
  EXPECT_EQ(rows, (std::vector<std::string>{"Aurora (Live)", "Borealis (Next)", "Cinder (Offline)", "Dusk (Legacy)"}));
  if (!dlg.m_bWebBrowser) EXPECT_NE(newsText.find("Welcome to the Velmora Online demo world!"), std::string::npos);
  // The view fills the window above the panel, as the resize handling puts it.
  EXPECT_EQ(view.left, 2);
  // With 2 pixels left free on each side, a client area 800 wide gives a view 796 wide, from 2 to
  // 798.
  EXPECT_EQ(view.Width(), client.Width() - 4);

  ASSERT_FALSE(shot.empty());
  const test::Pixels px = test::ReadPixels(shot);
  ASSERT_TRUE(px.Ok()) << shot;
  // Below the view, the skin background shows: the demo skin is a dark blue.
  int bluish = 0, total = 0;
  // Samples every third pixel in the strip under the view, ending 60 pixels to the left of the
  // dimension box.
  for (int y = view.bottom + 4; y < std::min(px.height, client.bottom - 4); y += 3)
    for (int x = 4; x < std::min(px.width, box.left - 60); x += 3) {
      int r, g, b;
      px.At(x, y, r, g, b);
      ++total;
      // Blue must exceed red by more than 20 and also exceed green: (10, 20, 60) counts, the
      // greyish (50, 50, 60) does not.
      if (b > r + 20 && b > g) ++bluish;
    }
  EXPECT_GT(total, 0);
  EXPECT_GT(bluish, total / 2) << shot;
  // The wait in the player may have run out, leaving its last capture in shot, so the picture is
  // judged again here.
  EXPECT_TRUE(NewsShows(shot, view)) << shot;
}

}  // namespace

namespace {

// The news view's rectangle of a capture of the main window.
std::vector<int> ViewPixels(const std::string& shot, const ui::Rect& view) {
  const test::Pixels px = test::ReadPixels(shot);
  std::vector<int> out;
  // An unreadable capture, or one smaller than the view, gives an empty result rather than a
  // partial one.
  if (!px.Ok() || px.width < view.right || px.height < view.bottom) return out;
  for (int y = view.top; y < view.bottom; ++y)
    for (int x = view.left; x < view.right; ++x) {
      int r, g, b;
      px.At(x, y, r, g, b);
      // Packs one pixel into one number, so (255, 128, 0) becomes 0xFF8000 and captures compare
      // with a plain ==.
      out.push_back(r << 16 | g << 8 | b);
    }
  return out;
}

int Differing(const std::vector<int>& a, const std::vector<int>& b) {
  // Captures of different size give -1, which also fails the test's comparison with 0.
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

}  // namespace

// A message box over the news page: once it is answered the page shows again where it
// was, not the skin's background.
TEST_F(MainWindowGui, NewsPageIsWholeAgainAfterAMessageBoxOverItCloses) {
  if (!ui::Front().WebViewAvailable()) GTEST_SKIP() << "no web view on this machine";
  CVelmoraDlg dlg;
  dlg.SetWorker(worker.get());
  dlg.m_bWebBrowser = 1;
  dlg.SetLocalVersion("16.4.1", false);
  ui::SetMainWindow(&dlg);

  std::string problem;
  int differing = 0;
  std::thread player([&] {
    std::string title;
    ui::Rect view;
    unsigned long id = 0;
    // The window on the screen with its page view.
    auto up = [&] {
      bool ok = false;
      ui::Front().RunOnWindowThread([&] {
        ok = dlg.IsWindow() && dlg.IsItemVisible(CVelmoraDlg::IDC_BROWSER);
        title = dlg.GetWindowText();
        view = dlg.GetItemRect(CVelmoraDlg::IDC_BROWSER);
      });
      // The poll that succeeds also leaves the window's id behind for the screenshots below.
      return ok && !view.IsEmpty() && (id = test::FindWindow(RegexLiteral(title))) != 0;
    };
    std::vector<int> before, last;
    // The page has rendered once two captures of the view agree and it is not blank.
    auto settled = [&] {
      const std::string shot = test::SaveScreenshot("news-before-box", id);
      const std::vector<int> now = ViewPixels(shot, view);
      // The first poll compares with an empty last, so at least two captures are needed. The check
      // for empty keeps two unreadable captures from passing as equal.
      const bool same = !now.empty() && now == last && NewsShows(shot, view);
      last = now;
      return same;
    };
    if (!test::WaitFor(up, 20s)) {
      problem = "the main window did not come up";
    } else if (!test::WaitFor(settled, 30s)) {
      problem = "the news page did not settle";
    } else {
      before = last;
      // The call that shows the message box blocks this thread until the box is answered, so
      // another thread has to press Return.
      std::thread answer([&] {
        unsigned long box = 0;
        if (test::WaitFor([&] { return (box = test::FindWindow("Velmora Online")) != 0; }, 20s))
          test::SendKeys(box, "Return");
      });
      ui::Front().RunOnWindowThread([&] { ui::AppMessageBox("A box over the news page."); });
      answer.join();
      std::vector<int> after;
      // The result is not needed: if the page does not come back in time, after holds the last
      // capture and Differing counts what is wrong with it.
      test::WaitFor(
          [&] {
            after = ViewPixels(test::SaveScreenshot("news-after-box", id), view);
            return after == before;
          },
          15s);
      differing = Differing(after, before);
    }
    ui::Front().RunOnWindowThread([&] { dlg.EndDialog(ui::IDCANCEL); });
  });
  dlg.DoModal();
  player.join();
  ui::SetMainWindow(nullptr);
  // Must come before the pixel check: differing is still 0 when the player stopped before
  // comparing anything.
  ASSERT_EQ(problem, "");
  EXPECT_EQ(differing, 0) << "pixels of the news view differ after the box closed (news-after-box.png)";
}
