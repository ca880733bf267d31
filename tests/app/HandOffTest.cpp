// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "app/CVelmoraApp.h"
#include "app/HandOff.h"
#include "common/LauncherFiles.h"
#include "support/FaultyFiles.h"
#include "support/RecordingFrontEnd.h"
#include "support/TestInstall.h"
#include "support/ProcessState.h"

using apptest::ReadText;
using apptest::TempDir;
using apptest::WriteText;
namespace fs = std::filesystem;

namespace {

// playReady decides how much of the login is handed over: 0 stops after the character id, 1 adds
// the server address, the port, c1 and c2. Those fields are filled in both cases, so a test with 0
// also shows that they are left out.
HandOffData Login(int playReady, const std::string& password = "secret") {
  HandOffData d;
  d.playReady = playReady;
  d.userName = "alice";
  d.password = password;
  d.characterId = "1234";
  d.serverAddress = "2130706433";
  d.serverPort = "7501";
  d.c1 = "11";
  d.c2 = "22";
  return d;
}

// A login with nothing but blanks in it. Blanks separate arguments and do not make empty ones, so
// only the program name is left.
HandOffData Blanks() {
  HandOffData d;
  d.userName = " ";
  d.password = "  ";
  return d;
}

TEST(HandOffTest, ClientArgumentVector) {
  struct Case {
    HandOffData data;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {Login(0), {"client.exe", "alice", "secret", "1234"}},
      {Login(1), {"client.exe", "alice", "secret", "1234", "2130706433", "7501", "11", "22"}},
      // A blank in the password splits it; blanks in a row count as one.
      {Login(0, "two  words"), {"client.exe", "alice", "two", "words", "1234"}},
      {Login(0, " lead"), {"client.exe", "alice", "lead", "1234"}},
      {Blanks(), {"client.exe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.password);
    EXPECT_EQ(BuildClientArgv(c.data), c.argv);
  }
}

TEST(HandOffTest, EnvironmentReferenceExpansion) {
  // The variables are set and unset here so that the results do not depend on the environment the
  // tests are started from.
  setenv("VELMORA_T_TEMP", "C:\\Tmp", 1);
  unsetenv("VELMORA_T_UNSET");
  struct Case {
    const char* line;
    const char* expanded;
  };
  // A name between percent signs gives its value, or nothing when it is unset, and two signs in a
  // row give one. A sign without a partner drops the rest of the line, so FOO=%PATH ends as FOO=.
  // Where two references touch, the first sign closes and the second opens, so the pair between
  // them is not read as a literal percent sign.
  const Case cases[] = {
      {"CACHE=%VELMORA_T_TEMP%\\cache", "CACHE=C:\\Tmp\\cache"},
      {"FOO=%VELMORA_T_UNSET%bar", "FOO=bar"},
      {"FOO=100%%", "FOO=100%"},
      {"FOO=%PATH", "FOO="},
      {"A=%VELMORA_T_TEMP%%VELMORA_T_TEMP%", "A=C:\\TmpC:\\Tmp"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEnvironmentLine(c.line), c.expanded) << c.line;
}

TEST(HandOffTest, SpawnErrorMessages) {
  const std::string support =
      "If the problem persists, please reboot your computer and try again. If it still does not work, contact support.";
  struct Case {
    int error;
    std::string text;
  };
  // The access and not-found texts name the file; the others do not. EPERM stands for an error
  // without a text of its own, which is reported by its number.
  const Case cases[] = {
      {E2BIG, "spawn(): Internal error! The argument list is too long!\n"},
      {EACCES, "spawn(): The specified file has a locking or sharing violation (access denied): '/x/client.exe'!\n"},
      {EMFILE, "spawn(): Too many open files. No more file handles are available, so no more files can be opened.\n"},
      {ENOENT,
       "spawn(): No such file or directory. The specified file or directory does not exist or cannot be found. This "
       "message can occur whenever a specified file does not exist or a component of a path does not specify an "
       "existing directory. (file: /x/client.exe)\n"},
      {ENOEXEC,
       "spawn(): Exec format error. An attempt was made to execute a file that is not executable or that has an "
       "invalid executable-file format.\n"},
      {ENOMEM, "spawn(): Not enough memory is available for the attempted operation.\n"},
      {EPERM, "spawn(): Unknown error " + std::to_string(EPERM) + "\n"},
  };
  // The support advice follows directly, as the error texts end with their own line break.
  for (const Case& c : cases) EXPECT_EQ(SpawnErrorMessage(c.error, "/x/client.exe"), c.text + support) << c.error;
}

// Gives a test an empty installation in a temporary folder and makes it the current folder, since
// calls such as WriteNoLaunchFile take no path and find the preferences folder from there. The
// current folder and the launcher's state belong to the whole process, so tests built on this must
// not run side by side in one process.
class InstallFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldCwd = fs::current_path();
    fs::create_directories(m_dir.Path() / "cd_image");
    fs::create_directories(m_dir.Path() / "client" / "Prefs");
    fs::current_path(m_dir.Path());
    testsupport::ResetProcessState();
  }
  void TearDown() override {
    // Leaves the temporary folder before m_dir, destroyed after TearDown, removes it.
    fs::current_path(m_oldCwd);
    testsupport::ResetProcessState();
  }
  fs::path Prefs() const { return m_dir.Path() / "client" / "Prefs"; }
  TempDir m_dir;
  fs::path m_oldCwd;
  // Installs itself as the front end when constructed, so message boxes land in its list and do
  // not wait for a user.
  apptest::RecordingFrontEnd m_fe;
};

TEST_F(InstallFixture, EnvironmentFileSetsAndRemovesVariables) {
  TempDir& dir = m_dir;
  // Set beforehand, so that the check further down proves a removal and not a variable that was
  // absent from the start.
  setenv("VELMORA_T_GONE", "x", 1);
  setenv("VELMORA_T_BASE", "base", 1);
  // Mixes the shapes a line can have: CR LF and LF ends, text without an equals sign, an empty
  // value, 1100 characters in a row, and a last line without a break. The long line has to be
  // passed over whole, or the assignment after it would be lost.
  WriteText(dir.Path() / "velmora.cfg",
            "VELMORA_T_ONE=%VELMORA_T_BASE%/1\r\nnot an assignment\nVELMORA_T_GONE=\n" + std::string(1100, 'x') +
                "\nVELMORA_T_LAST=no line break");
  ApplyEnvironmentFile((dir.Path() / "velmora.cfg").string());
  EXPECT_STREQ(getenv("VELMORA_T_ONE"), "base/1");
  // An empty value removes the variable; it does not leave it set to an empty string.
  EXPECT_EQ(getenv("VELMORA_T_GONE"), nullptr);
  EXPECT_STREQ(getenv("VELMORA_T_LAST"), "no line break");
  ApplyEnvironmentFile((dir.Path() / "missing.cfg").string());  // nothing happens
}

TEST_F(InstallFixture, NoLaunchFileHoldsTheLoginForItsOwnerOnly) {
  ASSERT_TRUE(WriteNoLaunchFile(Login(1)));
  // The second login is shorter than the first, three lines after seven, so anything left of the
  // old file would show at its end.
  ASSERT_TRUE(WriteNoLaunchFile(Login(0, "second")));
  fs::path file = Prefs() / "nolaunch.arg";
  EXPECT_EQ(ReadText(file), "UNalice\r\nPWsecond\r\nID1234\r\n");
  // The file holds the password in plain text, so only its owner may read or write it.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(WriteNoLaunchFile(Login(1)));
  EXPECT_EQ(ReadText(file), "UNalice\r\nPWsecret\r\nID1234\r\nIA2130706433\r\nIP7501\r\nC111\r\nC222\r\n");
  EXPECT_TRUE(m_fe.messages.empty());
}

// On a first run no preferences folder exists yet.
TEST_F(InstallFixture, NoLaunchFileOnAFirstRunMakesThePreferencesFolder) {
  fs::remove_all(Prefs());
  ASSERT_TRUE(WriteNoLaunchFile(Login(0)));
  EXPECT_EQ(ReadText(Prefs() / "nolaunch.arg"), "UNalice\r\nPWsecret\r\nID1234\r\n");
  EXPECT_TRUE(m_fe.messages.empty());
}

TEST_F(InstallFixture, NoLaunchFileThatCannotBeWrittenSaysSo) {
  testsupport::FaultyFiles faulty;
  faulty.Fail(testsupport::FileOp::Write, PrefsFolder() + "nolaunch.arg");
  platform::SetFs(&faulty);
  EXPECT_FALSE(WriteNoLaunchFile(Login(0)));
  // The real file system is put back before the assertions: a failing ASSERT leaves the test at
  // once, and faulty would then be destroyed while still in use.
  platform::SetFs(nullptr);
  ASSERT_EQ(m_fe.messages.size(), 1u);
  EXPECT_EQ(m_fe.messages[0].text, "Couldn't write nolaunch.arg!");
  EXPECT_FALSE(fs::exists(Prefs() / "nolaunch.arg"));
}

TEST_F(InstallFixture, MissingClientGivesTheMessageWithThePathInBoxAndLog) {
  ClientLaunch launch;
  HandOffData login = Login(1);
  PrepareClientLaunch(launch, login, (m_dir.Path() / "client" / "client.exe").string());
  // The environment file is looked for in the client's own folder.
  EXPECT_EQ(launch.envFile, m_dir.Str() + "/client/velmora.cfg");
  // The first argument is the bare program name, although clientExe holds the full path.
  EXPECT_EQ(BuildClientArgv(launch.handOff),
            (std::vector<std::string>{"client.exe", "alice", "secret", "1234", "2130706433", "7501", "11", "22"}));
  // The launch holds the login from here; the window's hand-off no longer does.
  EXPECT_TRUE(login.userName.empty() && login.password.empty());
  LaunchClient(launch);  // returns: there is no client
  // The login is wiped even though the launch failed, so the password does not stay in memory with
  // the launch data.
  EXPECT_TRUE(launch.handOff.userName.empty() && launch.handOff.password.empty());
  std::string want = SpawnErrorMessage(ENOENT, launch.clientExe);
  ASSERT_EQ(m_fe.messages.size(), 1u);
  EXPECT_EQ(m_fe.messages[0].text, want);
  EXPECT_EQ(m_fe.messages[0].buttons, ui::Buttons::Ok);
  EXPECT_NE(want.find(launch.clientExe), std::string::npos);
  std::string log = ReadText(m_dir.Path() / "client" / "Velmora.err");
  EXPECT_NE(log.find("(file: " + launch.clientExe + ")"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(InstallFixture, ClientReplacesTheLauncherWithTheArgumentsAndEnvironment) {
  fs::path client = m_dir.Path() / "client" / "client.exe";
  fs::path record = m_dir.Path() / "record.txt";
  // The script prints its own name first, and the system gives a script its full path there, so
  // the record begins with the path and not with client.exe. The form with -unset prints that word
  // only for a variable that does not exist, which tells a removed variable from an empty one.
  WriteText(client, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + record.string() +
                        "'\nprintf 'ONE=%s GONE=%s\\n' \"$VELMORA_T_ONE\" \"${VELMORA_T_GONE-unset}\" >> '" +
                        record.string() + "'\n");
  fs::permissions(client, fs::perms::owner_all);
  WriteText(m_dir.Path() / "client" / "velmora.cfg", "VELMORA_T_ONE=%VELMORA_T_BASE%-x\r\nVELMORA_T_GONE=\r\n");
  setenv("VELMORA_T_BASE", "base", 1);
  setenv("VELMORA_T_GONE", "here", 1);
  // A successful LaunchClient does not return, so it runs in a child process.
  pid_t pid = ::fork();
  if (pid == 0) {
    ClientLaunch launch;
    HandOffData login = Login(1, "pass  word");
    PrepareClientLaunch(launch, login, client.string());
    LaunchClient(launch);
    ::_exit(3);  // only when the client did not start
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // 0 comes from the script itself; 3 would mean that LaunchClient returned.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadText(record), "[" + client.string() + "]\n[alice]\n[pass]\n[word]\n[1234]\n[2130706433]\n[7501]\n[11]\n[22]\n"
                              "ONE=base-x GONE=unset\n");
}

TEST(HandOffTest, PatcherRestartCommands) {
  // The version keeps its place even when it is empty, which leaves two blanks before the 1. The
  // backup path is added in quotes when its flag is set.
  EXPECT_EQ(PatcherRestartCommand("", false, ""), "VelmoraPatcher.exe  1");
  EXPECT_EQ(PatcherRestartCommand("16.4.1", false, ""), "VelmoraPatcher.exe 16.4.1 1");
  EXPECT_EQ(PatcherRestartCommand("", true, "D:\\Backup"), "VelmoraPatcher.exe  1 \"D:\\Backup\"");
}

}  // namespace
