// A whole login through the wx windows of the real launcher on a private X server,
// driven by keyboard and mouse as a player would, ending in the client stub.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "LoginWorld.h"
#include "support/Xvfb.h"

extern char** environ;

using namespace loginflow;
using namespace std::chrono_literals;

namespace {

// The real launcher with the wx front end on the test's X server.
class GuiLauncher {
 public:
  GuiLauncher(LoginWorld& w, const std::vector<std::string>& words) {
    // The demo skin instead of the fixture's placeholders, so the pictures show it.
    test::Run("python3 '" + std::string(VELMORA_SOURCE_DIR) + "/tools/skingen/skingen.py' '" +
              (w.Inst().LauncherData() / "skins").string() + "' >/dev/null");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("VELMORA", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
      env.push_back(v);
    }
    env.push_back("VELMORA_UI=wx");
    env.push_back("XDG_CONFIG_HOME=" + (w.Inst().Root() / ".scratch/config").string());
    const std::string exe = (w.Inst().Root() / "Velmora.exe").string();
    std::vector<std::string> args{exe};
    args.insert(args.end(), words.begin(), words.end());
    const std::string out = (w.Inst().Root() / ".scratch/gui-stdout.txt").string();
    const std::string cwd = w.Inst().Root().string();
    m_pid = ::fork();
    if (m_pid == 0) {
      std::vector<char*> argv, envp;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      FILE* f = std::freopen(out.c_str(), "w", stdout);
      (void)f;
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(exe.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~GuiLauncher() {
    if (m_pid > 0 && !Ended(0ms)) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  // True once the process (the launcher, or the client that replaced it) has ended.
  bool Ended(std::chrono::milliseconds within) {
    if (m_pid <= 0) return true;
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        m_status = status;
        return true;
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(20ms);
    }
  }

 private:
  pid_t m_pid = -1;
  int m_status = 0;
};

// The first visible window whose title starts with prefix, waiting at most timeout.
unsigned long WaitForWindow(const std::string& prefix, std::chrono::milliseconds timeout, bool exact = false) {
  unsigned long id = 0;
  test::WaitFor(
      [&] {
        std::string out;
        const std::string pattern = "^" + prefix + (exact ? "$" : "");
        if (test::Run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null", &out) != 0) return false;
        id = std::strtoul(out.c_str(), nullptr, 10);
        return id != 0;
      },
      timeout);
  return id;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

Geometry WindowGeometry(unsigned long id) {
  std::string out;
  Geometry g;
  if (test::Run("xdotool getwindowgeometry --shell " + std::to_string(id), &out) != 0) return g;
  for (const std::string& line : Lines(out)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int v = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = v;
    if (key == "Y") g.y = v;
    if (key == "WIDTH") g.width = v;
    if (key == "HEIGHT") g.height = v;
  }
  return g;
}

// A loaded machine can take seconds for anything; none of these waits is expected to run out.
constexpr auto kPatience = 60s;

// Gives the window the keyboard focus and waits until the X server says it has it, so
// no key goes to a window that is still being mapped.
bool Focus(unsigned long id) {
  const std::string win = std::to_string(id);
  return test::WaitFor(
      [&] {
        test::Run("timeout 10 xdotool windowfocus --sync " + win + " 2>/dev/null");
        std::string out;
        return test::Run("xdotool getwindowfocus 2>/dev/null", &out) == 0 &&
               std::strtoul(out.c_str(), nullptr, 10) == id;
      },
      kPatience);
}

int Keys(unsigned long id, const std::string& keys) {
  if (!Focus(id)) return -1;
  return test::Run("xdotool key --delay 60 " + keys);
}

int Click(int x, int y) {
  // No --sync: it would wait for ever when the pointer is already there.
  return test::Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.1 click 1");
}

int Type(unsigned long id, const std::string& text) {
  if (!Focus(id)) return -1;
  return test::Run("xdotool type --delay 30 '" + text + "'");
}

// The pixels of the bottom panel (the login fields, or the character list in their
// place): the lower right 400 x 160 of the window.
int PanelDifference(const test::Pixels& a, const test::Pixels& b) {
  if (!a.Ok() || !b.Ok() || a.width != b.width || a.height != b.height) return -1;
  int differing = 0;
  for (int y = std::max(0, a.height - 160); y < a.height; ++y)
    for (int x = std::max(0, a.width - 400); x < a.width; ++x) {
      int r1, g1, b1, r2, g2, b2;
      a.At(x, y, r1, g1, b1);
      b.At(x, y, r2, g2, b2);
      if (r1 != r2 || g1 != g2 || b1 != b2) ++differing;
    }
  return differing;
}

// Waits until the bottom panel looks different from before and then holds still for two
// looks: the window has handled what changed it and painted, so keys now reach it.
bool PanelChangedAndSettled(unsigned long id, const test::Pixels& before) {
  test::Pixels last;
  return test::WaitFor(
      [&] {
        const test::Pixels now = test::ReadPixels(test::SaveScreenshot("loginflow-settling", id));
        const bool settled = PanelDifference(now, before) > 500 && PanelDifference(now, last) == 0;
        last = now;
        return settled;
      },
      kPatience);
}

// True while some connection to the local port is established (from either end).
bool ConnectedTo(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the heading
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", static_cast<unsigned>(port));
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "01" && remote.size() > 5 && remote.compare(remote.size() - 5, 5, hex) == 0) return true;
  }
  return false;
}

const char kMainTitle[] = "Velmora Online - Local Version: 16.4.1 - Remote version";

// Up to the typed login: the first-launch question answered No, the dimension list in,
// then account and password typed into the focused account box and Enter.
// before: the window as it looked just before Login was clicked.
unsigned long LogIn(std::string& problem, test::Pixels& before) {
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
  // The account box has the focus. The wx combo box puts its caret back at the start
  // after the first typed character, so the rest follows an End.
  if (Type(main, "t") != 0 || Keys(main, "End") != 0 || Type(main, "ester") != 0) problem = "xdotool failed";
  // Then Tab to the password field: where it lies on the screen follows the font.
  if (Keys(main, "Tab") != 0 || Type(main, kPassword) != 0) problem = "xdotool failed";
  const Geometry g = WindowGeometry(main);
  before = test::ReadPixels(test::SaveScreenshot("loginflow-typed", main));
  Click(g.x + g.width - 143, g.y + g.height - 16);  // Login
  return main;
}

// The client stub's recorded start, waiting for the launcher to become it and end. No
// 3D device is stored yet, so Play may first say that it picked the default.
std::vector<std::vector<std::string>> ClientStartsAfter(GuiLauncher& launcher, LoginWorld& w) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!launcher.Ended(200ms) && std::chrono::steady_clock::now() < until)
    if (unsigned long box = test::FindWindow("Velmora Online")) Keys(box, "Return");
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
  GuiLauncher launcher(w, {"nonda"});
  std::string problem;
  test::Pixels typed;
  const unsigned long main = LogIn(problem, typed);
  ASSERT_EQ(problem, "");

  // The character list: the Play button has the focus. The saved choice is row 0, Tom.
  ASSERT_TRUE(test::WaitFor([&] { return w.Peer().Types().size() >= 2; }, kPatience)) << "no login reached the server";
  // Enter only once the list is up: a window waiting for the server takes no Enter. The
  // launcher hangs up once it has the list, and the panel then shows it.
  ASSERT_TRUE(test::WaitFor([&] { return !ConnectedTo(w.PeerPort()); }, kPatience))
      << "the launcher stayed connected to the login server";
  ASSERT_TRUE(PanelChangedAndSettled(main, typed)) << "the character list did not replace the login fields";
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
  GuiLauncher launcher(w, {"nonda"});
  std::string problem;
  test::Pixels typed;
  LogIn(problem, typed);
  ASSERT_EQ(problem, "");

  const unsigned long limbo = WaitForWindow("You already have a character logged in\\.\\.\\.", kPatience, true);
  ASSERT_NE(limbo, 0u) << "the active-character window did not open";
  std::this_thread::sleep_for(1500ms);  // a few ticks of the countdown
  const std::string shot = test::SaveScreenshot("loginflow-active-character", limbo);
  EXPECT_FALSE(shot.empty());

  // The Login button, 86,101 50x14 of the 223x122 template: its centre, scaled to the window.
  const Geometry g = WindowGeometry(limbo);
  ASSERT_GT(g.width, 0);
  const int cx = g.x + g.width * 111 / 223, cy = g.y + g.height * 108 / 122;
  ASSERT_EQ(Click(cx, cy), 0);

  const auto starts = ClientStartsAfter(launcher, w);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], (std::vector<std::string>{"tester", kPassword, "4242", "2130706433", "7700", "1", "2"}));
}
