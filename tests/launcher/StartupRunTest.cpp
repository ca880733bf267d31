// SPDX-License-Identifier: MIT
// The launcher's start-up and exit paths, each a real run on a fixture installation.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "support/LauncherRun.h"
#include "support/Wait.h"

using apptest::FixtureInstallation;
using apptest::ReadText;
using apptest::RunResult;
using apptest::TempDir;
using apptest::WriteText;
namespace fs = std::filesystem;

namespace {

const char kTimeoutsWritten[] =
    "# This file specifies the communication timeouts for Velmora.exe\r\n"
    "# Do not edit it by hand, click 'Settings' in Velmora.exe instead.\r\n"
    "#\r\n"
    "\r\n"
    "General=5\r\nDimension=45\r\nProgressbg=0,0,0\r\nProgressfg=0,128,128\r\n";
const char kTimeoutsOriginal[] = "# test\r\ngeneral=3\r\nDimension=45\r\n";
const char kDisconnectCaption[] = "Automatically report disconnects?";

bool FirstLaunchIsFalse(const fs::path& prefsXml) {
  std::string xml = ReadText(prefsXml);
  return xml.find("name=\"FirstLaunch\" value=\"false\"") != std::string::npos;
}

int DisconnectQuestions(const RunResult& r) {
  int n = 0;
  for (const auto& e : r.events)
    if (e.Field("event") == "message" && e.Field("caption") == kDisconnectCaption) ++n;
  return n;
}

std::string EulaResult(const RunResult& r) {
  for (const auto& e : r.events)
    if (e.Field("event") == "dialog" && e.line.find("\"template\":152") != std::string::npos) return e.Field("result");
  return "";
}

TEST(StartupRunTest, NoInstallationRootAbortsWithTheMessage) {
  TempDir nowhere;
  RunResult r = apptest::RunLauncher(VELMORA_EXE, {}, "", nowhere.Path(), nowhere.Path());
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.stdoutText, "Unable to find the root of the Velmora installation!\n");
  EXPECT_TRUE(r.events.empty());
}

TEST(StartupRunTest, MissingSkinEndsBeforeAnythingIsWritten) {
  FixtureInstallation inst;
  fs::remove(inst.LauncherData() / "skins/prg.bmp");
  RunResult r = inst.Run({}, "");
  ASSERT_EQ(r.MessageTexts().size(), 1u);
  EXPECT_NE(r.MessageTexts()[0].find("skin-files are missing"), std::string::npos);
  EXPECT_EQ(EulaResult(r), "");
  EXPECT_FALSE(fs::exists(inst.Prefs() / "Prefs.xml"));
  EXPECT_EQ(ReadText(inst.LauncherData() / "Timeouts.ini"), kTimeoutsOriginal);
}

TEST(StartupRunTest, MissingDefaultPreferencesEndWithoutSaving) {
  FixtureInstallation inst;
  fs::remove(inst.Root() / "cd_image/Gui/Default/MainPrefs.xml");
  WriteText(inst.Prefs() / "Prefs.xml", "<Root />");
  RunResult r = inst.Run({}, "");
  std::string path = inst.Root().string() + "/cd_image//Gui/Default/MainPrefs.xml";
  EXPECT_TRUE(r.HasMessage("Fatal error: Unable to load default settings from " + path +
                           ".\nThe file might be missing or corrupt."))
      << ::testing::PrintToString(r.MessageTexts());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(ReadText(inst.Prefs() / "Prefs.xml"), "<Root />");
  EXPECT_EQ(ReadText(inst.LauncherData() / "Timeouts.ini"), kTimeoutsOriginal);
}

TEST(StartupRunTest, DeclinedEulaEndsButMarksTheFirstLaunchDone) {
  FixtureInstallation inst;
  RunResult declined = inst.Run({}, "cancel\n");
  EXPECT_EQ(EulaResult(declined), "cancel");
  EXPECT_EQ(DisconnectQuestions(declined), 0);
  EXPECT_TRUE(FirstLaunchIsFalse(inst.Prefs() / "Prefs.xml"));
  EXPECT_EQ(ReadText(inst.LauncherData() / "Timeouts.ini"), kTimeoutsOriginal);

  RunResult next = inst.Run({}, "ok\n");
  EXPECT_EQ(EulaResult(next), "ok");
  EXPECT_EQ(DisconnectQuestions(next), 0);
}

