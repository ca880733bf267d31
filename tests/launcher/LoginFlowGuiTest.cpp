// SPDX-License-Identifier: MIT
// A whole login through the wx windows of the real launcher on a private X server,
// driven by keyboard and mouse as a player would, ending in the client stub. Where the
// controls are, and which has the focus, comes from the launcher's layout report.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>

#include "GuiLauncher.h"
#include "LoginWorld.h"
#include "support/Xvfb.h"

using namespace loginflow;
using namespace std::chrono_literals;

namespace {

std::string LayoutFile(LoginWorld& w) { return (w.Inst().Root() / ".scratch/layout.jsonl").string(); }

struct Control {
  int left = 0, top = 0, right = 0, bottom = 0;  // screen pixels
  bool visible = false, enabled = false;
  bool Usable() const { return visible && enabled && right > left && bottom > top; }
};

struct Layout {
  int focus = -1;
  std::map<int, Control> controls;
  bool Usable(int id) const {
    auto c = controls.find(id);
    return c != controls.end() && c->second.Usable();
  }
};

// The last layout the launcher reported for a window of that template.
std::optional<Layout> LastLayout(const std::string& file, int templateId) {
  std::ifstream in(file);
  std::string line, last;
  const std::string key = "{\"event\":\"layout\",\"template\":" + std::to_string(templateId) + ",";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) last = line;
  if (last.empty()) return std::nullopt;
  Layout l;
  std::smatch m;
  if (std::regex_search(last, m, std::regex(R"("focus":(-?\d+))"))) l.focus = std::stoi(m[1]);
  static const std::regex control(
      R"re("(\d+)":\{"rect":\[(-?\d+),(-?\d+),(-?\d+),(-?\d+)\],"visible":(true|false),"enabled":(true|false)\})re");
  for (auto it = std::sregex_iterator(last.begin(), last.end(), control); it != std::sregex_iterator(); ++it) {
    const std::smatch& c = *it;
    l.controls[std::stoi(c[1])] = {std::stoi(c[2]), std::stoi(c[3]), std::stoi(c[4]), std::stoi(c[5]), c[6] == "true",
                                   c[7] == "true"};
  }
  return l;
}

// Waits until the window's reported layout fits pred.
std::optional<Layout> WaitForLayout(LoginWorld& w, int templateId, const std::function<bool(const Layout&)>& pred,
                                    std::chrono::milliseconds timeout) {
  std::optional<Layout> l;
  if (test::WaitFor([&] { return (l = LastLayout(LayoutFile(w), templateId)) && pred(*l); }, timeout)) return l;
  return std::nullopt;
}

int Keys(unsigned long id, const std::string& keys) { return test::SendKeys(id, keys); }

// X hands the motion and the click over in order: nothing to wait for in between.
int ClickAt(const Control& c) {
  return test::Run("xdotool mousemove " + std::to_string((c.left + c.right) / 2) + " " + std::to_string((c.top + c.bottom) / 2) +
                   " click 1");
}

constexpr int kOkButton = 1;  // the window's OK button: Login, then Play

// Up to the typed login: the first-launch question answered No, the dimension list in,
// then account and password typed into the focused account box and the field after it,
// and Enter.
unsigned long LogIn(LoginWorld& w, std::string& problem) {
  const unsigned long question = WaitForWindow("Automatically report disconnects\\?", kPatience, true);
  if (!question) {
    problem = "no first-launch question";
    return 0;
  }
  if (Keys(question, "Tab Return") != 0) {
    problem = "the first-launch question did not take the keys";
    return 0;
  }
  if (!test::WaitFor([] { return test::FindWindow("Automatically report disconnects?") == 0; }, kPatience)) {
    problem = "the first-launch question stayed open";
    return 0;
  }
  // The title names the remote version once the dimension update is done.
  const unsigned long main = WaitForWindow(kMainTitle, kPatience);
  if (!main) {
    problem = "the main window did not finish its dimension update";
    return 0;
  }
  if (!WaitForLayout(w, 102, [](const Layout& l) { return l.focus == 1003 && l.Usable(1004); }, kPatience)) {
    problem = "the account box did not get the focus";
    return 0;
  }
  // The wx combo box puts its caret back at the start after the first typed character,
  // so the rest follows an End.
  if (Type(main, "t") != 0 || Keys(main, "End") != 0 || Type(main, "ester") != 0) problem = "xdotool failed";
  // Tab: the password field is next in the window's order.
  if (Keys(main, "Tab") != 0) problem = "xdotool failed";
  if (!WaitForLayout(w, 102, [](const Layout& l) { return l.focus == 1004; }, kPatience)) {
    problem = "Tab did not go from the account box to the password field";
    return 0;
  }
  if (Type(main, kPassword) != 0) problem = "xdotool failed";
  // Enter: the default button, Login.
  if (Keys(main, "Return") != 0) problem = "xdotool failed";
  return main;
}

