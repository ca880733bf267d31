// SPDX-License-Identifier: MIT
// What start-up does with each result of the main window, the whole sequence run in a
// child process (the client launch replaces it) with a stand-in for the window.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/CVelmoraApp.h"
#include "common/LauncherFiles.h"
#include "common/SiteSettings.h"
#include "common/Timeouts.h"
#include "support/FaultyFiles.h"
#include "support/LauncherRun.h"
#include "support/RecordingFrontEnd.h"
#include "support/ProcessState.h"

using apptest::FixtureInstallation;
using apptest::ReadText;
using apptest::WriteText;
namespace fs = std::filesystem;

namespace {

// The password holds a blank so that the tests can tell the two ways out apart: the client launch
// splits it into two arguments, while nolaunch.arg keeps it whole.
HandOffData Login(int playReady) {
  HandOffData d;
  d.playReady = playReady;
  d.userName = "alice";
  d.password = "pass word";
  d.characterId = "77";
  d.serverAddress = "2130706433";
  d.serverPort = "7501";
  d.c1 = "11";
  d.c2 = "22";
  return d;
}

// Writes a stand-in client that records its arguments and what it found written.
void WriteRecordingClient(const FixtureInstallation& inst, const fs::path& exe) {
  const std::string record = (inst.Root() / "client.record").string();
  // The script writes its arguments in brackets on one line, then one word for each file check
  // that holds. The record so shows how the arguments were split and also which files were on disk
  // at the moment the client began. It is a shell script under the client's name, which works
  // because the system starts it by its first line.
  WriteText(exe, "#!/bin/sh\n"
                 "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + record + "'\n"
                 "echo >> '" + record + "'\n"
                 "[ -f '" + (inst.Prefs() / "Prefs.xml").string() + "' ] && echo prefs >> '" + record + "'\n"
                 "grep -q '^General=5' '" + (inst.LauncherData() / "Timeouts.ini").string() + "' && echo timeouts >> '" +
                 record + "'\n"
                 "[ -f '" + (inst.Prefs() / "Main.cfg").string() + "' ] && echo maincfg >> '" + record + "'\n"
                 "exit 0\n");
  fs::permissions(exe, fs::perms::owner_all);
}

// Runs InitInstance in a child; the window stand-in records what it was given. files,
// when given, is the child's file system.
int RunSequence(const FixtureInstallation& inst, const std::vector<std::string>& words, int result,
                const HandOffData& handOff, platform::Files* files = nullptr) {
  // A successful launch replaces the calling process, so the sequence runs in a child and the test
  // reads what it left on disk.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // 100 marks a child that could not enter the installation folder, apart from the 0 of a
    // finished run.
    if (::chdir(inst.Root().c_str()) != 0) ::_exit(100);
    testsupport::ResetProcessState();
    if (files) platform::SetFs(files);
    apptest::RecordingFrontEnd fe;
    fe.modalResults.push_back(ui::IDOK);  // the agreement, when shown
    fe.answers.push_back(ui::Answer::No);  // the disconnect-report question
    CVelmoraApp app;
    // Takes the place of the real main window: it writes down the set-up that start-up passed in
    // and returns the outcome chosen by the test, so that what follows depends on result and
    // handOff alone.
    app.m_runMainWindow = [&](const MainWindowSetup& s) {
      std::string files;
      for (const auto& f : s.essentialFiles) files += f + ",";
      WriteText(inst.Root() / "window.record", "key=" + s.errorKey + "\nversion=" + s.localVersion +
                                                   "\nessential=" + (s.passEssentialFiles ? "passed" : "kept") + "\n");
      MainWindowOutcome o;
      o.result = result;
      o.handOff = handOff;
      return o;
    };
    app.InitInstance(words);
    // Reached only when InitInstance returns. After a successful launch the process is already the
    // client, and this file is not written.
    WriteText(inst.Root() / "messages.record", [&] {
      std::string all;
      for (const auto& m : fe.messages) all += m.text + "\n--\n";
      return all;
    }());
    ::_exit(0);
  }
  int status = 0;
  // A child ended by a signal gives -1, which cannot be mistaken for an exit status, as those run
  // from 0 to 255.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(MainWindowResultTest, OkLaunchesTheClientAfterEverythingIsWritten) {
  struct Case {
    std::vector<std::string> words;
    int playReady;
    std::string args;
    bool otherClient;
  };
  // With playReady 1 the address, the port, c1 and c2 follow the character id; with 0 the
  // arguments end at the id. The words vary the start: no agreement, a plain start, an error key,
  // and the path of another client.
  const Case cases[] = {
      {{"nonda"}, 1, "[alice][pass][word][77][2130706433][7501][11][22]", false},
      {{"nonda"}, 0, "[alice][pass][word][77]", false},
      {{}, 1, "[alice][pass][word][77][2130706433][7501][11][22]", false},
      {{"1234"}, 0, "[alice][pass][word][77]", false},
      {{"OTHER"}, 0, "[alice][pass][word][77]", true},
  };
  for (const Case& c : cases) {
    FixtureInstallation inst;
    fs::path exe = inst.Client() / "client.exe";
    std::vector<std::string> words = c.words;
    if (c.otherClient) {
      exe = inst.Root() / "client2.exe";
      // A full path as the start word makes that program the client, in place of
      // client/client.exe.
      words = {exe.string()};
    }
    WriteRecordingClient(inst, exe);
    std::string row = ::testing::PrintToString(words);
    // A run that launches nothing also ends with 0, so it is the client's record below that proves
    // the launch.
    EXPECT_EQ(RunSequence(inst, words, ui::IDOK, Login(c.playReady)), 0) << row;
    EXPECT_EQ(ReadText(inst.Root() / "client.record"), c.args + "\nprefs\ntimeouts\nmaincfg\n") << row;
    // The word maincfg in the record showed that the file existed when the client started; here it
    // must also be empty.
    EXPECT_EQ(ReadText(inst.Prefs() / "Main.cfg"), "") << row;
    EXPECT_FALSE(fs::exists(inst.Prefs() / "nolaunch.arg")) << row;
    std::string log = ReadText(inst.Log());
    // The log is searched for the password as typed, which must not be written there.
    EXPECT_EQ(log.find("pass word"), std::string::npos) << row;
  }
}

