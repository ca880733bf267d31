// SPDX-License-Identifier: MIT
// The wx front end's pump, window-thread calls, Escape tracking and own message box.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "support/GuiEnvironment.h"
#include "support/LoopbackHttp.h"
#include "support/Xvfb.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"
#include "ui/PropertySheet.h"
#include "frontends/wx/WxFrontEnd.h"

using namespace std::chrono_literals;

// The one wx front end of this binary, for these tests and WxControlsGuiTest.cpp's.
static auto* const kGui = ::testing::AddGlobalTestEnvironment(new test::GuiEnvironment);

namespace {

const ui::DialogTemplate kPlain = {
    0, "Front end test window", "MS Sans Serif", 8, 120, 40,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::Centre,
    {{1000, ui::ControlKind::Edit, "", 10, 10, 100, 12, ui::style::Border | ui::style::TabStop, ""}}};

class Plain : public ui::Dialog {
 public:
  Plain() : ui::Dialog(&kPlain) {}
  void OnCancel() override { ++cancels; }
  bool OnCommand(int id, int notification) override {
    commands.push_back(id);
    return false;
  }
  int cancels = 0;
  std::vector<int> commands;
};

TEST(FrontEndGui, WorkerCallsRunOnTheWindowThreadWhileItPumps) {
  ASSERT_TRUE(ui::Front().IsWindowThread());
  std::atomic<int> done{0};
  std::atomic<bool> onWindowThread{false};
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i)
      ui::Front().RunOnWindowThread([&] {
        onWindowThread = ui::Front().IsWindowThread();
        ++done;
      });
  });
  // The window thread only pumps, as the waits do.
  EXPECT_TRUE(test::PumpUntil([&] { return done == 20; }, 10s));
  worker.join();
  EXPECT_TRUE(onWindowThread);
}

TEST(FrontEndGui, EscapeInsideAWaitIsSeenOnceAndIsNoCancel) {
  Plain w;
  ASSERT_TRUE(w.Create());
  unsigned long id = 0;
  ASSERT_TRUE(test::PumpUntil([&] { return (id = test::FindWindow("Front end test window")) != 0; }, 10s));
  ASSERT_TRUE(test::FocusWindow(id, 10s));
  ui::Front().TakeEscapeReleased();
  ASSERT_EQ(test::Run("xdotool key Escape"), 0);
  EXPECT_TRUE(test::PumpUntil([] { return ui::Front().TakeEscapeReleased(); }, 5s));
  EXPECT_FALSE(ui::Front().TakeEscapeReleased());
  EXPECT_EQ(w.cancels, 0);
  w.DestroyWindow();
}

class EndsOnCancel : public ui::Dialog {
 public:
  EndsOnCancel() : ui::Dialog(&kPlain) {}
};

