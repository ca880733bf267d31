// SPDX-License-Identifier: MIT
// What the player sees of the launcher's own state, through the real launcher's wx
// windows on a private X server: progress popups that paint while the work goes on, a
// main window that can be made bigger and keeps its layout, and the window icon and name
// that the desktop shows. Each photograph goes to the screenshots folder (one per font
// set, see scripts/test.sh); where controls are comes from the layout report.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "GuiLauncher.h"
#include "LayoutReport.h"
#include "LoginWorld.h"
#include "support/Xvfb.h"

using namespace loginflow;
using namespace std::chrono_literals;

namespace {

std::string LayoutFile(LoginWorld& w) { return (w.Inst().Root() / ".scratch/layout.jsonl").string(); }

std::string WindowName(unsigned long id) {
  std::string out;
  if (test::Run("xdotool getwindowname " + std::to_string(id) + " 2>/dev/null", &out) != 0) return "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string Property(unsigned long id, const std::string& name) {
  std::string out;
  test::Run("xprop -id " + std::to_string(id) + " " + name + " 2>/dev/null", &out);
  return out;
}

int Keys(unsigned long id, const std::string& keys) { return test::SendKeys(id, keys); }

std::vector<std::string> ReportLines(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The desktop's view of a launcher window: its class names the program, and it has an
// icon of its own for the task bar.
void ExpectDesktopIdentity(unsigned long id, const std::string& what) {
  EXPECT_NE(Property(id, "WM_CLASS").find("\"online.velmora.Launcher\", \"online.velmora.Launcher\""), std::string::npos)
      << what << ": " << Property(id, "WM_CLASS");
  EXPECT_NE(Property(id, "_NET_WM_ICON").find("Icon (32 x 32)"), std::string::npos) << what << " has no window icon";
}

// The demo skin's bar colour (the launcher's default) and the popup's texture.
bool Teal(int r, int g, int b) { return r < 40 && g > 100 && g < 160 && b > 100 && b < 160; }
bool Dark(int r, int g, int b) { return r + g + b < 40; }

// Photographs a message box until its words are on it: a box just mapped may not have
// drawn yet. The photograph's path; "" when the words never came.
std::string PhotographWords(const std::string& name, unsigned long box) {
  std::string shot;
  const bool drawn = test::WaitFor(
      [&] {
        shot = test::SaveScreenshot(name, box);
        const test::Pixels px = test::ReadPixels(shot);
        if (!px.Ok()) return false;
        int ink = 0;
        for (int y = 0; y < px.height; ++y)
          for (int xx = 0; xx < px.width; ++xx) {
            int r, g, b;
            px.At(xx, y, r, g, b);
            ink += r + g + b < 3 * 90;
          }
        return ink > 300;
      },
      kPatience);
  return drawn ? shot : "";
}

}  // namespace

// A check of big files lasts seconds: its popup is on the screen from the start, with
// its caption counting the files and its bar filling, not a black square.
TEST(WindowStateGui, IntegrityPopupPaintsWhileFilesAreHashed) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w("{}");
  constexpr int kFiles = 16;
  // The big files first in the list (the signer sorts it): the pool hashes the largest
  // files before the small ones, and the caption counts entries in list order.
  std::vector<std::string> listed;
  std::filesystem::create_directories(w.Inst().Root() / "big");
  for (int i = 0; i < kFiles - 1; ++i) {
    // Sparse: seconds of hashing without the disk space.
    const std::string name = "big/part" + std::to_string(i) + ".dat";
    { std::ofstream(w.Inst().Root() / name); }
    std::filesystem::resize_file(w.Inst().Root() / name, std::uintmax_t(512) << 20);
    listed.push_back(name);
  }
  listed.push_back("cd_image/Gui/Default/MainPrefs.xml");
  w.Inst().ListAndSign(listed);
  // Two threads hash files this big one at a time each, so the results come in one by
  // one; a single thread would take them all together in its vector lanes.
  GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w), "VELMORA_HASH_THREADS=2"});

  const std::regex caption(R"(Checking integrity \( (\d+) / (\d+) \))");
  const unsigned long popup = WaitForWindow("Checking integrity", kPatience);
  ASSERT_NE(popup, 0u) << "no integrity popup with its caption";
  std::string shot, seen;
  double filled = -1;
  const bool partly = test::WaitFor(
      [&] {
        std::smatch m;
        seen = WindowName(popup);
        if (!std::regex_match(seen, m, caption) || std::stoi(m[2]) != kFiles) return false;
        const int at = std::stoi(m[1]);
        if (at < 3 || at > kFiles - 1) return false;
        const std::optional<layout::Layout> l = layout::Last(LayoutFile(w), 140);
        if (!l || !l->controls.count(1027)) return false;
        shot = test::SaveScreenshot("integrity-check-mid", popup);
        const test::Pixels px = test::ReadPixels(shot);
        if (!px.Ok()) return false;
        const layout::Rect bar = l->controls.at(1027).rect;
        const int left = bar.left - l->window.left, top = bar.top - l->window.top;
        // Along the bar's middle row: the filled part, then the empty one.
        const int y = top + bar.Height() / 2;
        int teal = 0, inside = 0;
        for (int x = left + 2; x < left + bar.Width() - 2 && x < px.width; ++x, ++inside) {
          int r, g, b;
          px.At(x, y, r, g, b);
          teal += Teal(r, g, b);
        }
        // Around the bar the popup shows its texture, not the black of a window never painted.
        int texture = 0, around = 0;
        for (int xx = 0; xx < px.width; ++xx, ++around) {
          int r, g, b;
          px.At(xx, std::max(0, top - 2), r, g, b);
          texture += !Dark(r, g, b);
        }
        filled = inside ? double(teal) / inside : -1;
        return filled > 0.1 && filled < 0.97 && texture > around / 2;
      },
      kPatience);
  EXPECT_TRUE(partly) << "last caption \"" << seen << "\", bar filled " << filled << ", in " << shot;
  ExpectDesktopIdentity(popup, "the integrity popup");
}

