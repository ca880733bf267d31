// SPDX-License-Identifier: MIT
// The real launcher in a demo installation, driven headless, against the demo world's
// servers on 127.0.0.1 (tools/demoworld), or with no server at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "dimensions/DirectoryTestSupport.h"
#include "support/DemoInstallation.h"
#include "support/Transcript.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Drives the launcher as a child process and judges it by the files it leaves. A test passes a
// list of UI commands to Run(), which writes them to a script file, builds one shell command and
// blocks until that command ends; the helpers then pick events, messages and control states out of
// the transcript. Those helpers read whatever is on disk at the time, so results must be checked
// before the next Run() in the same test. The installation itself carries over between runs of one
// test, which is why only a first run answers the first-start question.
class LauncherDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against empty
    // paths.
    ASSERT_TRUE(demo.Ok()) << "cannot make the demo installation";
    root = demo.root;
    inst = demo.inst;
    data = inst + "/cd_image/data/launcher/";
  }

  // Runs the launcher with the script; withWorld runs it under the demo world's servers.
  int Run(const std::vector<std::string>& script, bool withWorld) {
    std::string text;
    for (const auto& l : script) text += l + "\n";
    WriteText(root + "/script.txt", text);
    // As an assignment in front of the command, this reaches the launcher directly, or through the
    // demo world's process that starts it.
    std::string env = "VELMORA_UI=headless VELMORA_UI_SCRIPT=" + Quote(root + "/script.txt") +
                      " VELMORA_UI_TRANSCRIPT=" + Quote(root + "/transcript.jsonl");
    // The launcher's limit is shorter than the 90 seconds given to the demo world around it, so a
    // hung launcher is stopped first and the servers can still end by themselves. timeout then
    // exits with 124, which fails a check for 0.
    std::string launcher = "timeout 60 ./Velmora.exe";
    std::string cmd = "cd " + Quote(inst) + " && " + env + " ";
    if (withWorld)
      cmd += "timeout 90 python3 " + Quote(std::string(VELMORA_SOURCE_DIR) + "/tools/demoworld/demoworld.py") +
             " --installation . --ports-file " + Quote(root + "/ports.json") + " -- " + launcher;
    else
      cmd += launcher;
    cmd += " 2>" + Quote(root + "/stderr.txt");
    int status = std::system(cmd.c_str());
    // std::system returns a wait status, not an exit code. A shell that was killed or could not be
    // started gives -1, which cannot be mistaken for the launcher's 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<std::string> Transcript() const { return testsupport::TranscriptLines(ReadText(root + "/transcript.jsonl")); }
  // Keeps the transcript's order, so back() is the latest event of that kind.
  std::vector<std::string> Events(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& l : Transcript())
      if (l.find("\"event\":\"" + kind + "\"") != std::string::npos) out.push_back(l);
    return out;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& l : Events("message")) out.push_back(JsonField(l, "text"));
    return out;
  }
  std::string Diagnostics() const {
    return "stderr:\n" + ReadText(root + "/stderr.txt") + "\ntranscript:\n" + ReadText(root + "/transcript.jsonl");
  }

  // gtest builds a new fixture object for each test, so each one begins with its own copy and its
  // own first start.
  testsupport::DemoCopy demo{"velmora-demo"};
  std::string root, inst, data;
};

// The first start shows the EULA (answered "ok") and asks about connection reports ("no").
const std::vector<std::string> kFirstStart = {"ok", "no"};

// The first list is taken by value, so appending to it leaves kFirstStart unchanged for other
// tests.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Cuts out the text from the quoted id to the first closing brace, which relies on a control's
// object having no nested one. The opening quote keeps 1008 from matching inside a longer id. An
// unknown id gives an empty string, so a later search in it finds nothing and the EXPECT_NE fails.
std::string Control(const std::string& dump, int id) {
  std::size_t at = dump.find("\"" + std::to_string(id) + "\":{");
  return at == std::string::npos ? std::string() : dump.substr(at, dump.find('}', at) - at + 1);
}