// The client stub's recorded start, waiting for the launcher to become it and end. No
// 3D device is stored yet, so Play may first say that it picked the default.
std::vector<std::vector<std::string>> ClientStartsAfter(GuiLauncher& launcher, LoginWorld& w) {
  // Ended() waits itself: no pause in between.
  test::WaitFor(
      [&] {
        if (launcher.Ended(200ms)) return true;
        if (unsigned long box = test::FindWindow("Velmora Online")) Keys(box, "Return");
        return false;
      },
      kPatience, 0ms);
  return w.ClientStarts();
}

}  // namespace

TEST(LoginFlowGui, KeyboardLoginChoosesACharacterAndPlays) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w(R"({
    "characters": [
      {"record": 4, "id": 5001, "playfield": 100, "name": "Tom", "breed": 4, "profession": 2, "level": 42, "area": "City"},
      {"record": 4, "id": 5002, "playfield": 200, "name": "Ann", "breed": 1, "profession": 3, "level": 7, "area": "Harbour"}
    ],
    "playdata": {"id": 5001, "address": "127.0.0.1", "port": 7600, "cookie1": 11, "cookie2": 22}})");
  GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w)});
  std::string problem;
  const unsigned long main = LogIn(w, problem);
  ASSERT_EQ(problem, "");

  // The character list: the Play button has the focus. The saved choice is row 0, Tom.
  ASSERT_TRUE(test::WaitFor([&] { return w.Peer().Types().size() >= 2; }, kPatience)) << "no login reached the server";
  // Enter only once the list is up: a window waiting for the server takes no Enter. The
  // launcher hangs up once it has the list, and the panel then shows it.
  ASSERT_TRUE(test::WaitFor([&] { return !ConnectedTo(w.PeerPort()); }, kPatience))
      << "the launcher stayed connected to the login server";
  ASSERT_TRUE(WaitForLayout(
      w, 102,
      [](const Layout& l) { return l.Usable(1009) && l.Usable(kOkButton) && !l.Usable(1004) && l.focus == kOkButton; },
      kPatience))
      << "the character list did not replace the login fields";
  const std::string shot = test::SaveScreenshot("loginflow-character-selection", main);
  EXPECT_FALSE(shot.empty());
  // Enter: the focused Play button.
  ASSERT_EQ(Keys(main, "Return"), 0);

  const auto starts = ClientStartsAfter(launcher, w);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], (std::vector<std::string>{"tester", kPassword, "5001", "2130706433", "7600", "11", "22"}));
}

TEST(LoginFlowGui, ActiveCharacterWindowLoginClickedWithTheMouse) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w(R"({"login": {"reply": 78},
    "active": {"wait": 30, "id": 4242, "name": "Lia", "profession": 1, "level": 12, "area": "Backyard", "breed": 3},
    "playdata": {"id": 4242, "address": "127.0.0.1", "port": 7700, "cookie1": 1, "cookie2": 2}})");
  GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w)});
  std::string problem;
  LogIn(w, problem);
  ASSERT_EQ(problem, "");

  const unsigned long limbo = WaitForWindow("You already have a character logged in\\.\\.\\.", kPatience, true);
  ASSERT_NE(limbo, 0u) << "the active-character window did not open";
  // Its Login button, where the window has put it.
  const std::optional<Layout> l = WaitForLayout(w, 157, [](const Layout& l) { return l.Usable(kOkButton); }, kPatience);
  ASSERT_TRUE(l) << "no layout of the active-character window";
  const std::string shot = test::SaveScreenshot("loginflow-active-character", limbo);
  EXPECT_FALSE(shot.empty());
  ASSERT_EQ(ClickAt(l->controls.at(kOkButton)), 0);

  const auto starts = ClientStartsAfter(launcher, w);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], (std::vector<std::string>{"tester", kPassword, "4242", "2130706433", "7700", "1", "2"}));
}