// The main window has minimise and maximise boxes; made bigger, its page view fills the
// new room and both control groups and the buttons keep their distance from the lower
// right corner; back at its size, everything is where it was.
TEST(WindowStateGui, MainWindowGrowsAndKeepsItsLayout) {
  test::XvfbSession x(1280, 1024);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w("{}", DimensionBlock("Aurora", "16.4.1") + DimensionBlock("Borealis", "16.4.1"));
  GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w)});
  const unsigned long question = WaitForWindow("Automatically report disconnects\\?", kPatience, true);
  ASSERT_NE(question, 0u);
  ExpectDesktopIdentity(question, "the first-run question");
  ASSERT_EQ(Keys(question, "Tab Return"), 0);
  const unsigned long main = WaitForWindow(kMainTitle, kPatience);
  ASSERT_NE(main, 0u);
  ExpectDesktopIdentity(main, "the main window");

  const std::string file = LayoutFile(w);
  std::optional<layout::Layout> before =
      layout::WaitFor(file, 102, [](const layout::Layout& l) { return l.Usable(1) && l.Usable(1008); }, kPatience);
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->minimisable);
  EXPECT_TRUE(before->maximisable);
  const int view = before->controls.count(1022) && before->Visible(1022) ? 1022 : 1023;
  ASSERT_TRUE(before->Visible(view));

  const int grow = 240, growDown = 160;
  const int width = before->window.Width() + grow, height = before->window.Height() + growDown;
  ASSERT_EQ(test::Run("xdotool windowsize " + std::to_string(main) + " " + std::to_string(width) + " " +
                      std::to_string(height)),
            0);
  std::optional<layout::Layout> big = layout::WaitFor(
      file, 102, [&](const layout::Layout& l) { return l.clientWidth == before->clientWidth + grow &&
                                                        l.clientHeight == before->clientHeight + growDown &&
                                                        l.controls.at(view).rect.Width() ==
                                                            before->controls.at(view).rect.Width() + grow; },
      kPatience);
  ASSERT_TRUE(big) << "the window did not grow to " << width << "x" << height;
  test::SaveScreenshot("main-window-enlarged", main);
  EXPECT_EQ(big->controls.at(view).rect.Height(), before->controls.at(view).rect.Height() + growDown)
      << "the page view does not fill the new room";
  for (int id : {1, 2, 1013, 1029, 1003, 1004, 1012, 1015, 1017, 1008, 1010, 1062, 1009, 1034, 1052, 1053}) {
    if (!before->controls.count(id)) continue;
    const layout::Rect a = before->controls.at(id).rect, b = big->controls.at(id).rect;
    EXPECT_EQ(before->window.right - a.right, big->window.right - b.right) << "control " << id << " across";
    EXPECT_EQ(before->window.bottom - a.bottom, big->window.bottom - b.bottom) << "control " << id << " down";
    EXPECT_EQ(a.Width(), b.Width()) << "control " << id;
  }

  ASSERT_EQ(test::Run("xdotool windowsize " + std::to_string(main) + " " + std::to_string(before->window.Width()) +
                      " " + std::to_string(before->window.Height())),
            0);
  std::optional<layout::Layout> back = layout::WaitFor(
      file, 102, [&](const layout::Layout& l) { return l.clientWidth == before->clientWidth &&
                                                        l.clientHeight == before->clientHeight; },
      kPatience);
  ASSERT_TRUE(back) << "the window did not go back to its size";
  for (const auto& [id, c] : before->controls) {
    const layout::Rect b = back->controls.at(id).rect;
    EXPECT_EQ(c.rect.left - before->window.left, b.left - back->window.left) << "control " << id;
    EXPECT_EQ(c.rect.bottom - before->window.top, b.bottom - back->window.top) << "control " << id;
  }
}