// One broken attribute makes the whole file unreadable, and the exit saves defaults in its
// place: the player's file is set aside as it was first, under a name no earlier one has,
// and the player is told, once.
TEST(StartupRunTest, UnreadablePreferencesAreKeptAsideAndThePlayerIsToldOnce) {
  FixtureInstallation inst;
  const std::string broken =
      "<?xml version=\"1.0\" ?>\n<Root>\n    <Value name=\"FontSize\" value=\"12 />\n"
      "    <Value name=\"SendDisconnectInfo\" value=\"true\" />\n</Root>\n";
  const fs::path prefs = inst.Prefs() / "Prefs.xml";
  WriteText(prefs, broken);
  WriteText(inst.Prefs() / "Prefs.xml.unreadable", "kept before");
  RunResult r = inst.Run({}, "ok\ncancel\n");
  const std::string kept = prefs.string() + ".unreadable.2";
  EXPECT_EQ(r.MessageTexts(), std::vector<std::string>{"Your settings could not be read from " + prefs.string() +
                                                       ", so Velmora Online starts with its default settings.\n"
                                                       "The unreadable file is kept as " + kept + "."});
  EXPECT_EQ(ReadText(kept), broken);
  EXPECT_EQ(ReadText(inst.Prefs() / "Prefs.xml.unreadable"), "kept before");
  EXPECT_NE(ReadText(inst.Log()).find("Unreadable settings file " + prefs.string() + " kept as " + kept),
            std::string::npos)
      << ReadText(inst.Log());
  // The exit saved a whole file of defaults, which the next start reads without a word.
  EXPECT_TRUE(FirstLaunchIsFalse(prefs));
  RunResult next = inst.Run({}, "cancel\n");
  EXPECT_EQ(EulaResult(next), "cancel");
  EXPECT_TRUE(next.MessageTexts().empty()) << ::testing::PrintToString(next.MessageTexts());
  EXPECT_EQ(ReadText(kept), broken);
}

// Nested 40,000 deep, either preference file ended the launcher at every start (TinyXML's
// recursion). Now the defaults give the fatal message, and the player's file is set
// aside as an unreadable one is.
TEST(StartupRunTest, DeeplyNestedPreferenceFilesAreRefused) {
  std::string deep = "<Root>";
  for (int i = 0; i < 40000; ++i) deep += "<Archive name=\"x\">";
  {
    FixtureInstallation inst;
    const fs::path defaults = inst.Root() / "cd_image/Gui/Default/MainPrefs.xml";
    WriteText(defaults, deep);
    RunResult r = inst.Run({}, "");
    EXPECT_EQ(r.signal, 0);
    EXPECT_TRUE(r.HasMessage("Fatal error: Unable to load default settings from " + inst.Root().string() +
                             "/cd_image//Gui/Default/MainPrefs.xml.\nThe file might be missing or corrupt."))
        << ::testing::PrintToString(r.MessageTexts());
    EXPECT_EQ(ReadText(defaults), deep);
  }
  FixtureInstallation inst;
  const fs::path prefs = inst.Prefs() / "Prefs.xml";
  WriteText(prefs, deep);
  RunResult r = inst.Run({}, "ok\ncancel\n");
  EXPECT_EQ(r.signal, 0);
  const std::string kept = prefs.string() + ".unreadable";
  EXPECT_EQ(r.MessageTexts(), std::vector<std::string>{"Your settings could not be read from " + prefs.string() +
                                                       ", so Velmora Online starts with its default settings.\n"
                                                       "The unreadable file is kept as " + kept + "."});
  EXPECT_EQ(ReadText(kept), deep);
  EXPECT_NE(ReadText(inst.Log()).find("nests its elements more than 256 deep"), std::string::npos)
      << ReadText(inst.Log());
  EXPECT_TRUE(FirstLaunchIsFalse(prefs));
}

