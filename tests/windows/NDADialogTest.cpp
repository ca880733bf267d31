// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>

#include "common/LauncherFiles.h"
#include "common/SiteSettings.h"
#include "support/RecordingFrontEnd.h"
#include "support/TestInstall.h"
#include "ui/Template.h"
#include "windows/NDADialog_c.h"
#include "support/ProcessState.h"

using apptest::TempDir;
using apptest::WriteText;
namespace fs = std::filesystem;

namespace {

// Runs the window in a temporary installation with a recording front end in place of a screen.
class EulaTest : public ::testing::Test {
 protected:
  // The settings file and the working folder are in place before the process state is reset, so
  // whatever is read afterwards comes from this installation.
  void SetUp() override {
    m_oldCwd = fs::current_path();
    WriteText(m_dir.Path() / "cd_image/data/launcher/Site.ini", "SupportContact=help@fixture.test\r\n");
    fs::current_path(m_dir.Path());
    testsupport::ResetProcessState();
  }
  // Runs before the members are destroyed, so the process has left the folder by the time m_dir
  // goes.
  void TearDown() override {
    fs::current_path(m_oldCwd);
    testsupport::ResetProcessState();
  }
  // Queues the answer before opening the window, since DoModal returns what the front end has
  // ready; one answer is queued for each call.
  std::string Shown(int result = ui::IDOK) {
    m_fe.modalResults.push_back(result);
    NDADialog_c dlg;
    EXPECT_EQ(dlg.DoModal(), result);
    return dlg.m_strText;
  }
  TempDir m_dir;
  fs::path m_oldCwd;
  apptest::RecordingFrontEnd m_fe;
};

TEST_F(EulaTest, AgreementTextAsStored) {
  struct Case {
    std::string bytes, shown;
  };
  const std::string missing =
      "velmora.eula is missing. Contact help@fixture.test if you have any problems with the game.";
  // The text ends at the first zero byte and is cut at 100000 bytes. The strings with a zero byte
  // need their length given, or the literal would already end there.
  const Case cases[] = {
      {"Line one\r\nLine two\n\xe9t\xe9", "Line one\r\nLine two\n\xe9t\xe9"},  // no conversion
      {std::string("before\0after", 12), "before"},
      // Nothing to agree to: the window says so instead of passing as accepted.
      {"", missing},
      {std::string("\0rest", 5), missing},
      {std::string(100005, 'x'), std::string(100000, 'x')},
  };
  for (const Case& c : cases) {
    WriteText(m_dir.Path() / "velmora.eula", c.bytes);
    EXPECT_EQ(Shown(), c.shown) << c.bytes.substr(0, 20);
  }
  // A file that is absent gives the same notice as an empty one.
  fs::remove(m_dir.Path() / "velmora.eula");
  EXPECT_EQ(Shown(ui::IDCANCEL), missing);
  // The notice stands in the agreement's place and no separate message box is shown.
  EXPECT_TRUE(m_fe.messages.empty());
}

TEST(EulaTemplateTest, CaptionAndControlsOtherLaunchersRecognise) {
  const ui::DialogTemplate* t = ui::FindTemplate(152);
  // Stops here if there is no such template, because the checks below dereference it.
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->caption, "End User License Agreement:");
  EXPECT_EQ(t->cx, 351);
  EXPECT_EQ(t->cy, 234);
  std::vector<std::pair<int, std::string>> controls;
  for (const auto& c : t->controls) controls.emplace_back(c.id, c.text);
  // Comparing the whole list fixes the number and order of the controls as well as their ids and
  // texts.
  EXPECT_EQ(controls, (std::vector<std::pair<int, std::string>>{
                          {1, "I Accept"},
                          {2, "I Decline"},
                          {1035, ""},
                          {-1, "Click \"I Accept\" if you agree to the terms presented by the EULA. If you do not "
                               "agree, click \"I Decline\"."}}));
}

}  // namespace