// A patcher that comes at a few hundred KB/s: the bar fills, the line under it says how
// much has come, how fast and how long the rest takes, and Login, Cancel and Settings
// show that they do nothing until the launcher restarts. Photographed twice.
TEST(WindowStateGui, PatcherDownloadShowsItsProgress) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w("{}");
  std::filesystem::remove(w.Inst().Root() / "VelmoraPatcher.exe");
  const std::string base = "http://127.0.0.1:" + std::to_string(w.Web().Port());
  w.Web().Put("/dim/patchservers.txt", "test;live;" + base + "/patch/\r\n");
  // About 300 KB/s for ten seconds: the test is over long before the last byte.
  std::string body(3 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7919 >> 8);
  w.Web().Slow("/patch/Maintenance/16.4.1/VelmoraPatcher.exe", body, 200, 50);
  GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w)});
  const unsigned long question = WaitForWindow("Automatically report disconnects\\?", kPatience, true);
  ASSERT_NE(question, 0u);
  ASSERT_EQ(Keys(question, "Tab Return"), 0);
  const unsigned long main = WaitForWindow("Downloaded ", kPatience);
  ASSERT_NE(main, 0u) << "the title never showed the download";

  // One photograph with the bar between from and to, its line and its buttons checked.
  auto moment = [&](const std::string& name, double from, double to) {
    std::string title, shot;
    double filled = -1;
    std::optional<layout::Layout> l;
    const bool seen = test::WaitFor(
        [&] {
          l = layout::Last(LayoutFile(w), 102);
          if (!l || !l->Visible(1052) || !l->Visible(1053)) return false;
          title = WindowName(main);
          shot = test::SaveScreenshot(name, main);
          const test::Pixels px = test::ReadPixels(shot);
          if (!px.Ok()) return false;
          const layout::Rect bar = l->controls.at(1052).rect;
          const int y = bar.top - l->window.top + bar.Height() / 2;
          int teal = 0, inside = 0;
          for (int xx = bar.left - l->window.left + 2; xx < bar.right - l->window.left - 2 && xx < px.width; ++xx, ++inside) {
            int r, g, b;
            px.At(xx, y, r, g, b);
            teal += Teal(r, g, b);
          }
          filled = inside ? double(teal) / inside : -1;
          if (filled < from || filled > to) return false;
          // The line under way: dark letters in the label's box.
          const layout::Rect label = l->controls.at(1053).rect;
          int ink = 0;
          for (int yy = label.top - l->window.top; yy < label.bottom - l->window.top && yy < px.height; ++yy)
            for (int xx = label.left - l->window.left; xx < label.right - l->window.left && xx < px.width; ++xx) {
              int r, g, b;
              px.At(xx, yy, r, g, b);
              ink += r + g + b < 3 * 90;
            }
          return ink > 30;
        },
        kPatience);
    EXPECT_TRUE(seen) << name << ": bar filled " << filled << ", title \"" << title << "\", in " << shot;
    if (!seen || !l) return;
    EXPECT_EQ(title.rfind("Downloaded ", 0), 0u) << title;
    EXPECT_NE(title.find(" of 3.00 MB"), std::string::npos) << title;
    for (int id : {1, 2, 1013}) EXPECT_FALSE(l->controls.at(id).enabled) << name << ": control " << id << " looks usable";
  };
  moment("patcher-download-early", 0.08, 0.45);
  moment("patcher-download-later", 0.55, 0.95);
}

// Another dimension picked by keyboard: the box keeps the focus and Enter is Login,
// which asks for the account that is still empty.
TEST(WindowStateGui, DimensionChangeKeepsTheFocusForEnter) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w("{}", DimensionBlock("Aurora", "16.4.1") + DimensionBlock("Borealis", "16.4.1"));
  GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w)});
  const unsigned long question = WaitForWindow("Automatically report disconnects\\?", kPatience, true);
  ASSERT_NE(question, 0u);
  ASSERT_EQ(Keys(question, "Tab Return"), 0);
  const unsigned long main = WaitForWindow(kMainTitle, kPatience);
  ASSERT_NE(main, 0u);
  const std::string file = LayoutFile(w);
  ASSERT_TRUE(layout::WaitFor(file, 102, [](const layout::Layout& l) { return l.focus == 1003 && l.Usable(1008); },
                              kPatience));
  // Tab through the window's order to the dimension box.
  bool there = false;
  for (int i = 0; i < 8 && !there; ++i) {
    ASSERT_EQ(Keys(main, "Tab"), 0);
    there = layout::WaitFor(file, 102, [](const layout::Layout& l) { return l.focus == 1008; }, 2s).has_value();
  }
  ASSERT_TRUE(there) << "Tab never reached the dimension box";
  const std::size_t reported = ReportLines(file).size();
  ASSERT_EQ(Keys(main, "Down"), 0);
  // The update that the change runs disables Login and enables it again when it is done.
  const bool updated = test::WaitFor(
      [&] {
        const std::vector<std::string> lines = ReportLines(file);
        bool disabled = false;
        std::optional<layout::Layout> last;
        for (std::size_t i = reported; i < lines.size(); ++i) {
          if (lines[i].rfind("{\"event\":\"layout\",\"template\":102,", 0) != 0) continue;
          last = layout::Parse(lines[i]);
          if (last && last->controls.count(1) && !last->controls.at(1).enabled) disabled = true;
        }
        return disabled && last && last->Usable(1);
      },
      kPatience);
  ASSERT_TRUE(updated) << "no dimension update after the change";
  ASSERT_TRUE(layout::WaitFor(file, 102, [](const layout::Layout& l) { return l.focus == 1008 && l.Usable(1); },
                              kPatience))
      << "the dimension box lost the focus";
  test::SaveScreenshot("dimension-changed-focus", main);
  ASSERT_EQ(Keys(main, "Return"), 0);
  EXPECT_NE(WaitForWindow("Velmora Online$", kPatience), 0u) << "Enter did not press Login";
}