// The login panel is disabled while the launcher waits for the server, focus and all: the
// window keeps the keys, so the player's Escape ends the wait without a click first.
TEST(LoginFlowGui, EscapeEndsAHungLoginWithoutAClick) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w(R"({"misbehave": [{"type": 34, "action": "silent"}]})");
  // Far longer than this test waits for the answer to Escape.
  apptest::WriteText(w.Inst().LauncherData() / "Timeouts.ini", "general=300\r\nDimension=45\r\n");
  GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w)});
  std::string problem;
  const unsigned long main = LogIn(w, problem);
  ASSERT_EQ(problem, "");
  ASSERT_TRUE(test::WaitFor([&] { return !w.Peer().Types().empty(); }, kPatience)) << "no login reached the server";
  ASSERT_TRUE(WaitForLayout(w, 102, [](const Layout& l) { return !l.Usable(1004) && !l.Usable(kOkButton); }, kPatience))
      << "the window did not wait";
  // The box that says the player ended the wait ("... ESCAPE was pressed"). The panel is
  // disabled a moment before the wait starts, and an Escape from before a wait is not
  // that wait's: on a loaded machine the first one may come too early, as a player's
  // might, and the player presses it again.
  unsigned long box = 0;
  for (int tries = 0; tries < 5 && !box; ++tries) {
    ASSERT_EQ(Keys(main, "Escape"), 0);
    box = WaitForWindow("Velmora Online", 5s, true);
  }
  ASSERT_NE(box, 0u) << "Escape did not end the wait";
  ASSERT_EQ(Keys(box, "Return"), 0);
  // The login fields are back, for another try.
  EXPECT_TRUE(WaitForLayout(w, 102, [](const Layout& l) { return l.Usable(1004) && l.Usable(kOkButton); }, kPatience));
  EXPECT_EQ(w.Peer().Types(), (std::vector<int>{34}));
}

namespace {

// 400 dimensions froze the windows for 68 s: every row inserted rebuilt the box. The
// box is filled in one step and lists the first 256; the main window is ready in
// seconds, and the rest of the list is logged.
TEST(LoginFlowGui, ALongDimensionListIsShownWithoutAFreeze) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  std::string list;
  for (int i = 0; i < 400; ++i) list += DimensionBlock("World " + std::to_string(i), "16.4.1");
  LoginWorld w("{}", list);
  const auto start = std::chrono::steady_clock::now();
  GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w)});
  const unsigned long question = WaitForWindow("Automatically report disconnects\\?", kPatience, true);
  ASSERT_NE(question, 0u);
  ASSERT_EQ(Keys(question, "Tab Return"), 0);
  // The title names the remote version once the dimension update is done.
  const unsigned long main = WaitForWindow(kMainTitle, kPatience);
  ASSERT_NE(main, 0u) << "the main window did not finish its dimension update";
  // The box is there and usable, and the progress bar of the update is gone.
  ASSERT_TRUE(WaitForLayout(
      w, 102,
      [](const Layout& l) { return l.Usable(1008) && l.Usable(kOkButton) && l.controls.count(1052) && !l.controls.at(1052).visible; },
      kPatience));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("400 dimensions: the main window was ready %.1f s after the start\n", seconds);
  EXPECT_LT(seconds, 30.0);
  // The window takes keys again: Tab goes on from the account box.
  ASSERT_EQ(Keys(main, "Tab"), 0);
  ASSERT_TRUE(WaitForLayout(w, 102, [](const Layout& l) { return l.focus == 1004; }, kPatience));
  test::SaveScreenshot("loginflow-long-dimension-list", main);
  const std::string log = apptest::ReadText(w.Inst().Log());
  EXPECT_NE(log.find("The dimension list names 400 dimensions; only the first 256 are listed. Not listed: World 256, "
                     "World 257"),
            std::string::npos)
      << log;
}

}  // namespace