// The player's Escape closed a window or answered a box: a later wait must not take it.
TEST(FrontEndGui, EscapeThatEndedAModalLoopIsNotLeftForAWait) {
  const struct {
    const char* name;
    bool boxInsideAPump;  // the box of a worker's handler, opened while a wait pumps
  } rows[] = {{"modal window", false}, {"message box inside a wait", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const char* title = row.boxInsideAPump ? "Escape box" : "Front end test window";
    std::string problem;
    std::thread player([&] {
      unsigned long id = 0;
      if (!test::WaitFor([&] { return (id = test::FindWindow(title)) != 0; }, 10s)) {
        problem = "no window";
        return;
      }
      test::SendKeys(id, "Escape");
      if (!test::WaitFor([&] { return test::FindWindow(title) == 0; }, 5s)) {
        problem = "Escape did not end it";
        test::Run("xdotool windowfocus --sync " + std::to_string(id) + " key Return");
      }
    });
    ui::Front().TakeEscapeReleased();
    if (row.boxInsideAPump) {
      std::optional<ui::Answer> answer;
      std::thread worker([&] {
        ui::Front().RunOnWindowThread([&] {
          answer = ui::Front().ShowMessageBox("Stop?", "Escape box", ui::Buttons::OkCancel, ui::Icon::None, nullptr);
        });
      });
      test::PumpUntil([&] { return answer.has_value(); }, 20s);
      worker.join();
      EXPECT_EQ(answer, ui::Answer::Cancel);
    } else {
      EndsOnCancel w;
      EXPECT_EQ(w.DoModal(), ui::IDCANCEL);
    }
    player.join();
    EXPECT_EQ(problem, "");
    // The key's release has long arrived; the wait that pumps now sees no Escape.
    test::PumpFor(300ms);
    EXPECT_FALSE(ui::Front().TakeEscapeReleased());
  }
}

// The next step after a window ends may keep the window thread busy for a while (a
// check, a page view being built): the ended window must not stay on the screen until
// the thread pumps again.
TEST(FrontEndGui, AnEndedWindowLeavesTheScreenWhileTheThreadIsBusy) {
  for (const bool modal : {true, false}) {
    SCOPED_TRACE(modal ? "modal window ended by Escape" : "modeless window destroyed");
    const char* title = "Front end test window";
    std::atomic<bool> seen{false}, gone{false};
    std::string problem;
    EndsOnCancel w;
    std::thread player([&] {
      unsigned long id = 0;
      if (!test::WaitFor([&] { return (id = test::FindWindow(title)) != 0; }, 20s)) {
        problem = "no window";
        return;
      }
      seen = true;
      if (modal) test::SendKeys(id, "Escape");
      gone = test::WaitFor([&] { return test::FindWindow(title) == 0; }, 20s);
    });
    if (modal) {
      EXPECT_EQ(w.DoModal(), ui::IDCANCEL);
    } else {
      EXPECT_TRUE(w.Create());
      test::PumpUntil([&] { return seen.load(); }, 30s);
      w.DestroyWindow();
    }
    // Busy, without pumping, until the window is gone or the player gave up.
    player.join();
    EXPECT_EQ(problem, "");
    EXPECT_TRUE(gone) << "the ended window stayed on the screen until the thread pumped again";
    test::PumpFor(100ms);
  }
}

TEST(FrontEndGui, PostedCommandToAWindowThatIsGoneIsDropped) {
  Plain w;
  ASSERT_TRUE(w.Create());
  w.PostCommand(1000, ui::BN_CLICKED);
  w.DestroyWindow();
  test::PumpFor(300ms);
  EXPECT_TRUE(w.commands.empty());

  Plain live;
  ASSERT_TRUE(live.Create());
  live.PostCommand(1000, ui::BN_CLICKED);
  EXPECT_TRUE(test::PumpUntil([&] { return !live.commands.empty(); }, 5s));
  live.DestroyWindow();
}

TEST(FrontEndGui, MessageBoxesAnswerWithTheButtonChosen) {
  struct Case {
    ui::Buttons buttons;
    const char* keys;
    ui::Answer answer;
    std::optional<ui::DefaultButton> defaultButton = std::nullopt;
  };
  const Case cases[] = {
      {ui::Buttons::AbortRetryIgnore, "Return", ui::Answer::Abort},
      {ui::Buttons::AbortRetryIgnore, "Tab Return", ui::Answer::Retry},
      {ui::Buttons::AbortRetryIgnore, "Tab Tab Return", ui::Answer::Ignore},
      {ui::Buttons::AbortRetryIgnore, "Escape Tab Return", ui::Answer::Retry},  // Escape is no answer here
      {ui::Buttons::Ok, "Escape", ui::Answer::Ok},
      {ui::Buttons::OkCancel, "Return", ui::Answer::Ok},
      {ui::Buttons::OkCancel, "Escape", ui::Answer::Cancel},
      {ui::Buttons::YesNo, "Tab Return", ui::Answer::No},
      {ui::Buttons::YesNo, "Escape Return", ui::Answer::Yes},
      {ui::Buttons::YesNo, "Return", ui::Answer::Yes},
      // The deletion question: Enter takes the safe answer, Tab still reaches the other.
      {ui::Buttons::YesNo, "Return", ui::Answer::No, ui::DefaultButton::Second},
      {ui::Buttons::YesNo, "Escape Return", ui::Answer::No, ui::DefaultButton::Second},
      {ui::Buttons::YesNo, "Tab Return", ui::Answer::Yes, ui::DefaultButton::Second},
      {ui::Buttons::OkCancel, "Escape", ui::Answer::Cancel, ui::DefaultButton::Second},
      {ui::Buttons::AbortRetryIgnore, "Return", ui::Answer::Ignore, ui::DefaultButton::Third},
      {ui::Buttons::RetryCancel, "Return", ui::Answer::Retry},
      {ui::Buttons::RetryCancel, "Escape", ui::Answer::Cancel},
      // Alt and the underlined letter, wherever the focus is.
      {ui::Buttons::AbortRetryIgnore, "alt+i", ui::Answer::Ignore},
      {ui::Buttons::AbortRetryIgnore, "Tab alt+a", ui::Answer::Abort},
      {ui::Buttons::AbortRetryIgnore, "alt+r", ui::Answer::Retry, ui::DefaultButton::Third},
      {ui::Buttons::YesNo, "alt+n", ui::Answer::No},
      {ui::Buttons::YesNo, "alt+y", ui::Answer::Yes, ui::DefaultButton::Second},
      {ui::Buttons::RetryCancel, "alt+r", ui::Answer::Retry, ui::DefaultButton::Second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ui::ButtonsWord(c.buttons)) + (c.defaultButton ? " (default moved)" : "") + ": " +
                 c.keys);
    std::string problem;
    std::thread player([&] {
      unsigned long id = 0;
      if (!test::WaitFor([&] { return (id = test::FindWindow("Dimension check")) != 0; }, 10s)) {
        problem = "no message box";
        return;
      }
      test::SaveScreenshot(std::string("message-") + ui::ButtonsWord(c.buttons), id);
      if (test::SendKeys(id, c.keys) != 0) problem = "xdotool failed";
      // A box that ignored the keys is answered anyway, so the case fails instead of hanging.
      if (!test::WaitFor([] { return test::FindWindow("Dimension check") == 0; }, 5s)) {
        problem = "the box stayed open";
        test::Run("xdotool windowfocus --sync " + std::to_string(id) + " key Return");
      }
    });
    const ui::Answer a =
        c.defaultButton ? ui::Front().ShowMessageBoxWithDefault("Error getting valid dimensions.", "Dimension check",
                                                                c.buttons, ui::Icon::Question, nullptr,
                                                                *c.defaultButton)
                        : ui::Front().ShowMessageBox("Error getting valid dimensions.", "Dimension check", c.buttons,
                                                     ui::Icon::Information, nullptr);
    player.join();
    EXPECT_EQ(problem, "");
    EXPECT_EQ(a, c.answer);
  }
}

}  // namespace