// Play answered with "no play data": the player is told that the dimension is busy, and
// the window is back at the character choice with Play ready for another press.
TEST(WindowStateGui, BusyDimensionIsToldAndPlayCanBePressedAgain) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w(R"({"play": {"reply": 17},
    "characters": [
      {"record": 4, "id": 5001, "playfield": 100, "name": "Tom", "breed": 4, "profession": 2, "level": 42, "area": "City"}
    ]})");
  // A first run, without windows, answers the first-launch question and stores the 3D
  // device, so the only box of the windowed run is the one about the busy dimension.
  const apptest::RunResult first =
      w.Run({"nonda"}, {"no", "wait 1200", "set 1003 tester", std::string("set 1004 ") + kPassword, "click 1", "wait-enabled 1 8000",
                        "select 1009 0", "click 1", "ok", "wait 3000", "ok", "wait-enabled 1 8000", "close"});
  ASSERT_TRUE(first.exited) << first.stderrText;
  GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w)});
  const unsigned long main = WaitForWindow(kMainTitle, kPatience);
  ASSERT_NE(main, 0u) << test::SaveScreenshot("play-busy-no-main-window") << "\n" << first.stderrText;
  const std::string file = LayoutFile(w);
  ASSERT_TRUE(layout::WaitFor(file, 102, [](const layout::Layout& l) { return l.focus == 1003 && l.Usable(1004); },
                              kPatience));
  // The first run left its account in the box: typed over.
  ASSERT_EQ(Keys(main, "ctrl+a"), 0);
  ASSERT_EQ(Type(main, "t"), 0);
  ASSERT_EQ(Keys(main, "End"), 0);
  ASSERT_EQ(Type(main, "ester"), 0);
  ASSERT_EQ(Keys(main, "Tab"), 0);
  ASSERT_TRUE(layout::WaitFor(file, 102, [](const layout::Layout& l) { return l.focus == 1004; }, kPatience));
  ASSERT_EQ(Keys(main, "ctrl+a"), 0);
  ASSERT_EQ(Type(main, kPassword), 0);
  ASSERT_EQ(Keys(main, "Return"), 0);
  ASSERT_TRUE(layout::WaitFor(
      file, 102, [](const layout::Layout& l) { return l.Usable(1009) && l.Usable(1) && l.focus == 1; }, kPatience))
      << "the character list did not come";
  ASSERT_TRUE(test::WaitFor([&] { return !ConnectedTo(w.PeerPort()); }, kPatience));
  ASSERT_EQ(Keys(main, "Return"), 0);

  const unsigned long box = WaitForWindow("Velmora Online$", kPatience);
  ASSERT_NE(box, 0u) << "Play answered busy showed nothing";
  EXPECT_NE(PhotographWords("play-busy-message", box), "") << "the busy message shows no text";
  ASSERT_EQ(Keys(box, "Return"), 0);
  EXPECT_TRUE(layout::WaitFor(
      file, 102, [](const layout::Layout& l) { return l.Usable(1009) && l.Usable(1) && l.focus == 1; }, kPatience))
      << "the window is not back at the character choice with Play focused";
  EXPECT_TRUE(w.ClientStarts().empty());
}

// The active-character window's countdown runs out: a box says that the character could
// not be taken over in time, and after it the window is back at the login.
TEST(WindowStateGui, ActiveCharacterCountdownOverIsTold) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w(R"({"login": {"reply": 78},
    "active": {"wait": 10, "id": 4242, "name": "Lia", "profession": 1, "level": 12, "area": "Backyard", "breed": 3}})");
  // A first run, without windows, answers the first-launch question.
  const apptest::RunResult first = w.Run({"nonda"}, {"no", "wait 1200", "close"});
  ASSERT_TRUE(first.exited) << first.stderrText;
  GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w)});
  const unsigned long main = WaitForWindow(kMainTitle, kPatience);
  ASSERT_NE(main, 0u) << test::SaveScreenshot("countdown-over-no-main-window") << "\n" << first.stderrText;
  const std::string file = LayoutFile(w);
  ASSERT_TRUE(layout::WaitFor(file, 102, [](const layout::Layout& l) { return l.focus == 1003 && l.Usable(1004); },
                              kPatience));
  ASSERT_EQ(Keys(main, "ctrl+a"), 0);
  ASSERT_EQ(Type(main, "tester"), 0);
  ASSERT_EQ(Keys(main, "Tab"), 0);
  ASSERT_TRUE(layout::WaitFor(file, 102, [](const layout::Layout& l) { return l.focus == 1004; }, kPatience));
  ASSERT_EQ(Keys(main, "ctrl+a"), 0);
  ASSERT_EQ(Type(main, kPassword), 0);
  ASSERT_EQ(Keys(main, "Return"), 0);
  const unsigned long limbo = WaitForWindow("You already have a character logged in\\.\\.\\.", kPatience, true);
  ASSERT_NE(limbo, 0u) << "the active-character window did not open";

  // Ten seconds of countdown, then the box.
  const unsigned long box = WaitForWindow("Velmora Online$", kPatience);
  ASSERT_NE(box, 0u) << test::SaveScreenshot("countdown-over-nothing-said") << ": the window vanished without a word";
  EXPECT_NE(PhotographWords("countdown-over-message", box), "") << "the countdown message shows no text";
  ASSERT_EQ(Keys(box, "Return"), 0);
  EXPECT_TRUE(layout::WaitFor(file, 102, [](const layout::Layout& l) { return l.Usable(1) && l.Usable(1004); },
                              kPatience))
      << "the window is not back at the login";
  EXPECT_TRUE(w.ClientStarts().empty());
}