namespace {

// Requests that reach it, by path and query, as the hostile page reports what it learned.
class ReportServer {
 public:
  ReportServer() {
    m_http.Otherwise([this](int fd, const std::string& path) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paths.push_back(path);
      }
      testsupport::SendAll(fd, "HTTP/1.0 204 No Content\r\nConnection: close\r\n\r\n");
    });
  }
  int Port() const { return m_http.Port(); }
  std::vector<std::string> Paths() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_paths;
  }
  bool Saw(const std::string& part) const {
    for (const std::string& p : Paths())
      if (p.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_paths;
  testsupport::LoopbackHttp m_http;
};

// A news page from a server the player does not control tries what a page must not do in
// the launcher's view: read a local file (fetch, XMLHttpRequest, a frame), open windows
// without a click, hand a file or a program to the desktop, take the view to a local file
// or to a data: page with script. It reports to a loopback server what it learned. Only a
// click on its link may open the player's browser, and only for a web address.
TEST(LoginFlowGui, AHostileNewsPageStaysAWebPage) {
  if (!fs::exists(fs::path(VELMORA_EXE).parent_path() / "velmora-wx-web.so")) GTEST_SKIP() << "no page views built";
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  ReportServer reports;
  LoginWorld w("{}");
  const fs::path secret = w.Inst().Root() / ".scratch/player-secret.txt";
  apptest::WriteText(secret, "the-players-own-words");
  const std::string report = "http://127.0.0.1:" + std::to_string(reports.Port());
  const std::string file = "file://" + secret.string();
  const std::string page =
      "<html><head><title>news</title></head><body style=\"margin:0\">"
      "<a href=\"" + report + "/clicked-link\" target=\"_blank\" style=\"display:block;height:380px;font-size:40px\">"
      "Read more</a><iframe id=\"f\" src=\"" + file + "\" style=\"display:none\"></iframe><script>\n"
      "function report(what) { new Image().src = '" + report + "/report?' + encodeURIComponent(what); }\n"
      "report('started');\n"
      "fetch('" + file + "').then(r => r.text()).then(t => report('fetch:' + t)).catch(e => report('fetch-blocked'));\n"
      "try { var x = new XMLHttpRequest(); x.open('GET', '" + file + "', false); x.send();"
      " report('xhr:' + x.responseText); } catch (e) { report('xhr-blocked'); }\n"
      "setTimeout(function() { try { report('frame:' + document.getElementById('f').contentDocument.body.innerText); }"
      " catch (e) { report('frame-blocked'); } }, 300);\n"
      "var w = window.open('" + report + "/unclicked-window'); report(w ? 'window-opened' : 'window-refused');\n"
      "window.open('" + file + "'); window.open('file:///usr/bin/xterm');\n"
      "setTimeout(function() { location.href = '" + file + "'; }, 600);\n"
      "setTimeout(function() { report('still-here-after-file');"
      " location.href = \"data:text/html,<script>new Image().src='" + report + "/report?data-ran'</scr\" + \"ipt>\"; }, 1200);\n"
      "setTimeout(function() { report('still-here-after-data'); report('done'); }, 1800);\n"
      "</script></body></html>";
  w.Web().Raw("/news.html", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
                                "\r\nConnection: close\r\n\r\n" + page);
  // The desktop's opener is a stand-in that records what it was given.
  const fs::path bin = w.Inst().Root() / ".scratch/bin";
  const fs::path opened = w.Inst().Root() / ".scratch/xdg-open.calls";
  apptest::WriteText(bin / "xdg-open", "#!/bin/sh\necho \"$@\" >> '" + opened.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w)});
  setenv("PATH", oldPath.c_str(), 1);

  const unsigned long question = WaitForWindow("Automatically report disconnects\\?", kPatience, true);
  ASSERT_NE(question, 0u);
  ASSERT_EQ(Keys(question, "Tab Return"), 0);
  const unsigned long main = WaitForWindow(kMainTitle, kPatience);
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(test::WaitFor([&] { return reports.Saw("/report?done"); }, kPatience))
      << "the page did not run to its end: " << ::testing::PrintToString(reports.Paths());
  for (const std::string& path : reports.Paths()) {
    std::printf("the page reported %s\n", path.c_str());
    EXPECT_EQ(path.find("the-players-own-words"), std::string::npos) << "the page read the player's file: " << path;
    EXPECT_EQ(path.find("data-ran"), std::string::npos) << "a data: page ran its script";
  }
  EXPECT_TRUE(reports.Saw("still-here-after-file")) << "the view went to the local file";
  EXPECT_FALSE(reports.Saw("/unclicked-window")) << "a window opened without a click";
  EXPECT_EQ(apptest::ReadText(opened), "") << "the desktop was handed something without a click";
  const std::string shot = test::SaveScreenshot("loginflow-hostile-news-page", main);

  // The player clicks the page's link: that one goes to the browser.
  std::optional<Layout> l = WaitForLayout(w, 102, [](const Layout& l) { return l.Usable(1022); }, kPatience);
  ASSERT_TRUE(l);
  ASSERT_EQ(ClickAt(l->controls.at(1022)), 0);
  EXPECT_TRUE(test::WaitFor([&] { return !apptest::ReadText(opened).empty(); }, kPatience))
      << "the click opened nothing\n" << apptest::ReadText(w.Inst().Log());
  EXPECT_EQ(apptest::ReadText(opened), report + "/clicked-link\n");
  // The engine keeps an http page from the file itself; the data: page the view refuses.
  const std::string log = apptest::ReadText(w.Inst().Log());
  EXPECT_NE(log.find("Page view: refused to go to \"data:text/html,"), std::string::npos) << log;
}

}  // namespace

