// SPDX-License-Identifier: MIT
// The settings sheet in the wx front end on a private X server: its three tabs and the
// device selector open, draw, and the sheet's OK reaches the pages. Screenshots go to
// the build folder's screenshots/.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SettingsTestSupport.h"
#include "common/Timeouts.h"
#include "settings/SettingsSheet_c.h"
#include "support/GuiEnvironment.h"
#include "support/Xvfb.h"
#include "support/ProcessState.h"

using namespace settingstest;
using namespace std::chrono_literals;

static auto* const kGui = ::testing::AddGlobalTestEnvironment(new test::GuiEnvironment);

namespace {

// Some ink (text, frames, a selection) on a mostly light background: the window drew.
bool Drawn(const std::string& shot) {
  const test::Pixels px = test::ReadPixels(shot);
  if (!px.Ok()) return false;
  int ink = 0, light = 0;
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x) {
      int r, g, b;
      px.At(x, y, r, g, b);
      if (r + g + b < 450) ++ink;
      if (r + g + b > 600) ++light;
    }
  return ink > px.width * px.height / 200 && light > px.width * px.height / 3;
}

// A picture of the window once it has drawn (else the last one taken).
std::string ShotOnceDrawn(const std::string& name, unsigned long window) {
  std::string shot;
  test::WaitFor([&] { return Drawn(shot = test::SaveScreenshot(name, window)); }, 10s);
  return shot;
}

TEST(SettingsGui, TabsAndDeviceSelectorShowAndOkStoresTheShownPages) {
  DefineSettingsPreferences(Preferences::Instance());
  testsupport::ResetProcessState();  // the display list: the X server's own outputs
  SettingsSheet_c sheet(nullptr);
  std::string problem;
  std::vector<std::string> shots;
  std::atomic<bool> guiShown{false}, connectionShown{false};

  std::thread player([&] {
    auto fail = [&](const std::string& why) {
      problem = why;
      test::Run("xdotool search --name '^Select Display Device$' key Escape 2>/dev/null");
      test::Run("xdotool search --name '^Settings$' key Escape 2>/dev/null");
    };
    unsigned long id = 0;
    if (!test::WaitFor([&] { return (id = test::FindWindow("Settings")) != 0; }, 15s)) return fail("no sheet");
    shots.push_back(ShotOnceDrawn("settings-visual", id));

    ui::Front().RunOnWindowThread([&] { sheet.Visual().PostCommand(VisualSettingsPage_c::IDC_CHANGEDEVICE); });
    unsigned long sel = 0;
    if (!test::WaitFor([&] { return (sel = test::FindWindow("Select Display Device")) != 0; }, 10s))
      return fail("no device selector");
    shots.push_back(ShotOnceDrawn("settings-device-selector", sel));
    test::SendKeys(sel, "Escape");
    if (!test::WaitFor([&] { return test::FindWindow("Select Display Device") == 0; }, 10s))
      return fail("the selector stayed open");

    auto nextTab = [&](std::atomic<bool>& shown, const std::string& name) {
      const std::string cmd = "xdotool windowfocus --sync " + std::to_string(id) + " key ctrl+Next";
      for (int tries = 0; tries < 5 && !shown; ++tries) {
        test::Run(cmd);
        test::WaitFor(
            [&] {
              ui::Front().RunOnWindowThread([&] {
                guiShown = sheet.Gui().WasShown() && sheet.GetActiveIndex() >= 1;
                connectionShown = sheet.Connection().WasShown() && sheet.GetActiveIndex() == 2;
              });
              return shown.load();
            },
            2s);
      }
      if (!shown) return false;
      shots.push_back(ShotOnceDrawn(name, id));
      return true;
    };
    if (!nextTab(guiShown, "settings-gui")) return fail("the GUI tab did not open");
    if (!nextTab(connectionShown, "settings-connection")) return fail("the Connection tab did not open");

    ui::Front().RunOnWindowThread([&] { sheet.Connection().SetItemText(ConnectionSettingsPage_c::IDC_GENERALTIMEOUT, "77"); });
    test::Run("xdotool windowfocus --sync " + std::to_string(id) + " key Return");
    if (!test::WaitFor([&] { return test::FindWindow("Settings") == 0; }, 10s)) return fail("the sheet stayed open");
  });
  const int result = sheet.DoModal();
  player.join();

  ASSERT_EQ(problem, "");
  EXPECT_EQ(result, ui::IDOK);
  EXPECT_EQ(GeneralTimeout.load(), 77);
  EXPECT_EQ(DimensionTimeout.load(), 30);
  // The Visual page was shown, so its OK stored a device of this machine's list.
  EXPECT_TRUE(IsSelectedDeviceValid());
  ASSERT_EQ(shots.size(), 4u);
  for (const std::string& s : shots) EXPECT_TRUE(Drawn(s)) << s;
  testsupport::ResetProcessState();
}

}  // namespace