// No program to open web pages: the account page button says so once, in a box with the
// page's address; pressed again it does not ask the player a second time.
TEST(WindowStateGui, MissingBrowserIsSaidOnce) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w("{}");
  const apptest::RunResult first = w.Run({"nonda"}, {"no", "wait 1200", "close"});
  ASSERT_TRUE(first.exited) << first.stderrText;
  const std::filesystem::path empty = w.Inst().Root() / ".scratch/no-programs";
  std::filesystem::create_directories(empty);
  GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w), "PATH=" + empty.string()});
  const unsigned long main = WaitForWindow(kMainTitle, kPatience);
  ASSERT_NE(main, 0u) << test::SaveScreenshot("no-browser-no-main-window") << "\n" << first.stderrText;
  const std::string file = LayoutFile(w);
  std::optional<layout::Layout> l = layout::WaitFor(
      file, 102, [](const layout::Layout& l) { return l.Usable(1010) && l.Usable(1013); }, kPatience);
  ASSERT_TRUE(l) << "no account page button";
  auto click = [](const layout::Control& c) {
    return test::Run("xdotool mousemove " + std::to_string((c.rect.left + c.rect.right) / 2) + " " +
                     std::to_string((c.rect.top + c.rect.bottom) / 2) + " click 1");
  };
  ASSERT_EQ(click(l->controls.at(1010)), 0);
  const unsigned long box = WaitForWindow("Velmora Online$", kPatience);
  ASSERT_NE(box, 0u) << test::SaveScreenshot("no-browser-nothing-said") << ": the missing browser was not said";
  EXPECT_NE(PhotographWords("no-browser-message", box), "") << "the message shows no text";
  ASSERT_EQ(Keys(box, "Return"), 0);
  ASSERT_TRUE(test::WaitFor([&] { return WaitForWindow("Velmora Online$", 0ms) == 0; }, kPatience));
  // Pressed again, then Settings: a second box would hold the main window, so the
  // settings sheet opening shows that nothing was asked in between.
  l = layout::WaitFor(file, 102, [](const layout::Layout& l) { return l.Usable(1010) && l.Usable(1013); }, kPatience);
  ASSERT_TRUE(l);
  ASSERT_EQ(click(l->controls.at(1010)), 0);
  ASSERT_EQ(click(l->controls.at(1013)), 0);
  const unsigned long sheet = WaitForWindow("Settings", kPatience);
  EXPECT_NE(sheet, 0u) << test::SaveScreenshot("no-browser-second-press");
  EXPECT_EQ(WaitForWindow("Velmora Online$", 0ms), 0u) << "the missing browser was said again";
}