// A backslash in the installation folder's name was taken for a separator: the skins
// were "missing" and nothing started. Only the names the launcher builds change theirs.
TEST(StartupRunTest, BackslashInTheInstallationFolderNameIsPartOfTheName) {
  FixtureInstallation fixture;
  const fs::path root = fixture.Root() / "Velmora\\Online";
  fs::create_directory(root);
  for (const auto& entry : fs::directory_iterator(fixture.Root()))
    if (entry.path() != root) fs::rename(entry.path(), root / entry.path().filename());
  RunResult r = apptest::RunLauncher((root / "Velmora.exe").string(), {"nonda"}, "no\n", root, root / ".scratch");
  EXPECT_EQ(r.exitStatus, 0) << r.stderrText;
  for (const std::string& text : r.MessageTexts()) {
    EXPECT_EQ(text.find("skin-files are missing"), std::string::npos) << text;
    EXPECT_EQ(text.find("Unable to load default settings"), std::string::npos) << text;
  }
  // The main window opened: the key, the signed list and the listed files were all found.
  int mainWindows = 0;
  for (const auto& e : r.events)
    if (e.Field("event") == "dialog" && e.line.find("\"template\":102") != std::string::npos) ++mainWindows;
  EXPECT_EQ(mainWindows, 1) << ::testing::PrintToString(r.MessageTexts());
  EXPECT_NE(ReadText(root / "client/Velmora.err").find("No problems found."), std::string::npos)
      << ReadText(root / "client/Velmora.err");
  EXPECT_TRUE(fs::exists(root / "client/Prefs/Prefs.xml"));
}

TEST(StartupRunTest, DisconnectQuestionOnTheFirstRunOnly) {
  FixtureInstallation inst;
  RunResult first = inst.Run({}, "ok\nyes\n");
  EXPECT_EQ(EulaResult(first), "ok");
  ASSERT_EQ(DisconnectQuestions(first), 1);
  std::string xml = ReadText(inst.Prefs() / "Prefs.xml");
  EXPECT_NE(xml.find("name=\"SendDisconnectInfo\" value=\"true\""), std::string::npos) << xml;
  EXPECT_TRUE(FirstLaunchIsFalse(inst.Prefs() / "Prefs.xml"));
  // The timeout file was read (minimums applied) and written back in the launcher's form.
  EXPECT_EQ(ReadText(inst.LauncherData() / "Timeouts.ini"), kTimeoutsWritten);

  RunResult second = inst.Run({}, "ok\n");
  EXPECT_EQ(DisconnectQuestions(second), 0);
  EXPECT_NE(ReadText(inst.Prefs() / "Prefs.xml").find("name=\"SendDisconnectInfo\" value=\"true\""),
            std::string::npos);
}

TEST(StartupRunTest, MissingVersionFile) {
  FixtureInstallation inst;
  fs::remove(inst.Client() / "version.id");
  RunResult r = inst.Run({"nonda"}, "");
  EXPECT_EQ(EulaResult(r), "");
  EXPECT_EQ(r.MessageTexts(),
            std::vector<std::string>{"A critical file named 'Version.id' is missing. Please reinstall Velmora Online."});
  EXPECT_TRUE(FirstLaunchIsFalse(inst.Prefs() / "Prefs.xml"));
  EXPECT_EQ(ReadText(inst.LauncherData() / "Timeouts.ini"), kTimeoutsWritten);
}

TEST(StartupRunTest, MissingClientExecutable) {
  FixtureInstallation inst;
  fs::remove(inst.Client() / "client.exe");
  WriteText(inst.Prefs() / "nolaunch.arg", "UNold\r\n");
  RunResult r = inst.Run({"NoLaunch"}, "");
  EXPECT_EQ(r.MessageTexts(),
            std::vector<std::string>{
                "The main executable, client.exe, could not be found. Please reinstall Velmora Online."});
  EXPECT_EQ(ReadText(inst.Prefs() / "nolaunch.arg"), "UNold\r\n");
  EXPECT_TRUE(FirstLaunchIsFalse(inst.Prefs() / "Prefs.xml"));
}

