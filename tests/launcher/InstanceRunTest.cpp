// SPDX-License-Identifier: MIT
// One launcher per installation: two started together, and a second one started while
// the first runs, headless (no window search can see the first).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/LauncherRun.h"
#include "support/Wait.h"

using apptest::FixtureInstallation;
using apptest::ReadText;
using apptest::RunResult;
using apptest::WriteText;
using test::WaitFor;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

int Rounds(const char* variable, int fallback) {
  const char* v = std::getenv(variable);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

const char* const kFiles[] = {"data/a.dat", "data/b.dat", "data/c.dat"};

void PreparePatch(const FixtureInstallation& inst) {
  std::string commands;
  for (const char* f : kFiles) {
    WriteText(inst.Root() / f, std::string("old ") + f);
    WriteText(inst.Root() / (std::string(f) + ".new"), std::string("new ") + f);
    std::string line = f;
    for (char& c : line)
      if (c == '/') c = '\\';
    commands += line + "=" + line + ".new\r\n";
  }
  WriteText(inst.Root() / "Rename.ini", commands);
}

// Each of two launchers started at the same moment used to carry out the same
// Rename.ini: the second backed up the new file over the first's backup of the old one,
// then found nothing to rename, so every replaced file was gone. The lock lets one do it.
TEST(InstanceRunTest, TwoLaunchersStartedTogetherCarryOutRenameIniOnce) {
  const int rounds = Rounds("VELMORA_RACE_ROUNDS", 10);
  int lost = 0;
  for (int round = 0; round < rounds; ++round) {
    FixtureInstallation inst;
    PreparePatch(inst);
    RunResult a, b;
    // No answers: whichever shows the disconnect question gets No, the window its close.
    std::thread first([&] { a = inst.Run({"nonda"}, ""); });
    std::thread second([&] { b = inst.Run({"nonda"}, ""); });
    first.join();
    second.join();
    EXPECT_EQ(a.exitStatus, 0);
    EXPECT_EQ(b.exitStatus, 0);
    bool whole = true;
    for (const char* f : kFiles) {
      whole = whole && ReadText(inst.Root() / f) == std::string("new ") + f &&
              ReadText(inst.Root() / "PatchesUndo" / fs::path(f).filename()) == std::string("old ") + f;
    }
    // The second either ended at once, or ran after the first had ended and found the
    // patch done: the command file was carried out once.
    auto patched = [](const RunResult& r) {
      for (const auto& e : r.events)
        if (e.Field("caption") == "Performing patch cleanup...") return 1;
      return 0;
    };
    EXPECT_EQ(patched(a) + patched(b), 1) << "round " << round;
    if (!whole) ++lost;
  }
  EXPECT_EQ(lost, 0) << lost << " of " << rounds << " rounds lost replaced files";
}

// Where no window search sees the first launcher (Wayland, or no display at all), the
// lock tells the second that it runs, and its socket takes the request to come to the
// front. The second touches nothing: not the patch, not the log, not the settings.
TEST(InstanceRunTest, SecondLauncherAsksTheFirstToComeToTheFrontAndTouchesNothing) {
  FixtureInstallation inst;
  apptest::RunOptions headless;
  apptest::RunningLauncher first(inst.Exe().string(), inst.Root(), inst.Scratch(), headless, "no\nwait 30000\n",
                                 {"nonda"});
  ASSERT_TRUE(WaitFor([&] { return first.TranscriptText().find("\"event\":\"message\"") != std::string::npos; }, 20s))
      << first.StderrText();
  ASSERT_TRUE(fs::exists(inst.Root() / "Velmora.sock"));

  PreparePatch(inst);
  const std::string logBefore = ReadText(inst.Log());
  const std::string prefsBefore = ReadText(inst.Prefs() / "Prefs.xml");
  const RunResult second = inst.Run({}, "ok\nno\n");
  EXPECT_EQ(second.exitStatus, 0);
  EXPECT_TRUE(second.events.empty()) << second.events.front().line;
  EXPECT_TRUE(fs::exists(inst.Root() / "Rename.ini"));
  for (const char* f : kFiles) EXPECT_EQ(ReadText(inst.Root() / f), std::string("old ") + f);
  EXPECT_EQ(ReadText(inst.LauncherData() / "Timeouts.ini"), "# test\r\ngeneral=3\r\nDimension=45\r\n");
  EXPECT_EQ(ReadText(inst.Prefs() / "Prefs.xml"), prefsBefore);

  const std::string asked =
      "Another launcher was started in this installation; this one's windows were brought to the front.";
  EXPECT_TRUE(WaitFor([&] { return ReadText(inst.Log()).find(asked) != std::string::npos; }, 5s)) << ReadText(inst.Log());
  EXPECT_EQ(ReadText(inst.Log()).rfind(logBefore, 0), 0u) << "the first launcher's log was cleared";
  EXPECT_TRUE(first.Running());
}

// A process holding the lock without answering on the socket, as a launcher in its exit
// routine does, for `seconds`.
class SilentHolder {
 public:
  SilentHolder(const fs::path& lock, int seconds) {
    m_pid = ::fork();
    if (m_pid == 0) {
      ::execlp("flock", "flock", lock.c_str(), "sleep", std::to_string(seconds).c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    WaitFor([&] { return std::system(("flock -n '" + lock.string() + "' true").c_str()) != 0; }, 10s);
  }
  ~SilentHolder() {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }

 private:
  pid_t m_pid = -1;
};

// The patcher a launcher started may start the next launcher before the first has quite
// ended: the newcomer waits for the lock of a holder that does not answer, and runs.
TEST(InstanceRunTest, LauncherWaitsForAHolderThatIsEnding) {
  FixtureInstallation inst;
  PreparePatch(inst);
  SilentHolder ending(inst.Root() / "Velmora.lock", 1);
  const RunResult r = inst.Run({"nonda"}, "no\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_GT(r.CountEvents("dialog"), 0) << "the launcher gave up on a holder that was ending";
  for (const char* f : kFiles) EXPECT_EQ(ReadText(inst.Root() / f), std::string("new ") + f);
}

// One that holds on longer is taken for a launcher that hangs: this one ends after its
// wait without touching anything.
TEST(InstanceRunTest, LauncherEndsWhenASilentHolderKeepsTheLock) {
  FixtureInstallation inst;
  PreparePatch(inst);
  SilentHolder hung(inst.Root() / "Velmora.lock", 30);
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = inst.Run({"nonda"}, "no\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(r.events.empty()) << r.events.front().line;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  EXPECT_TRUE(fs::exists(inst.Root() / "Rename.ini"));
  EXPECT_FALSE(fs::exists(inst.Log()));
}

// Killed, the first launcher leaves its lock file and socket behind; neither keeps the
// next launcher out.
TEST(InstanceRunTest, LockAndSocketLeftByAKilledLauncherKeepNobodyOut) {
  FixtureInstallation inst;
  {
    apptest::RunningLauncher first(inst.Exe().string(), inst.Root(), inst.Scratch(), {}, "no\nwait 30000\n", {"nonda"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(inst.Root() / "Velmora.sock"); }, 20s));
  }  // killed
  const RunResult next = inst.Run({"nonda"}, "no\n");
  EXPECT_EQ(next.exitStatus, 0);
  EXPECT_GT(next.CountEvents("dialog"), 0) << "the next launcher ended before its main window";
}

}  // namespace