// The page area is never white in the window: in the news page's dark colour from the
// first paint on, and, while the page server takes the connection and never answers, the
// launcher's own page saying that the page is loading. Without the page views' module
// the dark stand-in stays. The page view's start races the engine's own first page, so
// that case is started several times (one start in three or four lost the loading page
// to it and stayed white). A server's page that sets no background is on white, not on
// the launcher's colour.
TEST(WindowStateGui, PageAreaSaysLoadingWhileThePageServerDoesNotAnswer) {
  struct Case {
    const char* what;
    const char* shot;
    bool moduleLoads;
    int starts;
    bool answers;  // the page server sends its page: one that sets no background of its own
  };
  const Case cases[] = {
      {"the page server does not answer", "page-loading", true, 6, false},
      {"no page views' module", "page-area-without-page-views", false, 1, false},
      {"a page without a background of its own is on white", "page-without-background", true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginWorld w("{}");
    const apptest::RunResult first = w.Run({"nonda"}, {"no", "wait 1200", "close"});
    ASSERT_TRUE(first.exited) << first.stderrText;
    if (!c.moduleLoads) {
      const std::filesystem::path module = w.Inst().Root() / "velmora-wx-web.so";
      std::filesystem::remove(module);  // a link to the build's module: replaced, not written through
      apptest::WriteText(module, "not a module");
    }
    // Listening, never accepting: the connection is made and no answer ever comes.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    const std::unique_ptr<const int, void (*)(const int*)> closer(&silent, [](const int* fd) { ::close(*fd); });
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent, 16), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string web = "http://127.0.0.1:" + std::to_string(w.Web().Port());
    const std::string pages = c.answers ? web : "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    apptest::WriteText(w.Inst().LauncherData() / "velmoralauncher.url",
                       "SHOWURL=" + pages + "/news.html\r\nACCOUNTURL=" + web + "/account.html\r\nLOGINURL=" + web +
                           "/login.html\r\nERRORURL=" + web + "/errors/\r\n");
    for (int start = 1; start <= c.starts && !::testing::Test::HasFailure(); ++start) {
      SCOPED_TRACE("start " + std::to_string(start));
      test::XvfbSession x(1024, 768);
      ASSERT_TRUE(x.Ok()) << x.Error();
      GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w)});
      const unsigned long main = WaitForWindow(kMainTitle, kPatience);
      ASSERT_NE(main, 0u) << first.stderrText;
      // The window's first picture, as soon as it is on the screen.
      const test::Pixels firstPicture = test::ReadPixels(test::SaveScreenshot(std::string(c.shot) + "-first-paint", main));
      const std::string file = LayoutFile(w);
      const std::optional<layout::Layout> l =
          layout::WaitFor(file, 102, [](const layout::Layout& l) { return l.Visible(1022); }, kPatience);
      ASSERT_TRUE(l) << "no page area";
      const layout::Rect view = l->controls.at(1022).rect;
      const layout::Rect win = l->window;
      // Within the page area, as photographed in the window's own picture.
      auto count = [&](const test::Pixels& px, auto&& pred) {
        int n = 0;
        for (int y = view.top - win.top + 4; y < view.bottom - win.top - 4 && y < px.height; ++y)
          for (int xx = view.left - win.left + 4; xx < view.right - win.left - 4 && xx < px.width; ++xx) {
            int r, g, b;
            px.At(xx, y, r, g, b);
            n += pred(r, g, b);
          }
        return n;
      };
      const int area = (view.Width() - 8) * (view.Height() - 8);
      auto white = [](int r, int g, int b) { return r > 235 && g > 235 && b > 235; };
      auto navy = [](int r, int g, int b) { return r < 40 && g < 50 && b > 30 && b < 80 && b > r + 15; };
      auto light = [](int r, int g, int b) { return r > 150 && g > 150 && b > 150; };
      ASSERT_TRUE(firstPicture.Ok());
      // (A page that answers may be in by the first picture.)
      if (!c.answers) {
        EXPECT_LT(count(firstPicture, white), area / 20) << "the first paint has a white page area";
      }
      std::string shot;
      int worstWhite = 0;
      const bool shown = test::WaitFor(
          [&] {
            shot = test::SaveScreenshot(c.shot, main);
            const test::Pixels px = test::ReadPixels(shot);
            if (!px.Ok()) return false;
            worstWhite = std::max(worstWhite, count(px, white));
            // The server's page, on white; else the dark colour, with the page views the
            // loading page's words on it.
            if (c.answers) return count(px, white) > area * 3 / 4;
            return count(px, navy) > area / 2 && (!c.moduleLoads || count(px, light) > 200);
          },
          kPatience);
      EXPECT_TRUE(shown) << "the page area is not as it should be: " << shot;
      if (!c.answers) {
        EXPECT_LT(worstWhite, area / 20) << "a white page area: " << shot;
      }
    }
  }
}

// No dimension server and no dimension answering: Login on the cached list's down
// dimension says that the launcher cannot reach the game's servers, not that another
// dimension should be picked.
TEST(WindowStateGui, OfflineLoginSaysTheServersCannotBeReached) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w("{}");
  w.Web().Raw("/dim/dimensions.txt", "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // Nothing listens on port 1: both dimensions of the cached list are down.
  apptest::WriteText(w.Inst().LauncherData() / "dimensions.txt",
                     DimensionBlock("Aurora", "16.4.1", "1") + DimensionBlock("Borealis", "16.4.1", "1"));
  const char kOffline[] =
      "The launcher cannot reach the game's servers at the moment.\nPlease check your Internet connection, then try again.";
  {
    const apptest::RunResult r = w.Run({"nonda"}, {"no", "wait 3000", "ok", "wait 1500", "set 1003 tester",
                                                   std::string("set 1004 ") + kPassword, "click 1", "wait 1000", "ok",
                                                   "close"});
    EXPECT_TRUE(r.HasMessage(kOffline)) << r.stderrText;
    EXPECT_FALSE(r.HasMessage("The Dimension you selected Aurora is down at the moment.\nPlease select a valid Dimension."));
  }
  GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w)});
  // The first-launch question when the first run left it unanswered, then the cached
  // list's warning.
  unsigned long question = 0, warning = 0;
  test::WaitFor(
      [&] {
        question = WaitForWindow("Automatically report disconnects\\?", 0ms, true);
        warning = WaitForWindow("Velmora Online", 0ms, true);
        return question || warning;
      },
      kPatience);
  if (question) {
    ASSERT_EQ(Keys(question, "Tab Return"), 0);
    warning = WaitForWindow("Velmora Online$", kPatience);
  }
  ASSERT_NE(warning, 0u) << test::SaveScreenshot("offline-no-warning");
  ASSERT_EQ(Keys(warning, "Return"), 0);
  const unsigned long main = WaitForWindow("Velmora Online - Local Version: 16.4.1 - Remote version", kPatience);
  ASSERT_NE(main, 0u);
  const std::string file = LayoutFile(w);
  ASSERT_TRUE(layout::WaitFor(file, 102, [](const layout::Layout& l) { return l.focus == 1003 && l.Usable(1004); },
                              kPatience));
  ASSERT_EQ(Keys(main, "ctrl+a"), 0);
  ASSERT_EQ(Type(main, "t"), 0);
  ASSERT_EQ(Keys(main, "End"), 0);
  ASSERT_EQ(Type(main, "ester"), 0);
  ASSERT_EQ(Keys(main, "Tab"), 0);
  ASSERT_TRUE(layout::WaitFor(file, 102, [](const layout::Layout& l) { return l.focus == 1004; }, kPatience));
  ASSERT_EQ(Type(main, kPassword), 0);
  ASSERT_EQ(Keys(main, "Return"), 0);
  const unsigned long box = WaitForWindow("Velmora Online$", kPatience);
  ASSERT_NE(box, 0u) << "Login showed nothing";
  const std::string shot = test::SaveScreenshot("offline-login-message", box);
  EXPECT_TRUE(test::ReadPixels(shot).Ok()) << shot;
  ASSERT_EQ(Keys(box, "Return"), 0);
}