namespace {

const ui::DialogTemplate kPageA = {
    0, "Connection", "MS Sans Serif", 8, 200, 80, ui::dialogstyle::Child,
    {{1100, ui::ControlKind::Edit, "30", 10, 10, 60, 12, ui::style::Border | ui::style::Number | ui::style::TabStop, ""}}};
const ui::DialogTemplate kPageB = {
    0, "GUI", "MS Sans Serif", 8, 200, 80, ui::dialogstyle::Child,
    {{1200, ui::ControlKind::CheckBox, "Big font", 10, 10, 80, 10, ui::style::AutoCheck | ui::style::TabStop, ""}}};

class Page : public ui::PropertyPage {
 public:
  explicit Page(const ui::DialogTemplate* t) : ui::PropertyPage(t) {}
  bool OnInitDialog() override {
    ++inits;
    return true;
  }
  void OnOK() override { ++oks; }
  int inits = 0, oks = 0;
};

TEST(FrontEndGui, PropertySheetBuildsPagesOnFirstShowAndOksOnlyThose) {
  struct Case {
    const char* keys;  // what the player does before OK
    int result;
    int bInits, aOks, bOks;
  };
  for (const Case& c : {Case{"Return", ui::IDOK, 0, 1, 0}, Case{"ctrl+Page_Down Return", ui::IDOK, 1, 1, 1},
                        Case{"ctrl+Page_Down Escape", ui::IDCANCEL, 1, 0, 0}}) {
    SCOPED_TRACE(c.keys);
    Page a(&kPageA), b(&kPageB);
    ui::PropertySheet sheet("Settings", nullptr);
    sheet.SetNoApplyButton(true);
    sheet.SetNoHelpButton(true);
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    std::string problem;
    std::thread player([&] {
      unsigned long id = 0;
      if (!test::WaitFor([&] { return (id = test::FindWindow("Settings")) != 0; }, 10s)) {
        problem = "no sheet";
        return;
      }
      test::SaveScreenshot("property-sheet", id);
      if (test::SendKeys(id, c.keys) != 0) problem = "xdotool failed";
      if (!test::WaitFor([] { return test::FindWindow("Settings") == 0; }, 5s)) problem = "the sheet stayed open";
    });
    const int result = sheet.DoModal();
    player.join();
    EXPECT_EQ(problem, "");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(a.inits, 1);
    EXPECT_EQ(b.inits, c.bInits);
    EXPECT_EQ(a.oks, c.aOks);
    EXPECT_EQ(b.oks, c.bOks);
    EXPECT_EQ(a.GetItemText(1100), "30");
    EXPECT_FALSE(a.IsWindow());
  }
}

TEST(FrontEndGui, ImagesLoadAtTheAskedSize) {
  const std::string folder = test::ScreenshotFolder() + "/images";
  ASSERT_EQ(test::Run("python3 '" + std::string(VELMORA_SOURCE_DIR) + "/tools/skingen/skingen.py' '" + folder +
                      "' --width 64 --height 48"),
            0);
  auto& fe = ui::Front();
  auto natural = fe.LoadBitmap(folder + "/bg.bmp", {});
  ASSERT_NE(natural, nullptr);
  EXPECT_EQ(natural->GetSize(), (ui::Size{64, 48}));
  auto scaled = fe.LoadBitmap(folder + "/bg.bmp", {123, 45});
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(scaled->GetSize(), (ui::Size{123, 45}));
  auto icon = fe.LoadIcon(folder + "/btn.ico");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->GetSize(), (ui::Size{32, 32}));
  EXPECT_EQ(fe.LoadBitmap(folder + "/none.bmp", {}), nullptr);
  EXPECT_EQ(fe.LoadIcon(folder + "/prg.bmp.missing"), nullptr);
}

