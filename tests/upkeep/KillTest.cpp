// SPDX-License-Identifier: MIT
// kill -9 at any moment of the patch finalisation, of the patcher download and of the
// preferences save: the next start finishes the work or finds the installation as it
// was, and no file is ever half-written under its final name. Each round runs the work
// in a forked child and kills it after a random delay within the work's own duration.
// VELMORA_KILL_ROUNDS sets the rounds of each (default 200).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "support/FakeClock.h"
#include "platform/Download.h"
#include "platform/Files.h"
#include "prefs/Preferences.h"
#include "prefs/Variant.h"
#include "support/LoopbackHttp.h"
#include "support/TempFolder.h"
#include "upkeep/EssentialDownload.h"
#include "upkeep/FinishPatch.h"
#include "upkeep/UpkeepFixture.h"

namespace fs = std::filesystem;
using upkeeptest::Installation;

namespace {

int Rounds() {
  const char* v = std::getenv("VELMORA_KILL_ROUNDS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 200;
}

using Clock = std::chrono::steady_clock;

// Runs work in a child; kills it after delayUs (or lets it finish when negative). The
// child's time from fork to its end, in microseconds, when it was not killed.
long RunChild(const std::function<void()>& work, long delayUs) {
  const auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    work();
    ::_exit(0);
  }
  if (delayUs >= 0) {
    const auto until = start + std::chrono::microseconds(delayUs);
    while (Clock::now() < until) {
      int status;
      if (::waitpid(pid, &status, WNOHANG) == pid) return -1;
    }
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// The longest of a few runs that were let finish: kills are spread over all of it.
long Duration(const std::function<void()>& prepare, const std::function<void()>& work) {
  long longest = 1;
  for (int i = 0; i < 3; ++i) {
    prepare();
    longest = std::max(longest, RunChild(work, -1));
  }
  return longest;
}

class PatchKill : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClock(&clock);
    inst.StartFrontEnd();
  }
  void TearDown() override { platform::SetClock(nullptr); }

  // Eight replaced files, four deleted, beside a file the patch does not touch.
  void Prepare() {
    fs::remove_all(inst.Path("data"));
    fs::remove_all(inst.Path("PatchesUndo"));
    std::string commands;
    for (int i = 0; i < 8; ++i) {
      const std::string f = "data/r" + std::to_string(i) + ".dat";
      inst.Write(f, "old " + f);
      inst.Write(f + ".new", "new " + f);
      commands += "data\\r" + std::to_string(i) + ".dat=data\\r" + std::to_string(i) + ".dat.new\r\n";
    }
    for (int i = 0; i < 4; ++i) {
      const std::string f = "data/d" + std::to_string(i) + ".dll";
      inst.Write(f, "gone " + f);
      commands += "nul=data\\d" + std::to_string(i) + ".dll\r\n";
    }
    inst.Write("data/keep.dat", "keep");
    inst.Write("Rename.ini", commands);
  }

  // After the next start: every command carried out once, every old file in the backups.
  std::string Problems() {
    std::string problems;
    auto expect = [&](const std::string& rel, const std::string& bytes) {
      const std::string have = inst.Read(rel);
      if (have != bytes) problems += rel + " is '" + have + "', not '" + bytes + "'; ";
    };
    for (int i = 0; i < 8; ++i) {
      const std::string f = "data/r" + std::to_string(i) + ".dat";
      expect(f, "new " + f);
      expect(f + ".new", "<missing>");
      expect("PatchesUndo/r" + std::to_string(i) + ".dat", "old " + f);
    }
    for (int i = 0; i < 4; ++i) {
      const std::string f = "data/d" + std::to_string(i) + ".dll";
      expect(f, "<missing>");
      expect("PatchesUndo/d" + std::to_string(i) + ".dll", "gone " + f);
    }
    expect("data/keep.dat", "keep");
    expect("Rename.ini", "<missing>");
    if (PatchUnfinished(inst.Path("PatchesUndo"))) problems += "the patch is still recorded as unfinished; ";
    return problems;
  }

  Installation inst;
  testsupport::FakeClock clock;
};

TEST_F(PatchKill, NextStartFinishesAPatchKilledAtAnyMoment) {
  const auto prepare = [&] { Prepare(); };
  const auto finish = [] { FinishPatch(); };
  const long duration = Duration(prepare, finish);
  std::mt19937 random(20261219);
  std::uniform_int_distribution<long> moment(0, duration);
  const int rounds = Rounds();
  int broken = 0;
  std::string first;
  for (int round = 0; round < rounds; ++round) {
    Prepare();
    RunChild(finish, moment(random));
    FinishPatch();  // the next start
    const std::string problems = Problems();
    if (!problems.empty()) {
      if (first.empty()) first = "round " + std::to_string(round) + ": " + problems;
      ++broken;
    }
  }
  EXPECT_EQ(broken, 0) << broken << " of " << rounds << " rounds (kills within " << duration << " us) broke the patch; "
                       << first;
}

TEST(PreferencesKill, SaveKilledAtAnyMomentLeavesTheOldFileOrTheNew) {
  testsupport::TempFolder folder("velmora-prefs-kill");
  const std::string dir = folder.Path().string() + "/";
  Preferences before, after;
  for (int i = 0; i < 400; ++i) {
    PrefEntry entry("Entry" + std::to_string(i));
    entry.value = Variant(std::string(40, 'a'));
    before.Define(entry);
    entry.value = Variant(std::string(40, 'b'));
    after.Define(entry);
  }
  ASSERT_TRUE(SavePreferences(dir + "old.xml", before));
  ASSERT_TRUE(SavePreferences(dir + "new.xml", after));
  const std::string oldText = *platform::Fs().ReadFile(dir + "old.xml");
  const std::string newText = *platform::Fs().ReadFile(dir + "new.xml");
  const std::string path = dir + "Prefs.xml";
  const auto prepare = [&] { platform::Fs().WriteFile(path, oldText); };
  const auto save = [&] { SavePreferences(path, after); };
  const long duration = Duration(prepare, save);
  std::mt19937 random(7);
  std::uniform_int_distribution<long> moment(0, duration);
  const int rounds = Rounds();
  int broken = 0;
  for (int round = 0; round < rounds; ++round) {
    prepare();
    RunChild(save, moment(random));
    const std::optional<std::string> text = platform::Fs().ReadFile(path);
    if (!text || (*text != oldText && *text != newText)) ++broken;
  }
  EXPECT_EQ(broken, 0) << broken << " of " << rounds << " saves left a partial Prefs.xml";
}

TEST(DownloadKill, PatcherDownloadKilledAtAnyMomentLeavesNoPartialFileAfterTheNextStart) {
  Installation inst;
  testsupport::LoopbackHttp server;
  std::string body;
  for (int i = 0; body.size() < 256 * 1024; ++i) body += std::to_string(i) + ",";
  server.File("/VelmoraPatcher.exe", body, 16, 1);
  const std::string path = inst.Path("VelmoraPatcher.exe");
  const auto prepare = [&] { fs::remove(path); };
  const auto download = [&] { platform::DownloadToFile(server.Url("/VelmoraPatcher.exe"), path, {}); };
  const long duration = Duration(prepare, download);
  std::mt19937 random(11);
  std::uniform_int_distribution<long> moment(0, duration);
  const int rounds = Rounds();
  int partial = 0, leftovers = 0;
  for (int round = 0; round < rounds; ++round) {
    prepare();
    RunChild(download, moment(random));
    if (fs::exists(path) && inst.Read("VelmoraPatcher.exe") != body) ++partial;
    RemoveUnfinishedDownloads();  // the next start
    bool left = false;
    for (const auto& e : fs::directory_iterator(inst.Root()))
      left = left || e.path().filename().string().rfind(".VelmoraPatcher.exe.part", 0) == 0;
    if (left) ++leftovers;
  }
  EXPECT_EQ(partial, 0) << partial << " of " << rounds << " kills left a partial VelmoraPatcher.exe";
  EXPECT_EQ(leftovers, 0) << leftovers << " of " << rounds << " rounds left a partial download after the next start";
}

}  // namespace
