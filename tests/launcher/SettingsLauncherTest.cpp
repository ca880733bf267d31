// SPDX-License-Identifier: MIT
// The real launcher in a demo installation, headless, without the demo world's servers:
// the main window's Settings button opens the sheet, and what the pages stored reaches
// the files written at exit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "settings/SettingsTestSupport.h"
#include "support/DemoInstallation.h"

using namespace settingstest;

namespace {

// Runs the real launcher as a child process and judges it by what it leaves behind. SetUp gives
// each test its own copy of the demo installation, so edits in one test can't reach another. A
// test may first plant files in that copy, then calls Run once, which blocks until the launcher
// has ended. Only after that do the helpers read the transcript and the settings files, since the
// launcher writes its files at exit.
class SettingsLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tmpl = testsupport::TemplateInstallation();
    ASSERT_FALSE(tmpl.empty()) << "cannot make the demo installation";
    inst = dir.Path() / "inst";
    fs::copy(tmpl, inst, fs::copy_options::recursive);
  }

  // The first start: the agreement, the question about reports, the dimension server's
  // error (no server runs), then the script's own lines.
  int Run(const std::string& lines) {
    WriteAll(dir.Path() / "script.txt", "ok\nno\nwait 1500\nignore\n" + lines);
    // The cd comes first because ./Velmora.exe is relative to the copied installation, while the
    // script, transcript and stderr paths lie outside it. The variables are set in front of
    // timeout, which hands them on to the launcher. A launcher that hangs is ended after 60 s, and
    // timeout then exits with 124, so a test expecting 0 fails instead of blocking.
    const std::string cmd = "cd " + testsupport::Quote(inst.string()) + " && VELMORA_UI=headless VELMORA_UI_SCRIPT=" +
                            testsupport::Quote((dir.Path() / "script.txt").string()) + " VELMORA_UI_TRANSCRIPT=" +
                            testsupport::Quote((dir.Path() / "transcript.jsonl").string()) +
                            " timeout 60 ./Velmora.exe 2>" + testsupport::Quote((dir.Path() / "stderr.txt").string());
    const int status = std::system(cmd.c_str());
    // -1 stands for a shell that did not exit normally, so it can't be mistaken for an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Transcript() const { return ReadAll(dir.Path() / "transcript.jsonl"); }
  std::vector<std::string> Dumps(int templateId) const {
    std::vector<std::string> out;
    std::istringstream in(Transcript());
    // The closing comma ends the number: asking for 107 does not match a dump of template 1070.
    // The match is on raw text from the start of the line, so it depends on the order of the keys
    // in the transcript.
    const std::string head = "{\"event\":\"state\",\"template\":" + std::to_string(templateId) + ",";
    for (std::string l; std::getline(in, l);)
      if (l.rfind(head, 0) == 0) out.push_back(l);
    return out;
  }
  std::string Diagnostics() const {
    return "stderr:\n" + ReadAll(dir.Path() / "stderr.txt") + "\ntranscript:\n" + Transcript();
  }
  std::string UserPrefs() const { return ReadAll(inst / "client/Prefs/Prefs.xml"); }

  TempDir dir;
  fs::path inst;
};

TEST_F(SettingsLauncher, SettingsButtonEditsTheTimeoutsAndTheDisplayChoice) {
  // The sheet is opened twice in one run: dumps[0] shows the page before the edits, dumps[1] after
  // OK and reopening. The second sheet is cancelled, so what the files hold comes from the first.
  ASSERT_EQ(Run("click 1013\ntab 2\ndump\nset 1037 45\nset 1038 9\ntab 0\nclick 1117\nset 1116 900\nclick 1\n"
                "click 1013\ntab 2\ndump\nclick 2\n"
                "close\n"),
            0)
      << Diagnostics();
  const auto dumps = Dumps(107);
  ASSERT_EQ(dumps.size(), 2u) << Diagnostics();
  EXPECT_EQ(DumpText(dumps[1], 1037), "45") << "the new value holds for the rest of the run";
  EXPECT_EQ(DumpText(dumps[1], 1038), "9");
  EXPECT_NE(Transcript().find("\"event\":\"sheet\",\"caption\":\"Settings\",\"pages\":[\"Visual\",\"GUI\",\"Connection\"],"
                              "\"result\":\"ok\""),
            std::string::npos);
  const std::string timeouts = ReadAll(inst / "cd_image/data/launcher/Timeouts.ini");
  // The line end belongs to the search, so a value such as 450 would not pass for 45.
  EXPECT_NE(timeouts.find("General=45\r\n"), std::string::npos) << timeouts;
  EXPECT_NE(timeouts.find("Dimension=9\r\n"), std::string::npos) << timeouts;
  const std::string prefs = UserPrefs();
  EXPECT_NE(prefs.find("name=\"DisplayFullscreen\" value=\"false\""), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("name=\"DisplayWidth\" value=\"900\""), std::string::npos) << prefs;
  // Text values keep their own double quotes, escaped as &quot; inside a single-quoted attribute,
  // unlike the plain numbers and booleans above.
  EXPECT_NE(prefs.find("name=\"DisplayDriverGUID\" value='&quot;00000000-0000-0000-0000-000000000000&quot;'"),
            std::string::npos)
      << prefs;
  EXPECT_NE(prefs.find("name=\"DisplayDeviceGUID\" value='&quot;a4665c60-2673-11cf-a31a-00aa00b93356&quot;'"),
            std::string::npos)
      << prefs;
}

TEST_F(SettingsLauncher, CancelledSheetLeavesTheFilesAsTheyWere) {
  ASSERT_EQ(Run("click 1013\ntab 1\nclick 1057\nyes\ntab 2\nset 1037 45\nclick 2\nclose\n"), 0) << Diagnostics();
  const std::string timeouts = ReadAll(inst / "cd_image/data/launcher/Timeouts.ini");
  // Searched without a line end, so a value that merely begins with 45 fails too.
  EXPECT_EQ(timeouts.find("General=45"), std::string::npos) << timeouts;
  EXPECT_EQ(UserPrefs().find("DisplayDriverGUID\" value='&quot;0"), std::string::npos) << "Visual stored nothing";
}

TEST_F(SettingsLauncher, MainCfgIsImportedOnceAtStartUp) {
  // FullScreen appears twice in different case with opposite values. The false expected below
  // matches the first line, so the later one must not override it.
  WriteAll(inst / "client/Prefs/Main.cfg",
           "FullScreen 0\r\nDisplayWidth 800\r\nfullscreen 1\r\nGUISkin \"skins\\dark.uvgi\"\r\n");
  WriteAll(inst / "cd_image/data/launcher/VelmoraLauncher.prefs", "old");
  ASSERT_EQ(Run("close\n"), 0) << Diagnostics();
  // With Main.cfg gone, a later start has nothing to import over newer settings.
  EXPECT_FALSE(fs::exists(inst / "client/Prefs/Main.cfg"));
  EXPECT_FALSE(fs::exists(inst / "cd_image/data/launcher/VelmoraLauncher.prefs"));
  const std::string prefs = UserPrefs();
  EXPECT_NE(prefs.find("name=\"DisplayFullscreen\" value=\"false\""), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("name=\"DisplayWidth\" value=\"800\""), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("name=\"GUISkin\" value='&quot;skins\\dark.uvgi&quot;'"), std::string::npos) << prefs;
}

}  // namespace