// A bg.bmp whose header claimed 30000 x 30000 pixels made the toolkit allocate for it and
// show "An assertion failed!" after every Continue. Such files are refused before they
// are decoded, and the toolkit's own checks go to the log, never to a dialog.
TEST(FrontEndGui, OversizedImagesAreRefusedAndToolkitAssertionsAreLogged) {
  const std::string folder = test::ScreenshotFolder() + "/images-oversized";
  std::filesystem::create_directories(folder);
  const auto write = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  };
  const auto le = [](std::uint32_t v) {
    std::string b;
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xff);
    return b;
  };
  const std::string dib = le(40) + le(30000) + le(30000) + std::string("\1\0\x18\0", 4) + std::string(24, '\0');
  write(folder + "/bg.bmp", "BM" + le(0) + le(0) + le(54) + dib + std::string(64, '\x7f'));
  write(folder + "/btn.ico", std::string("\0\0\1\0\1\0\x20\x20\0\0\1\0\x20\0", 14) + le(0) + le(22) + dib);
  std::vector<std::string> problems;
  ui::SetProblemLog([&](const std::string& text) { problems.push_back(text); });
  auto& fe = ui::Front();
  EXPECT_EQ(fe.LoadBitmap(folder + "/bg.bmp", {}), nullptr);
  EXPECT_EQ(fe.LoadBitmap(folder + "/bg.bmp", {640, 480}), nullptr);
  EXPECT_EQ(fe.LoadIcon(folder + "/btn.ico"), nullptr);
  EXPECT_TRUE(problems.empty()) << problems.front();
  FailToolkitCheck("a check of the toolkit");
  ui::SetProblemLog(nullptr);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("Toolkit assertion failed in"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("a check of the toolkit"), std::string::npos) << problems[0];
}