namespace {

// The X server's keyboard focus: the top-level window the next key goes to.
unsigned long KeyboardWindow() {
  std::string out;
  if (test::Run("xdotool getwindowfocus 2>/dev/null", &out) != 0) return 0;
  return std::strtoul(out.c_str(), nullptr, 10);
}

// Keys to whichever window has the keyboard, as a player's next keys go: no window is
// focused for them first.
int PlainKeys(const std::string& keys) { return test::Run("xdotool key --delay 40 " + keys); }

// Tabs through a window's order until the layout report has the focus on id.
bool TabTo(unsigned long window, const std::string& file, int templateId, int id) {
  for (int i = 0; i < 20; ++i) {
    if (layout::WaitFor(file, templateId, [id](const layout::Layout& l) { return l.focus == id; }, 1500ms)) return true;
    if (Keys(window, "Tab") != 0) return false;
  }
  return layout::WaitFor(file, templateId, [id](const layout::Layout& l) { return l.focus == id; }, 1500ms).has_value();
}

// The first launch's question answered, the main window up with the focus in the account box.
unsigned long MainWindowReady(const std::string& file) {
  const unsigned long question = WaitForWindow("Automatically report disconnects\\?", kPatience, true);
  if (question == 0 || Keys(question, "Tab Return") != 0) return 0;
  const unsigned long main = WaitForWindow(kMainTitle, kPatience);
  if (main == 0) return 0;
  if (!layout::WaitFor(file, 102, [](const layout::Layout& l) { return l.focus == 1003 && l.Usable(1004); }, kPatience))
    return 0;
  return main;
}

}  // namespace