// The dump comes before the edits, so it shows the untouched window. The inputs then sit at the
// limits: 40 characters are one too many for the name, while 39 pass and let the second "ok" get
// as far as the 20-character password, again one too many.
TEST_F(LauncherDemoTest, MainWindowListsTheLiveDimensions) {
  EXPECT_EQ(Run(With(kFirstStart, {"wait 1500", "dump", "set 1003 " + std::string(40, 'n'), "set 1004 x", "ok",
                                   "set 1003 " + std::string(39, 'n'), "set 1004 " + std::string(20, 'p'),
                                   "check 1029 1", "ok", "close"}),
                true),
            0)
      << Diagnostics();
  auto dumps = Events("state");
  ASSERT_EQ(dumps.size(), 1u) << Diagnostics();
  const std::string d = dumps[0];
  EXPECT_NE(Control(d, 1008).find(
                "\"items\":[\"Aurora (Live)\",\"Borealis (Next)\",\"Cinder (Offline)\",\"Dusk (Legacy)\"]"),
            std::string::npos)
      << d;
  EXPECT_NE(Control(d, 1008).find("\"selected\":0"), std::string::npos);
  EXPECT_EQ(JsonField(d, "title"),
            "Velmora Online - Local Version: 16.4.1 - Remote version: 16.4.1 - Expansion: None/JD (Small Client)");
  // The news page's message block, as text.
  EXPECT_EQ(JsonField(Control(d, 1023), "text").rfind("Welcome to the Velmora Online demo world!\r\n\r\n Four", 0), 0u)
      << Control(d, 1023);
  auto m = Messages();
  ASSERT_EQ(m.size(), 3u) << Diagnostics();  // the first is the first start's question about reports
  EXPECT_EQ(std::vector<std::string>(m.begin() + 1, m.end()),
            (std::vector<std::string>{"Playername can not be more than 39 characters!",
                                      "Password can not be more than 19 characters!"}));
  // The local copy of the list was saved.
  EXPECT_NE(ReadText(data + "dimensions.txt").find("description = Borealis"), std::string::npos);
}

// The script waits for control 1 to be enabled again before it dumps, so the state is taken after
// the login attempt and not during it.
TEST_F(LauncherDemoTest, WrongPasswordShowsTheDemoSitesErrorPage) {
  ASSERT_EQ(Run(With(kFirstStart, {"wait 1500", "set 1003 demo", "set 1004 not-the-password", "click 1",
                                   "wait-enabled 1 8000", "dump", "close"}),
                true),
            0)
      << Diagnostics();
  auto dumps = Events("state");
  ASSERT_EQ(dumps.size(), 1u) << Diagnostics();
  // What went wrong and what to do, not the bare code.
  const std::string text = JsonField(Control(dumps[0], 1023), "text");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("Wrong account or password\r\nThe account name or the password is not right.", 0), 0u) << text;
  EXPECT_NE(text.find("(Error 13-1)"), std::string::npos) << text;
  // The request log shows that the page was fetched from the demo world and not just worded by the
  // launcher.
  EXPECT_NE(ReadText(inst + "/demoworld-requests.log").find("GET /errors/13-1.html"), std::string::npos);
}

// The two runs are separate processes that share only the installation, so the choice must have
// been stored there. Index 2 counts from zero: Aurora, Borealis, Cinder.
TEST_F(LauncherDemoTest, SavedDimensionIsSelectedOnTheNextStart) {
  ASSERT_EQ(Run(With(kFirstStart, {"wait 1500", "select 1008 2", "wait 500", "close"}), true), 0) << Diagnostics();
  ASSERT_EQ(Run({"ok", "wait 1500", "dump", "close"}, true), 0) << Diagnostics();
  auto dumps = Events("state");
  ASSERT_EQ(dumps.size(), 1u) << Diagnostics();
  EXPECT_NE(Control(dumps[0], 1008).find("\"Cinder (Offline) (Down)\""), std::string::npos) << dumps[0];
  EXPECT_NE(Control(dumps[0], 1008).find("\"selected\":2"), std::string::npos);
}