// A page that cannot be loaded: the view shows the page the logic gave with the address,
// not the engine's error text.
const ui::DialogTemplate kView = {
    0, "Page view test window", "MS Sans Serif", 8, 200, 120,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::Centre,
    {{1022, ui::ControlKind::WebBrowser, "", 0, 0, 200, 120, ui::style::TabStop, ""}}};

class View : public ui::Dialog {
 public:
  View() : ui::Dialog(&kView) {}
  void OnWebNavigated(int, const std::string& url, bool ok) override { loads.emplace_back(url, ok); }
  std::vector<std::pair<std::string, bool>> loads;
};

TEST(FrontEndGui, PageViewShowsTheLogicsPageWhenTheAddressCannotBeLoaded) {
  if (!ui::Front().WebViewAvailable()) GTEST_SKIP() << "no web view on this machine";
  View w;
  ASSERT_TRUE(w.Create());
  unsigned long id = 0;
  ASSERT_TRUE(test::PumpUntil([&] { return (id = test::FindWindow("Page view test window")) != 0; }, 10s));
  const std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::RefusedPort()) + "/news.html";
  w.Navigate(1022, refused,
             "<html><body style=\"background:#204080;margin:0\"><p>Sorry, can't connect</p></body></html>");
  auto failed = [&] {
    for (const auto& l : w.loads)
      if (l.first == refused && !l.second) return true;
    return false;
  };
  ASSERT_TRUE(test::PumpUntil(failed, 20s));
  // The page shows once the failure is over; the engine's text would be on white.
  const ui::Rect r = w.GetItemRect(1022);
  int cr = 0, cg = 0, cb = 0;
  const bool shown = test::PumpUntil(
      [&] {
        const test::Pixels px = test::ReadPixels(test::SaveScreenshot("page-view-own-error-page", id));
        if (!px.Ok() || px.width < r.right || px.height < r.bottom) return false;
        px.At(r.left + 5, r.bottom - 5, cr, cg, cb);
        return cr == 0x20 && cg == 0x40 && cb == 0x80;
      },
      20s);
  EXPECT_TRUE(shown) << "the view's corner is " << cr << "," << cg << "," << cb;
  w.DestroyWindow();
}