// One Escape while the login waits for a server that never answers, pressed at a
// different moment of the request each round: the box that says ESCAPE was pressed comes
// every time, and once it is answered the login fields are back.
TEST(LoginFlowGui, OneEscapeDuringAHungLoginIsAlwaysTheEscape) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  int wrong = 0;
  for (int round = 0; round < 10 && wrong < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    LoginWorld w(R"({"misbehave": [{"type": 34, "action": "silent", "times": 100}]})");
    apptest::WriteText(w.Inst().LauncherData() / "Timeouts.ini", "general=300\r\nDimension=45\r\n");
    GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w)});
    std::string problem;
    const unsigned long main = LogIn(w, problem);
    ASSERT_EQ(problem, "");
    // The window waits once the login panel is disabled; the worker may still be on its
    // way to the server.
    ASSERT_TRUE(WaitForLayout(w, 102, [](const Layout& l) { return !l.Usable(1004) && !l.Usable(kOkButton); }, kPatience))
        << "the window did not wait";
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * (round % 5)));
    ASSERT_EQ(Keys(main, "Escape"), 0);
    const unsigned long box = WaitForWindow("Velmora Online", 10s, true);
    const std::string log = apptest::ReadText(w.Inst().Log());
    const bool escaped = log.find("WaitForResult(): ESCAPE was pressed") != std::string::npos;
    if (box) Keys(box, "Return");
    const bool back = box && WaitForLayout(w, 102, [](const Layout& l) { return l.Usable(1004) && l.Usable(kOkButton); }, kPatience);
    if (!box || !escaped || !back) {
      ++wrong;
      ADD_FAILURE() << "box " << box << ", escape logged " << escaped << ", login back " << back << "\n" << log;
    }
  }
}