TEST(StartupRunTest, CommandLineWordsBeforeTheMainWindow) {
  struct Case {
    std::vector<std::string> words;
    bool eulaShown;
    bool noLaunchKept;  // a nolaunch.arg from an earlier run survives a cancelled window
  };
  const Case cases[] = {
      {{}, true, true},
      {{"nonda"}, false, true},
      {{"NoLaunch"}, false, false},
      {{"nolaunch"}, false, false},
      {{"1234"}, false, true},
      {{"D:\\Games\\client2.exe"}, false, true},
  };
  for (const Case& c : cases) {
    FixtureInstallation inst;
    WriteText(inst.Prefs() / "nolaunch.arg", "UNold\r\n");
    RunResult r = inst.Run(c.words, c.eulaShown ? "ok\nno\n" : "no\n");
    std::string row = ::testing::PrintToString(c.words);
    EXPECT_EQ(EulaResult(r) == "ok", c.eulaShown) << row;
    EXPECT_EQ(fs::exists(inst.Prefs() / "nolaunch.arg"), c.noLaunchKept) << row;
    EXPECT_EQ(r.exitStatus, 0) << row;
    EXPECT_FALSE(fs::exists(inst.Client() / "client.exe.calls")) << row;  // a cancelled window launches nothing
    EXPECT_TRUE(FirstLaunchIsFalse(inst.Prefs() / "Prefs.xml")) << row;
  }
}

TEST(StartupRunTest, FinishedPatchUnderAutomationRestartsThePatcher) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> patcherArgs;
  };
  const Case cases[] = {
      {{"/BackupPath", "D:\\Backup", "/Automation"}, {"1", "D:\\Backup"}},
      {{"16.4.2", "-Automation"}, {"16.4.2", "1"}},
      // Not the switch: the path takes the first plain word's place, nothing quoted follows.
      {{"/backuppath", "D:\\Backup", "/Automation"}, {"D:\\Backup", "1"}},
  };
  for (const Case& c : cases) {
    FixtureInstallation inst;
    WriteText(inst.Root() / "stale.dat", "old");
    WriteText(inst.Root() / "Rename.ini", "nul=stale.dat\r\n");
    RunResult r = inst.Run(c.words, "");
    std::string row = ::testing::PrintToString(c.words);
    EXPECT_EQ(EulaResult(r), "") << row;
    EXPECT_FALSE(fs::exists(inst.Root() / "stale.dat")) << row;
    EXPECT_EQ(inst.PatcherStarts(1), std::vector<std::vector<std::string>>{c.patcherArgs}) << row;
    EXPECT_TRUE(FirstLaunchIsFalse(inst.Prefs() / "Prefs.xml")) << row;
    EXPECT_EQ(ReadText(inst.LauncherData() / "Timeouts.ini"), kTimeoutsOriginal) << row;
  }
}

TEST(StartupRunTest, FinishedPatchWithoutAutomationGoesOn) {
  FixtureInstallation inst;
  WriteText(inst.Root() / "stale.dat", "old");
  WriteText(inst.Root() / "Rename.ini", "nul=stale.dat\r\n");
  RunResult r = inst.Run({"nonda"}, "");
  EXPECT_FALSE(fs::exists(inst.Root() / "stale.dat"));
  EXPECT_TRUE(inst.PatcherStarts().empty());
  EXPECT_EQ(ReadText(inst.LauncherData() / "Timeouts.ini"), kTimeoutsWritten);
}

TEST(StartupRunTest, ErrorLogHoldsOnlyThisRun) {
  FixtureInstallation inst;
  WriteText(inst.Log(), "[00:00:00] from the last run\r\n");
  inst.Run({"nonda"}, "");
  std::string log = ReadText(inst.Log());
  EXPECT_EQ(log.find("from the last run"), std::string::npos);
  EXPECT_NE(log.find("No problems found."), std::string::npos) << log;
}