// Two navigations in a row (the login page, then at once the error page of the refused
// login): whatever becomes of the first, the view ends on the second, not on a stand-in
// page of either.
TEST(FrontEndGui, PageViewEndsOnTheLastNavigation) {
  if (!ui::Front().WebViewAvailable()) GTEST_SKIP() << "no web view on this machine";
  testsupport::LoopbackHttp http;
  auto page = [](const char* colour) {
    return std::string("<html><body style=\"background:") + colour + ";margin:0;height:100vh\"></body></html>";
  };
  http.File("/errors/13-1.html", page("#00c000"));
  http.File("/black.html", page("#000000"));
  // The login page comes slowly: the error page's navigation cuts it off.
  http.File("/slow.html", page("#ffffff"), 2, 1500);
  const struct {
    const char* name;
    std::string first;
  } rows[] = {
      {"the first is cut off", http.Url("/slow.html")},
      {"the first fails", "http://127.0.0.1:" + std::to_string(testsupport::RefusedPort()) + "/login.html"},
  };
  View w;
  ASSERT_TRUE(w.Create());
  unsigned long id = 0;
  ASSERT_TRUE(test::PumpUntil([&] { return (id = test::FindWindow("Page view test window")) != 0; }, 10s));
  const std::string last = http.Url("/errors/13-1.html");
  for (int round = 0; round < 4; ++round) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + ", round " + std::to_string(round));
      w.loads.clear();
      w.Navigate(1022, http.Url("/black.html"), "");
      ASSERT_TRUE(test::PumpUntil([&] { return !w.loads.empty(); }, 20s));
      w.loads.clear();
      w.Navigate(1022, row.first, page("#2040a0"));
      // Some rounds let the first load get under way.
      if (round % 2) test::PumpUntil([] { return false; }, std::chrono::milliseconds(30));
      w.Navigate(1022, last, page("#c00000"));
      const ui::Rect r = w.GetItemRect(1022);
      int cr = 0, cg = 0, cb = 0;
      auto green = [&] {
        const test::Pixels px = test::ReadPixels(test::SaveScreenshot("page-view-last-navigation", id));
        if (!px.Ok() || px.width < r.right || px.height < r.bottom) return false;
        px.At((r.left + r.right) / 2, (r.top + r.bottom) / 2, cr, cg, cb);
        return cr == 0 && cg == 0xc0 && cb == 0;
      };
      std::string seen;
      EXPECT_TRUE(test::PumpUntil(green, 20s)) << "the view shows " << cr << "," << cg << "," << cb << [&] {
        for (const auto& l : w.loads) seen += "\n  " + l.first + (l.second ? " loaded" : " failed");
        return seen;
      }();
      // And stays so once the first has had its time.
      test::PumpUntil([] { return false; }, std::chrono::milliseconds(2000));
      EXPECT_TRUE(green()) << "then the view shows " << cr << "," << cg << "," << cb;
    }
  }
  w.DestroyWindow();
}

// The browser engine takes longer to load than the rest of the windows: it comes only
// once the window with the page view is on the screen, and a page asked for before that
// is shown then.
TEST(FrontEndGui, PageViewsComeOnceTheirWindowIsOnTheScreen) {
  if (!ui::Front().WebViewAvailable()) GTEST_SKIP() << "no web view on this machine";
  auto engineMapped = [] {
    std::ifstream in("/proc/self/maps");
    std::stringstream maps;
    maps << in.rdbuf();
    return maps.str().find("velmora-wx-web.so") != std::string::npos ||
           maps.str().find("libwebkit2gtk") != std::string::npos;
  };
  ASSERT_FALSE(engineMapped()) << "the windows brought the browser engine";
  View w;
  ASSERT_TRUE(w.Create());
  // A web page: the view loads nothing else.
  testsupport::LoopbackHttp http;
  http.File("/news.html", "<html><body><p>News</p></body></html>");
  const std::string page = http.Url("/news.html");
  w.Navigate(1022, page, "");
  EXPECT_FALSE(engineMapped()) << "loaded before the window was shown";
  bool onScreen = false, beforeScreen = false;
  auto shown = [&] {
    for (const auto& l : w.loads)
      if (l.first == page && l.second) return true;
    return false;
  };
  ASSERT_TRUE(test::PumpUntil(
      [&] {
        if (!onScreen) onScreen = test::FindWindow("Page view test window") != 0;
        if (!onScreen && engineMapped()) beforeScreen = true;
        return shown();
      },
      20s));
  EXPECT_TRUE(onScreen);
  EXPECT_FALSE(beforeScreen) << "the engine was loaded before the window was on the screen";
  w.DestroyWindow();
}

}  // namespace
