// SPDX-License-Identifier: MIT
// The connection page, run through the settings sheet on the headless front end in this
// process: the script picks tabs, sets controls and presses OK or Cancel; the preferences
// and timeouts show what the page stored.
#include <gtest/gtest.h>

#include "SettingsSheetFixture.h"
#include "SettingsTestSupport.h"
#include "common/Timeouts.h"
#include "settings/ConnectionSettingsPage_c.h"
#include "settings/SettingsSheet_c.h"

using namespace settingstest;

namespace {

struct ConnectionCase {
  const char* name;
  const char* script;
  int general, dimension;
  VariantType sendType;
  bool send;
};

TEST_F(SettingsSheet, ConnectionPageStoresOnlyOnOkAfterItWasShown) {
  const ConnectionCase cases[] = {
      // An Int32 1 equals the stored Bool true, so the table keeps the Bool.
      {"changed, OK", "tab 2\nset 1037 45\nset 1038 12\nclick 1\n", 45, 12, VariantType::Bool, true},
      {"changed, Enter", "tab 2\nset 1037 60\nkey enter\n", 60, 30, VariantType::Bool, true},
      {"changed, Cancel", "tab 2\nset 1037 45\nset 1038 7\ncheck 1097 0\nclick 2\n", 90, 30, VariantType::Bool, true},
      {"changed, closed", "tab 2\nset 1037 45\ncheck 1097 0\nclose\n", 90, 30, VariantType::Bool, true},
      {"OK without the tab", "tab 1\nclick 1\n", 90, 30, VariantType::Bool, true},
      {"cleared field", "tab 2\nset 1038\nclick 1\n", 90, 0, VariantType::Bool, true},
      {"reports unticked", "tab 2\ncheck 1097 0\nclick 1\n", 90, 30, VariantType::Int32, false},
  };
  for (const ConnectionCase& c : cases) {
    SetUp();
    Run(c.script);
    EXPECT_EQ(GeneralTimeout.load(), c.general) << c.name;
    EXPECT_EQ(DimensionTimeout.load(), c.dimension) << c.name;
    EXPECT_EQ(P().Get("SendDisconnectInfo").Type(), c.sendType) << c.name;
    EXPECT_EQ(P().Get("SendDisconnectInfo").AsBool(), c.send) << c.name;
  }
  EXPECT_EQ(P().Get("SendDisconnectInfo").AsInt32(), 0);
}

TEST_F(SettingsSheet, ANewTimeoutShowsWhenTheSheetOpensAgain) {
  auto s = Run("tab 2\ndump\nset 1037 45\nclick 1\ntab 2\ndump\nclick 2\n", 2);
  const auto dumps = s->Dumps(107);
  ASSERT_EQ(dumps.size(), 2u) << s->Transcript();
  EXPECT_EQ(DumpText(dumps[0], 1037), "90");
  EXPECT_EQ(DumpText(dumps[0], 1038), "30");
  EXPECT_NE(DumpRecord(dumps[0], 1097).find("\"checked\":1"), std::string::npos) << dumps[0];
  EXPECT_EQ(DumpText(dumps[1], 1037), "45");
  EXPECT_EQ(GeneralTimeout.load(), 45);
}

}  // namespace