// The player picks the other dimension, whose login page is slow, and logs in with a
// wrong password: the page area ends on the server's error page, not on the stand-in
// that says the page could not be had. The error page's navigation cuts the login page off.
TEST(LoginFlowGui, RefusedLoginAfterADimensionChangeShowsTheErrorPage) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string dims = DimensionBlock("Aurora", "16.4.1") +
                             "STARTINFO\r\ndescription = Borealis\r\ndisplayname = Borealis\r\nconnect = 127.0.0.1\r\n"
                             "ports = {PORT}\r\nversion = 16.4.1\r\nurl = {WEB}/slowlogin.html\r\nENDINFO\r\n\r\n";
    LoginWorld w(R"({"badlogin": {"reply": 13, "sub": 1}})", dims, "tester:another-password\n");
    const std::string green = "<html><body style=\"background:#00c000;margin:0;height:100vh\"></body></html>";
    w.Web().Raw("/errors/13-1.html", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                         std::to_string(green.size()) + "\r\n\r\n" + green);
    const std::string white = "<html><body style=\"background:#ffffff;margin:0;height:100vh\"></body></html>";
    w.Web().Slow("/slowlogin.html", white, 2, 3000);
    GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w)});
    const unsigned long question = WaitForWindow("Automatically report disconnects\\?", kPatience, true);
    ASSERT_NE(question, 0u);
    ASSERT_EQ(Keys(question, "Tab Return"), 0);
    const unsigned long main = WaitForWindow(kMainTitle, kPatience);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(WaitForLayout(w, 102, [](const Layout& l) { return l.focus == 1003 && l.Usable(1008); }, kPatience));
    ASSERT_EQ(Type(main, "t"), 0);
    ASSERT_EQ(Keys(main, "End"), 0);
    ASSERT_EQ(Type(main, "ester"), 0);
    ASSERT_EQ(Keys(main, "Tab"), 0);
    ASSERT_TRUE(WaitForLayout(w, 102, [](const Layout& l) { return l.focus == 1004; }, kPatience));
    ASSERT_EQ(Type(main, kPassword), 0);
    // The password field, Login, then the dimension box; Down picks Borealis.
    ASSERT_EQ(Keys(main, "Tab Tab"), 0);
    ASSERT_TRUE(WaitForLayout(w, 102, [](const Layout& l) { return l.focus == 1008; }, kPatience));
    ASSERT_EQ(Keys(main, "Down"), 0);
    ASSERT_TRUE(WaitForWindow(kMainTitle, kPatience));
    const std::optional<Layout> ready =
        WaitForLayout(w, 102, [](const Layout& l) { return l.Usable(kOkButton); }, kPatience);
    ASSERT_TRUE(ready);
    // Enter in the box would open its list: the Login button is clicked. A press while
    // the dimension change still updates the list is dropped, and the player presses again.
    bool asked = false;
    for (int press = 0; press < 5 && !asked; ++press) {
      ASSERT_EQ(ClickAt(ready->controls.at(kOkButton)), 0);
      asked = test::WaitFor([&] { return !w.Peer().Types().empty(); }, 5s);
    }
    ASSERT_TRUE(asked) << "no login reached the server: " << test::SaveScreenshot("loginflow-dimension-change-no-login");
    ASSERT_TRUE(test::WaitFor([&] { return w.Peer().Types().size() >= 2; }, kPatience));
    const std::optional<Layout> l = WaitForLayout(w, 102, [](const Layout& l) { return l.Usable(1022); }, kPatience);
    ASSERT_TRUE(l);
    const Control view = l->controls.at(1022);
    int cr = 0, cg = 0, cb = 0;
    auto showsErrorPage = [&] {
      const test::Pixels px = test::ReadPixels(test::SaveScreenshot("loginflow-refused-after-dimension-change"));
      if (!px.Ok() || px.width < view.right || px.height < view.bottom) return false;
      px.At((view.left + view.right) / 2, (view.top + view.bottom) / 2, cr, cg, cb);
      return cr == 0 && cg == 0xc0 && cb == 0;
    };
    EXPECT_TRUE(test::WaitFor(showsErrorPage, kPatience)) << "the page area shows " << cr << "," << cg << "," << cb;
    // And stays so, the slow login page long given up.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(showsErrorPage()) << "then the page area shows " << cr << "," << cg << "," << cb;
    EXPECT_GE(w.Web().Requests("/errors/13-1.html"), 1);
  }
}