TEST(StartupRunTest, FailedIntegrityCheckEndsBeforeTheMainWindow) {
  struct Case {
    const char* answer;
    std::vector<std::vector<std::string>> patcherStarts;
  };
  const Case cases[] = {{"cancel", {}}, {"ok", {{"MAINTENANCE:16.4.1"}}}};
  for (const Case& c : cases) {
    FixtureInstallation inst;
    // Still valid preferences, but not the listed bytes.
    fs::path defaults = inst.Root() / "cd_image/Gui/Default/MainPrefs.xml";
    WriteText(defaults, ReadText(defaults) + "<!-- changed -->\n");
    WriteText(inst.Prefs() / "nolaunch.arg", "UNold\r\n");
    RunResult r = inst.Run({"nolaunch"}, std::string(c.answer) + "\n");
    EXPECT_EQ(r.MessageTexts(), std::vector<std::string>{"One or more files seem to be corrupted or missing. Click OK "
                                                         "to restore the file(s), or Cancel to Quit."})
        << c.answer;
    EXPECT_EQ(r.CountEvents("state") + r.CountEvents("dialog"), 0) << c.answer;  // no main window
    EXPECT_EQ(inst.PatcherStarts(c.patcherStarts.size()), c.patcherStarts) << c.answer;
    EXPECT_EQ(ReadText(inst.Prefs() / "nolaunch.arg"), "UNold\r\n") << c.answer;
    EXPECT_EQ(ReadText(inst.LauncherData() / "Timeouts.ini"), kTimeoutsWritten) << c.answer;
    EXPECT_TRUE(FirstLaunchIsFalse(inst.Prefs() / "Prefs.xml")) << c.answer;
  }
}

TEST(StartupRunTest, LegacySettingsFileIsImportedOnce) {
  FixtureInstallation inst;
  WriteText(inst.Prefs() / "Main.cfg", "");
  inst.Run({"nonda"}, "");
  EXPECT_FALSE(fs::exists(inst.Prefs() / "Main.cfg"));
}

// The toolkit costs a headless start most of its time and memory: a run without windows
// must not map a single one of its libraries, whatever else loads them.
TEST(StartupRunTest, HeadlessRunMapsNoToolkitLibrary) {
  FixtureInstallation inst;
  apptest::RunningLauncher run(inst.Exe().string(), inst.Root(), inst.Scratch(), {}, "ok\nno\ndump\nwait 20000\n");
  test::WaitFor([&] { return run.TranscriptText().find("\"event\":\"state\"") != std::string::npos || !run.Running(); },
                std::chrono::seconds(30));
  ASSERT_NE(run.TranscriptText().find("\"event\":\"state\""), std::string::npos) << "the main window never came up";
  const std::string maps = ReadText("/proc/" + std::to_string(run.Pid()) + "/maps");
  ASSERT_NE(maps.find("libc.so"), std::string::npos) << "not the launcher's mappings";
  for (const char* lib : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libwx_", "velmora-wx"})
    EXPECT_EQ(maps.find(lib), std::string::npos) << lib << " is mapped:\n" << maps;
}

#ifdef VELMORA_WX_MODULE
TEST(StartupRunTest, WindowsWithoutTheirModuleEndWithAClearMessage) {
  struct Case {
    const char* ui;  // "" leaves VELMORA_UI unset: windows because there is a display
  };
  for (const Case& c : {Case{"wx"}, Case{""}}) {
    FixtureInstallation inst;
    fs::remove(inst.Root() / "velmora-wx.so");
    apptest::RunOptions windows;
    windows.ui = c.ui;
    // Never reached: the module is looked for before the display is opened.
    windows.env = {"DISPLAY=:97"};
    RunResult r = apptest::RunLauncher(inst.Exe().string(), {"nonda"}, "", inst.Root(), inst.Scratch(), windows);
    EXPECT_EQ(r.exitStatus, 4) << c.ui;
    EXPECT_NE(r.stderrText.find("the windows cannot be shown: " + inst.Root().string() + "/velmora-wx.so"),
              std::string::npos)
        << c.ui << ": " << r.stderrText;
    EXPECT_TRUE(r.events.empty()) << c.ui;
  }
}
#endif

}  // namespace
