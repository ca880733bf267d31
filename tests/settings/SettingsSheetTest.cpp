// SPDX-License-Identifier: MIT
// The settings sheet run through the headless front end in this process: the script picks
// tabs, sets controls and presses OK or Cancel; the preferences and timeouts show what the
// pages stored.
#include <gtest/gtest.h>

#include "SettingsSheetFixture.h"
#include "SettingsTestSupport.h"
#include "common/Timeouts.h"
#include "settings/SettingsSheet_c.h"
#include "support/ProcessState.h"

using namespace settingstest;

namespace {

TEST_F(SettingsSheet, OpensOnVisualWithThreeTabsAndNoApplyOrHelp) {
  SettingsSheet_c sheet(nullptr);
  EXPECT_FALSE(sheet.HasApplyButton());
  EXPECT_FALSE(sheet.HasHelpButton());
  EXPECT_EQ(sheet.Caption(), "Settings");
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  auto s = Run("dump\nclick 2\n");
  EXPECT_NE(s->Transcript().find(
                "{\"event\":\"sheet\",\"caption\":\"Settings\",\"pages\":[\"Visual\",\"GUI\",\"Connection\"],"
                "\"result\":\"cancel\"}"),
            std::string::npos)
      << s->Transcript();
  EXPECT_EQ(s->Dumps(153).size(), 1u) << "the Visual page is shown first";
}

}  // namespace