TEST(MainWindowResultTest, ErrorKeyAndEssentialFilesReachTheWindow) {
  struct Case {
    std::string version, word, window;
  };
  // The version loses its _EP1 ending and line break. A number as start word becomes the error
  // key, while nonda and a path leave the key empty. TESTCLIENT in capitals keeps the essential
  // files from the window; the same word in small letters does not.
  const Case cases[] = {
      {"16.4.1_EP1\r\n", "1234", "key=1234\nversion=16.4.1\nessential=passed\n"},
      {"TESTCLIENT\r\n", "nonda", "key=\nversion=TESTCLIENT\nessential=kept\n"},
      {"testclient\r\n", "nonda", "key=\nversion=testclient\nessential=passed\n"},
      {"16.4.1\r\n", "D:\\Games\\client2.exe", "key=\nversion=16.4.1\nessential=passed\n"},
  };
  for (const Case& c : cases) {
    FixtureInstallation inst;
    WriteText(inst.Client() / "version.id", c.version);
    EXPECT_EQ(RunSequence(inst, {c.word}, ui::IDCANCEL, {}), 0) << c.version;
    EXPECT_EQ(ReadText(inst.Root() / "window.record"), c.window) << c.version;
  }
}

TEST(MainWindowResultTest, NoLaunchWritesTheFileOnOkAndDeletesItOnCancel) {
  {
    FixtureInstallation inst;
    WriteRecordingClient(inst, inst.Client() / "client.exe");
    EXPECT_EQ(RunSequence(inst, {"NoLaunch"}, ui::IDOK, Login(1)), 0);
    EXPECT_EQ(ReadText(inst.Prefs() / "nolaunch.arg"),
              "UNalice\r\nPWpass word\r\nID77\r\nIA2130706433\r\nIP7501\r\nC111\r\nC222\r\n");
    // A working client is installed and the login is ready to play, so a missing record means that
    // the start word held the launch back.
    EXPECT_FALSE(fs::exists(inst.Root() / "client.record"));
    EXPECT_FALSE(fs::exists(inst.Prefs() / "Main.cfg"));
  }
  {
    FixtureInstallation inst;
    // A file left by an earlier run must not outlive a cancelled one, or its old login could be
    // taken for the new result.
    WriteText(inst.Prefs() / "nolaunch.arg", "UNold\r\n");
    EXPECT_EQ(RunSequence(inst, {"nolaunch"}, ui::IDCANCEL, {}), 0);
    EXPECT_FALSE(fs::exists(inst.Prefs() / "nolaunch.arg"));
  }
}

// An unreadable Prefs.xml that cannot be set aside either is left exactly as it is: the
// exit saves nothing over it, and the player is told so.
TEST(MainWindowResultTest, UnreadablePreferencesThatCannotBeSetAsideAreNotSavedOver) {
  FixtureInstallation inst;
  const fs::path prefs = inst.Prefs() / "Prefs.xml";
  // The quote after 12 is missing, so the file is not well-formed XML and cannot be read.
  WriteText(prefs, "<Root><Value name=\"FontSize\" value=\"12 /></Root>");
  testsupport::FaultyFiles faulty;
  // Both ways of setting the file aside have to fail; with one of them working, the file could
  // still be kept under another name.
  faulty.Fail(testsupport::FileOp::Move, prefs.string());
  faulty.Fail(testsupport::FileOp::Copy, prefs.string());
  EXPECT_EQ(RunSequence(inst, {"nonda"}, ui::IDCANCEL, {}, &faulty), 0);
  EXPECT_EQ(ReadText(prefs), "<Root><Value name=\"FontSize\" value=\"12 /></Root>");
  EXPECT_FALSE(fs::exists(prefs.string() + ".unreadable"));
  // First, before the first-run question that the defaults bring back.
  EXPECT_EQ(ReadText(inst.Root() / "messages.record").rfind(
                "Your settings could not be read from " + prefs.string() +
                    ", so Velmora Online starts with its default settings.\nThe file could not be set aside, so it "
                    "is left as it is, and the settings of this session will not be saved.\n--\n",
                0),
            0u)
      << ReadText(inst.Root() / "messages.record");
  // The exit has to log why it saved nothing, in addition to the message shown at the start.
  const std::string log = ReadText(inst.Log());
  EXPECT_NE(log.find("Settings not saved: " + prefs.string() + " could not be read, nor set aside."),
            std::string::npos)
      << log;
}

}  // namespace
