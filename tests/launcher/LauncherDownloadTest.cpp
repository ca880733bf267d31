// SPDX-License-Identifier: MIT
// The real launcher in a demo installation whose patcher is gone and has no backup:
// it downloads the patcher from the demo world's maintenance area, starts a new launcher,
// and the next start finds the installation whole.
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/DemoInstallation.h"
#include "support/Wait.h"

namespace fs = std::filesystem;
using testsupport::Quote;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class LauncherDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo.Ok()) << "cannot make the demo installation";
    root = demo.root;
    inst = demo.inst;
  }

  // Runs `program` in the installation under the demo world's servers.
  int Run(const std::string& program, const std::vector<std::string>& script) {
    std::string text;
    for (const auto& l : script) text += l + "\n";
    WriteAll(root + "/script.txt", text);
    std::string cmd = "cd " + Quote(inst) + " && VELMORA_UI=headless VELMORA_UI_SCRIPT=" + Quote(root + "/script.txt") +
                      " VELMORA_UI_TRANSCRIPT=" + Quote(root + "/transcript.jsonl") + " timeout 90 python3 " +
                      Quote(std::string(VELMORA_SOURCE_DIR) + "/tools/demoworld/demoworld.py") +
                      " --installation . --ports-file " + Quote(root + "/ports.json") + " -- timeout 60 " + program +
                      " 2>" + Quote(root + "/stderr.txt");
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Diagnostics() const {
    return "stderr:\n" + ReadAll(root + "/stderr.txt") + "\ntranscript:\n" + ReadAll(root + "/transcript.jsonl") +
           "\nlog:\n" + ReadAll(inst + "/client/Velmora.err");
  }

  testsupport::DemoCopy demo{"velmora-dldemo"};
  std::string root, inst;
};

TEST_F(LauncherDownloadTest, MissingPatcherIsDownloadedAndTheNextStartPasses) {
  const std::string patcher = inst + "/VelmoraPatcher.exe";
  const std::string original = ReadAll(patcher);
  ASSERT_FALSE(original.empty());
  fs::remove(patcher);
  ASSERT_FALSE(fs::exists(inst + "/PatchesUndo/VelmoraPatcher.exe"));
  // The restart names "Velmora.exe": a stand-in there records it, so the new launcher
  // does not run on after the demo world has stopped. It also records whether it got the
  // installation lock handed down (descriptor 3) while no other process could take it.
  fs::rename(inst + "/Velmora.exe", inst + "/Velmora.real");
  WriteAll(inst + "/Velmora.exe",
           "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
           "if flock -n 3 && ! flock -n \"$d/Velmora.lock\" true; then held=' with the lock'; fi\n"
           "echo \"restart $*$held\" >> \"$d/restarts.log\"\n");
  fs::permissions(inst + "/Velmora.exe", fs::perms::owner_all);

  // EULA, the first-start question, then the window runs until the download closes it.
  ASSERT_EQ(Run("./Velmora.real", {"ok", "no", "wait 30000"}), 0) << Diagnostics();

  EXPECT_EQ(ReadAll(patcher), original) << Diagnostics();
  struct stat st {};
  ASSERT_EQ(stat(patcher.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  for (const auto& e : fs::directory_iterator(inst))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();

  // The restart is started without waiting; the stand-in is no launcher, so the demo
  // world's run ends with the first one.
  std::string restarts;
  test::WaitFor([&] { return !(restarts = ReadAll(inst + "/restarts.log")).empty(); }, std::chrono::seconds(5),
                std::chrono::milliseconds(10));
  EXPECT_EQ(restarts, "restart  with the lock\n");

  const std::string transcript = ReadAll(root + "/transcript.jsonl");
  EXPECT_NE(transcript.find("\"template\":102"), std::string::npos) << Diagnostics();
  EXPECT_EQ(transcript.find("missing from"), std::string::npos) << Diagnostics();
  const std::string requests = ReadAll(inst + "/demoworld-requests.log");
  EXPECT_EQ(Count(requests, "GET /patch/Maintenance/16.4.1/VelmoraPatcher.exe"), 1) << requests;
  EXPECT_EQ(Count(requests, "GET /dim/patchservers.txt"), 1) << requests;
  // The first tick downloads instead of updating the dimensions.
  EXPECT_EQ(Count(requests, "GET /dim/dimensions.txt"), 0) << requests;
  EXPECT_NE(ReadAll(inst + "/client/Velmora.err").find("VelmoraPatcher.exe\" was downloaded successfully."),
            std::string::npos)
      << Diagnostics();

  // The next start checks the downloaded patcher against the signed list and goes on.
  fs::remove(inst + "/Velmora.exe");
  fs::rename(inst + "/Velmora.real", inst + "/Velmora.exe");
  fs::remove(inst + "/demoworld-requests.log");
  ASSERT_EQ(Run("./Velmora.exe", {"ok", "wait 1500"}), 0) << Diagnostics();
  const std::string log = ReadAll(inst + "/client/Velmora.err");
  EXPECT_NE(log.find("No problems found."), std::string::npos) << Diagnostics();
  EXPECT_EQ(log.find("is missing"), std::string::npos) << Diagnostics();
  const std::string again = ReadAll(inst + "/demoworld-requests.log");
  EXPECT_EQ(Count(again, "GET /patch/Maintenance/"), 0) << again;
  EXPECT_EQ(Count(again, "GET /dim/dimensions.txt"), 1) << again;
}

// The README's walkthrough: the restarted launcher still finds the demo world, which
// stops only when that launcher has ended too.
TEST_F(LauncherDownloadTest, DemoWorldServesTheRestartedLauncherUntilItEnds) {
  ASSERT_EQ(Run("./Velmora.exe", {"ok", "no", "close"}), 0) << Diagnostics();  // past the first start
  fs::remove(inst + "/VelmoraPatcher.exe");
  fs::remove(inst + "/demoworld-requests.log");
  // Both launchers take the same script: the first is closed by its download during the
  // wait, the restarted one lists the dimensions and is closed when the script ends.
  ASSERT_EQ(Run("./Velmora.exe", {"ok", "wait 4000", "dump"}), 0) << Diagnostics();
  EXPECT_TRUE(fs::exists(inst + "/VelmoraPatcher.exe"));
  // The transcript is the restarted launcher's, written to its end.
  const std::string transcript = ReadAll(root + "/transcript.jsonl");
  EXPECT_NE(transcript.find("Aurora (Live)"), std::string::npos) << Diagnostics();
  EXPECT_EQ(transcript.find("Error getting valid dimensions"), std::string::npos) << Diagnostics();
  EXPECT_NE(transcript.find(R"("template":102,"caption":"Velmora Online","result":"cancel")"), std::string::npos)
      << Diagnostics();
  const std::string requests = ReadAll(inst + "/demoworld-requests.log");
  EXPECT_EQ(Count(requests, "GET /patch/Maintenance/16.4.1/VelmoraPatcher.exe"), 1) << requests;
  EXPECT_EQ(Count(requests, "GET /dim/dimensions.txt"), 1) << requests;
}

}  // namespace
