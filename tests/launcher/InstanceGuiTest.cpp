// SPDX-License-Identifier: MIT
// Another launcher, a running client and a patcher on the same desktop (a private X server).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "support/LauncherRun.h"
#include "support/Xvfb.h"

using apptest::FixtureInstallation;
using apptest::ReadText;
using apptest::RunOptions;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A plain X client with a title of our choosing; it ends when asked to close. Run from
// `program` (a copy of xclock placed in the installation) it is that program's window.
class TitledWindow {
 public:
  explicit TitledWindow(const std::string& title, const std::string& program = "") : m_title(title) {
    m_pid = ::fork();
    if (m_pid == 0) {
      if (program.empty())
        ::execlp("xclock", "xclock", "-title", title.c_str(), static_cast<char*>(nullptr));
      else
        ::execl(program.c_str(), "xclock", "-title", title.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~TitledWindow() {
    if (Running()) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  bool Running() {
    if (m_pid <= 0) return false;
    if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_pid = -1;
    return m_pid > 0;
  }
  bool Shown() {
    return test::WaitFor([&] { return test::FindWindow(m_title) != 0; }, 10s);
  }
  // Shown among others of the same title: waits for `count` of them.
  static bool AllShown(const std::string& title, int count) {
    return test::WaitFor(
        [&] {
          std::string out;
          test::Run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null", &out);
          return std::count(out.begin(), out.end(), '\n') >= count;
        },
        10s);
  }

 private:
  std::string m_title;
  pid_t m_pid = -1;
};

class InstanceGuiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_x.Ok()) << m_x.Error(); }
  test::XvfbSession m_x;
};

TEST_F(InstanceGuiTest, SecondLauncherLeavesTheFirstInFrontAndEndsQuietly) {
  FixtureInstallation inst;
  RunOptions windows;
  windows.keepDisplay = true;
  windows.ui = "wx";
  apptest::RunningLauncher first(inst.Exe().string(), inst.Root(), inst.Scratch(), windows);
  ASSERT_TRUE(test::WaitFor([] { return test::FindWindow("End User License Agreement:") != 0; }, 20s));

  RunOptions headlessWithDisplay;
  headlessWithDisplay.keepDisplay = true;
  apptest::RunResult second = inst.Run({}, "ok\nno\n", {}, headlessWithDisplay);
  EXPECT_EQ(second.exitStatus, 0);
  EXPECT_TRUE(second.events.empty()) << second.events.front().line;
  EXPECT_EQ(ReadText(inst.LauncherData() / "Timeouts.ini"), "# test\r\ngeneral=3\r\nDimension=45\r\n");
  EXPECT_TRUE(first.Running());
  // The first was asked through its socket too, which is all a Wayland desktop leaves.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        return ReadText(inst.Log()).find("Another launcher was started in this installation; this one's windows were "
                                         "brought to the front.") != std::string::npos;
      },
      10s))
      << ReadText(inst.Log());
  EXPECT_NE(test::SaveScreenshot("second-launcher-first-in-front"), "");
}

// Only this installation's client and patcher are asked to quit, judged by the program
// behind each window: a browser tab or a chat window with the same title, or another
// installation's patcher, is left alone.
TEST_F(InstanceGuiTest, RunningClientAndPatcherAreAskedToQuit) {
  FixtureInstallation inst;
  std::string xclock;
  ASSERT_EQ(test::Run("command -v xclock", &xclock), 0);
  xclock.erase(xclock.find_last_not_of("\n") + 1);
  for (const fs::path p : {inst.Root() / "VelmoraPatcher.exe", inst.Client() / "client.exe"})
    fs::copy_file(xclock, p, fs::copy_options::overwrite_existing);
  TitledWindow client("Velmora", (inst.Client() / "client.exe").string());
  TitledWindow patcher("VelmoraPatcher 16.4.2", (inst.Root() / "VelmoraPatcher.exe").string());
  TitledWindow browserTab("velmora"), otherPatcher("VelmoraPatcher 16.4.2"), other("Velmora Online");
  ASSERT_TRUE(client.Shown() && browserTab.Shown() && other.Shown());
  ASSERT_TRUE(TitledWindow::AllShown("VelmoraPatcher 16.4.2", 2));
  RunOptions headlessWithDisplay;
  headlessWithDisplay.keepDisplay = true;
  apptest::RunResult r = inst.Run({"nonda"}, "no\n", {}, headlessWithDisplay);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(test::WaitFor([&] { return !client.Running() && !patcher.Running(); }, 10s));
  // Asked in the same pass as ours, a foreign window would be gone as quickly.
  EXPECT_FALSE(test::WaitFor([&] { return !browserTab.Running() || !otherPatcher.Running(); }, 1s));
  EXPECT_TRUE(browserTab.Running());
  EXPECT_TRUE(otherPatcher.Running());
  EXPECT_TRUE(other.Running());
  // Not another launcher: the start-up went on to the main window.
  EXPECT_GT(r.CountEvents("dialog"), 0);
}

// The page views' module that is there but does not load: the windows come up all the
// same, and standard error says which file and why.
TEST_F(InstanceGuiTest, PageViewsModuleThatDoesNotLoadLeavesTheWindowsAndSaysWhy) {
  FixtureInstallation inst;
  // The first-launch question answered once, so the main window comes first.
  ASSERT_EQ(inst.Run({"nonda"}, "no\n").exitStatus, 0);
  const fs::path module = inst.Root() / "velmora-wx-web.so";
  fs::remove(module);  // a link to the build's module: replaced, not written through
  apptest::WriteText(module, "not a module");
  RunOptions windows;
  windows.keepDisplay = true;
  windows.ui = "wx";
  apptest::RunningLauncher run(inst.Exe().string(), inst.Root(), inst.Scratch(), windows, "", {"nonda"});
  const std::string said = "Velmora.exe: the web pages cannot be shown: " + module.string() + ": ";
  EXPECT_TRUE(test::WaitFor([&] { return run.StderrText().find(said) != std::string::npos || !run.Running(); }, 30s))
      << run.StderrText();
  EXPECT_NE(run.StderrText().find(said), std::string::npos) << run.StderrText();
  EXPECT_TRUE(run.Running()) << "the launcher ended: " << run.StderrText();
  // The main window's title names the versions once the dimension list is in.
  EXPECT_TRUE(test::WaitFor([] { return test::FindWindow("Velmora Online.*") != 0; }, 10s));
}

}  // namespace