// scripts/demo.sh keeps the player's demo installation and brings in a newly built
// launcher: the installation still checks out, and what the player's runs left stays.
TEST_F(LauncherDemoTest, KeptInstallationTakesTheNewLauncherAndStillChecksOut) {
  // The appended text makes this launcher differ from the built one, so the comparison after the
  // generator run proves that it was replaced.
  WriteText(inst + "/Velmora.exe", ReadText(inst + "/Velmora.exe") + "older build");
  WriteText(inst + "/client/Prefs/Prefs.xml", "<Prefs/>\n");
  {
    // The generator makes the build folder's key pair anew when the installation's is not
    // that one: one generator at a time, as for the test installations.
    const std::string folder = std::string(VELMORA_BINARY_DIR) + "/test-demo-cache";
    fs::create_directories(folder);
    // O_CREAT covers the first run, when no lock file exists yet. O_CLOEXEC keeps the descriptor
    // out of the generator, so closing it here is enough to release the lock.
    const int lock = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    // Blocks until any other holder is done; the lock is then kept for the whole generator run.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const std::string cmd = "python3 " + Quote(std::string(VELMORA_SOURCE_DIR) + "/tools/demo/make_demo.py") +
                            " --keep --launcher " + Quote(VELMORA_EXE) + " --build " + Quote(VELMORA_BINARY_DIR) + " " +
                            Quote(inst) + " >/dev/null";
    const int status = std::system(cmd.c_str());
    ::close(lock);
    // Checked only after the close, because a failed ASSERT returns at once and would leave the
    // lock held.
    ASSERT_EQ(status, 0);
  }
  EXPECT_EQ(ReadText(inst + "/Velmora.exe"), ReadText(VELMORA_EXE));
  EXPECT_EQ(ReadText(inst + "/client/Prefs/Prefs.xml"), "<Prefs/>\n");
  ASSERT_EQ(Run(With(kFirstStart, {"close"}), false), 0) << Diagnostics();
  const std::string log = ReadText(inst + "/client/Velmora.err");
  EXPECT_NE(log.find("No problems found."), std::string::npos) << log;
}

// The order of the three runs matters: the first answers the first-start question for the others,
// and the last writes a dimensions.txt that turns the error into a warning.
TEST_F(LauncherDemoTest, NoDimensionServer) {
  // Without the demo world the installation's DimensionServer.url names a closed port.
  const std::string error =
      "Error getting valid dimensions from the dimension-server.\nIf the problem persists, try to increase the "
      "dimension-check timeout under Advanced Settings.\nIf this does not solve the problem, contact "
      "support@velmora-online.test\n\nClick 'Retry' to try again, click 'Abort' to quit, or click 'Ignore' to ignore "
      "this message.";
  {
    SCOPED_TRACE("retry, abort");
    EXPECT_EQ(Run(With(kFirstStart, {"wait 1500", "retry", "abort", "wait 2000"}), false), 0) << Diagnostics();
    auto m = Messages();
    // Guards the m.end() - 2 below. The three are the first-start question, the error, and the
    // same error again after "retry".
    ASSERT_GE(m.size(), 3u) << Diagnostics();
    EXPECT_EQ(std::vector<std::string>(m.end() - 2, m.end()), (std::vector<std::string>{error, error}));
    EXPECT_NE(Events("dialog").back().find("\"template\":102"), std::string::npos);
    EXPECT_NE(Events("dialog").back().find("\"result\":\"cancel\""), std::string::npos);
  }
  {
    SCOPED_TRACE("ignore");
    EXPECT_EQ(Run({"ok", "wait 1500", "ignore", "wait 200", "dump", "close"}, false), 0) << Diagnostics();
    // Comparing the whole list also shows that "ignore" does not bring the message up a second
    // time.
    EXPECT_EQ(Messages(), std::vector<std::string>{error});
    ASSERT_EQ(Events("state").size(), 1u) << Diagnostics();
    EXPECT_NE(Control(Events("state")[0], 1008).find("\"items\":[]"), std::string::npos);
  }
  {
    SCOPED_TRACE("cached list");
    // Puts a saved list in place, so the launcher has something to fall back on when no server
    // answers.
    WriteText(data + "dimensions.txt", Block("Aurora", "16.4.1", 9) + Block("Borealis", "16.4.2", 9));
    EXPECT_EQ(Run({"ok", "wait 1500", "ok", "wait 200", "dump", "close"}, false), 0) << Diagnostics();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Warning: Could not retrieve dimension information. Using cached data."});
    ASSERT_EQ(Events("state").size(), 1u) << Diagnostics();
    EXPECT_NE(Control(Events("state")[0], 1008).find("\"items\":[\"Aurora (Down)\",\"Borealis\"]"), std::string::npos)
        << Events("state")[0];
  }
}

}  // namespace