// Each dialog the settings sheet opens hands the keyboard back to the sheet when it
// closes, to the button that opened it: the player's next key works there, not in the
// main window that the sheet blocks.
// Without a session bus (a bare X session, a demo started over ssh) the file and font
// dialogs leave the terminal quiet: no settings-store or bus warnings when they close.
TEST(WindowStateGui, SettingsDialogsGiveTheFocusBackToTheirButton) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w("{}");
  const std::string terminal = (w.Inst().Root() / ".scratch/gui-stderr.txt").string();
  GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w), "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"},
                       terminal);
  const std::string file = LayoutFile(w);
  const unsigned long main = MainWindowReady(file);
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(TabTo(main, file, 102, 1013)) << "Tab never reached Settings";
  ASSERT_EQ(Keys(main, "space"), 0);
  const unsigned long sheet = WaitForWindow("Settings", kPatience, true);
  ASSERT_NE(sheet, 0u);

  struct Case {
    const char* what;
    int page;           // template of the sheet's page
    int opener;         // the button
    const char* title;  // the dialog's title, a pattern
    const char* close;  // keys that close it
    const char* next;   // a key that moves to another control of the page
  };
  const Case cases[] = {
      {"device selector", 153, 1112, "Select Display Device", "Escape", "Tab"},
      {"skin file dialog", 161, 1065, "Please select a skin-file to use:", "Escape", "Tab"},
      {"skin Set Default question", 161, 1066, "Velmora Online", "Return", "Tab"},
      {"font dialog", 161, 1058, ".*[Ff]ont", "Escape", "Tab"},
      {"font Set Default question", 161, 1057, "Velmora Online", "Return", "shift+Tab"},
  };
  int shown = 153;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.page != shown) {
      ASSERT_EQ(Keys(sheet, "ctrl+Next"), 0);
      ASSERT_TRUE(layout::WaitFor(file, c.page, [](const layout::Layout&) { return true; }, kPatience))
          << "the page did not open";
      shown = c.page;
    }
    ASSERT_TRUE(TabTo(sheet, file, c.page, c.opener)) << "Tab never reached the button";
    ASSERT_EQ(Keys(sheet, "space"), 0);
    const unsigned long dialog = WaitForWindow(std::string(c.title) + "$", kPatience);
    ASSERT_NE(dialog, 0u) << "the dialog did not open";
    ASSERT_EQ(Keys(dialog, c.close), 0);
    ASSERT_TRUE(test::WaitFor([&] { return KeyboardWindow() != dialog && test::FindWindow(c.title) != dialog; }, kPatience));
    EXPECT_TRUE(test::WaitFor([&] { return KeyboardWindow() == sheet; }, 10s))
        << "the keyboard went to window " << KeyboardWindow() << ", not to the sheet " << sheet << " (main " << main << ")";
    if (std::string(c.what) == "device selector") test::SaveScreenshot("settings-focus-back", sheet);
    // The next key moves on from the button, so the button had it.
    const std::size_t reported = ReportLines(file).size();
    ASSERT_EQ(PlainKeys(c.next), 0);
    const bool movedOn = test::WaitFor(
        [&] {
          const std::vector<std::string> lines = ReportLines(file);
          const std::string key = "{\"event\":\"layout\",\"template\":" + std::to_string(c.page) + ",";
          for (std::size_t i = reported; i < lines.size(); ++i)
            if (lines[i].rfind(key, 0) == 0)
              if (auto l = layout::Parse(lines[i]); l && l->focus != c.opener) return true;
          return false;
        },
        10s);
    EXPECT_TRUE(movedOn) << "the first key after the dialog was lost";
  }
  ASSERT_EQ(Keys(sheet, "Escape"), 0);
  EXPECT_TRUE(test::WaitFor([&] { return test::FindWindow("Settings") == 0; }, kPatience));
  std::istringstream lines(apptest::ReadText(terminal));
  for (std::string line; std::getline(lines, line);) {
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* noise : {"dconf", "dbus", "d-bus", "dbind", "at-spi", "-warning", "-critical"})
      EXPECT_EQ(lower.find(noise), std::string::npos) << "on the terminal: " << line;
  }
}

// A message box about a field leaves the focus in that field with its text selected, so
// the player's next key, wherever the keyboard is, types the field anew.
TEST(WindowStateGui, FieldMessagesLeaveTheFieldSelectedForTyping) {
  struct Case {
    const char* what;
    const char* account;   // typed into the account box
    const char* password;  // typed into the password field
    const char* leave;     // the key that brings the message
    int field;             // where the focus must be afterwards
    int selected;          // characters selected there
  };
  const std::string longName(40, 'n'), longPassword(20, 'p');
  const Case cases[] = {
      {"account name too long", longName.c_str(), "", "Tab", 1003, 40},
      {"password too long", "tester", longPassword.c_str(), "Tab", 1004, 20},
      {"no password", "tester", "", "Return", 1004, 0},
      {"no account", "", "secret", "Return", 1003, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::XvfbSession x(1024, 768);
    ASSERT_TRUE(x.Ok()) << x.Error();
    LoginWorld w("{}");
    GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w)});
    const std::string file = LayoutFile(w);
    const unsigned long main = MainWindowReady(file);
    ASSERT_NE(main, 0u);
    if (*c.account) {
      ASSERT_EQ(Type(main, c.account), 0);
    }
    if (*c.password || c.field == 1004) {
      ASSERT_EQ(Keys(main, "Tab"), 0);
      ASSERT_TRUE(layout::WaitFor(file, 102, [](const layout::Layout& l) { return l.focus == 1004; }, kPatience));
      if (*c.password) {
        ASSERT_EQ(Type(main, c.password), 0);
      }
    }
    ASSERT_EQ(Keys(main, c.leave), 0);
    const unsigned long box = WaitForWindow("Velmora Online$", kPatience);
    ASSERT_NE(box, 0u) << "no message";
    ASSERT_EQ(Keys(box, "Return"), 0);
    const auto back = layout::WaitFor(
        file, 102,
        [&](const layout::Layout& l) {
          return l.focus == c.field && l.selectionFrom == 0 && l.selectionTo == c.selected;
        },
        kPatience);
    const auto last = layout::Last(file, 102);
    ASSERT_TRUE(back) << "focus " << (last ? last->focus : -2) << ", selection " << (last ? last->selectionFrom : -2)
                      << ".." << (last ? last->selectionTo : -2);
    if (c.selected > 0) test::SaveScreenshot(c.field == 1003 ? "account-too-long-selected" : "password-too-long-selected", main);
    // The next key replaces the field's text: the caret is after that one character.
    ASSERT_EQ(PlainKeys("x"), 0);
    EXPECT_TRUE(layout::WaitFor(
        file, 102,
        [&](const layout::Layout& l) { return l.focus == c.field && l.selectionFrom == 1 && l.selectionTo == 1; },
        kPatience))
        << "the key did not type the field anew: keyboard " << KeyboardWindow() << " " << WindowName(KeyboardWindow()) << " main " << main << " box " << box;
  }
}
