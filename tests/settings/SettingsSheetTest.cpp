// SPDX-License-Identifier: MIT
// The settings sheet run through the headless front end in this process: the script picks
// tabs, sets controls and presses OK or Cancel; the preferences and timeouts show what the
// pages stored.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "common/Timeouts.h"
#include "settings/SettingsSheet_c.h"
#include "support/ProcessState.h"

using namespace settingstest;

namespace {

class SettingsSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    DefineSettingsPreferences(Preferences::Instance());
    testsupport::ResetProcessState();
    testsupport::SetDisplayDevices(TwoDrivers());
  }
  void TearDown() override {
    fs::current_path(oldFolder);
    testsupport::ResetProcessState();
    Preferences::Instance().Clear();
  }
  static Preferences& P() { return Preferences::Instance(); }
  // Runs one sheet on the script; the session stays for the transcript.
  std::unique_ptr<HeadlessSession> Run(const std::string& script, int sheets = 1) {
    auto s = std::make_unique<HeadlessSession>(script);
    for (int i = 0; i < sheets; ++i) RunSettingsSheet(nullptr);
    return s;
  }
  const fs::path oldFolder = fs::current_path();
};

// --- the sheet --------------------------------------------------------------------------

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

// --- the connection page -----------------------------------------------------------------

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

// --- the GUI page -----------------------------------------------------------------------

struct FontCase {
  const char* name;
  int storedSize;
  const char* script;
  const char* shown;  // 1060 in the last dump
  int size;
  const char* face;
  const char* style;
};

TEST_F(SettingsSheet, FontSizeIsShownInPointsAndStoredInTenths) {
  const FontCase cases[] = {
      {"100 shows 10", 100, "tab 1\ndump\nclick 1\n", "10", 100, "Arial", "Bold"},
      {"105 is stored back as 100", 105, "tab 1\ndump\nclick 1\n", "10", 100, "Arial", "Bold"},
      {"defaults store 140", 100, "tab 1\nclick 1057\nyes\ndump\nclick 1\n", "14", 140, "Verdana", "Regular"},
      {"No to the default", 100, "tab 1\nclick 1057\nno\ndump\nclick 1\n", "10", 100, "Arial", "Bold"},
      {"default, then a cancelled font dialog", 100, "tab 1\nclick 1057\nyes\nclick 1058\ncancel\ndump\nclick 1\n", "10",
       100, "Arial", "Bold"},
      {"a chosen font", 100, "tab 1\nclick 1058\nTahoma 125\ndump\nclick 1\n", "12", 120, "Tahoma", "Bold"},
      {"default, then Cancel on the sheet", 100, "tab 1\nclick 1057\nyes\ndump\nclick 2\n", "14", 100, "Arial", "Bold"},
  };
  for (const FontCase& c : cases) {
    SetUp();
    P().Set("ChatFontSize", Variant(std::int32_t{c.storedSize}));
    P().Set("ChatFontName", Variant("Arial"));
    P().Set("ChatFontStyle", Variant("Bold"));
    auto s = Run(c.script);
    const auto dumps = s->Dumps(161);
    ASSERT_FALSE(dumps.empty()) << c.name;
    EXPECT_EQ(DumpText(dumps.back(), 1060), c.shown) << c.name;
    EXPECT_EQ(P().Get("ChatFontSize").Type(), VariantType::Int32) << c.name;
    EXPECT_EQ(P().Get("ChatFontSize").AsInt32(), c.size) << c.name;
    EXPECT_EQ(P().Get("ChatFontName").AsString(), c.face) << c.name;
    EXPECT_EQ(P().Get("ChatFontStyle").AsString(), c.style) << c.name;
    EXPECT_EQ(P().Get("ChatFontName").Type(), VariantType::String) << c.name;
  }
}

TEST_F(SettingsSheet, FontDialogStartsFromTheStoredFontWithinFiveToFortyEightPoints) {
  P().Set("ChatFontSize", Variant(std::int32_t{105}));
  P().Set("ChatFontName", Variant("Arial"));
  P().Set("ChatFontStyle", Variant("Bold Italic"));
  HeadlessSession s("tab 1\nclick 1057\nyes\nclick 1058\nTahoma 90\nclick 1\n");
  RecordingFrontEnd rec(s.Inner());
  ui::SetFrontEnd(&rec);
  RunSettingsSheet(nullptr);
  ASSERT_EQ(rec.fontRequests.size(), 1u);
  const ui::FontDialogRequest& r = rec.fontRequests[0];
  // From the stored font, not the default just put into the controls.
  EXPECT_EQ(r.initial.faceName, "Arial");
  EXPECT_EQ(r.initial.pointSizeTenths, 100);
  EXPECT_TRUE(r.initial.bold);
  EXPECT_TRUE(r.initial.italic);
  EXPECT_EQ(r.minPointSize, 5);
  EXPECT_EQ(r.maxPointSize, 48);
  EXPECT_FALSE(r.effects);
  EXPECT_EQ(P().Get("ChatFontName").AsString(), "Tahoma");
  EXPECT_EQ(P().Get("ChatFontSize").AsInt32(), 90);
  EXPECT_EQ(P().Get("ChatFontStyle").AsString(), "Bold Italic");
}

struct SkinCase {
  const char* name;
  const char* script;
  const char* skin;
  size_t dialogs;
};

TEST_F(SettingsSheet, SkinFileComesFromTheFileDialogOrTheDefault) {
  TempDir elsewhere;
  const std::string chosen = elsewhere.Str() + "cd_image/textures/archives/dark.uvgi";
  const std::string pick = "tab 1\nclick 1065\n" + chosen + "\nclick 1\n";
  const SkinCase cases[] = {
      {"chosen", pick.c_str(), chosen.c_str(), 1},
      {"dialog cancelled", "tab 1\nclick 1065\ncancel\nclick 1\n", "skins\\old.uvgi", 1},
      {"chosen, sheet cancelled", "tab 1\nclick 1065\n/x/dark.uvgi\nclick 2\n", "skins\\old.uvgi", 1},
      {"default", "tab 1\nclick 1066\nyes\nclick 1\n", "cd_image\\textures\\archives\\guigfx.uvgi", 0},
      {"default refused", "tab 1\nclick 1066\nno\nclick 1\n", "skins\\old.uvgi", 0},
  };
  TempDir install;
  for (const SkinCase& c : cases) {
    SetUp();
    fs::current_path(install.Path());
    const std::string before = fs::current_path().string();
    P().Set("GUISkin", Variant("skins\\old.uvgi"));
    HeadlessSession s(c.script);
    RecordingFrontEnd rec(s.Inner());
    rec.moveFolderTo = elsewhere.Path().string();  // as a toolkit's file dialog may
    ui::SetFrontEnd(&rec);
    RunSettingsSheet(nullptr);
    EXPECT_EQ(P().Get("GUISkin").AsString(), c.skin) << c.name;
    EXPECT_EQ(P().Get("GUISkin").Type(), VariantType::String) << c.name;
    EXPECT_EQ(fs::current_path().string(), before) << c.name << ": the current folder is restored";
    fs::current_path(oldFolder);
    ASSERT_EQ(rec.fileRequests.size(), c.dialogs) << c.name;
    if (!c.dialogs) continue;
    const ui::FileDialogRequest& r = rec.fileRequests[0];
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.title, "Please select a skin-file to use:");
    EXPECT_EQ(r.filter, "GUI Files|*.uvgi||");
    EXPECT_EQ(r.initialFolder, before + "/cd_image/textures/archives/");
    EXPECT_EQ(r.fileName, "skins\\old.uvgi") << "the dialog starts from the shown path";
  }
}

TEST_F(SettingsSheet, DefaultQuestionsUseTheirOwnTexts) {
  auto s = Run("tab 1\nclick 1066\nyes\nclick 1057\nno\nclick 2\n");
  const std::string t = s->Transcript();
  EXPECT_NE(t.find("\"text\":\"Are you sure you would like to set the default skin ?\",\"buttons\":\"yesno\""),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("\"text\":\"Are you sure you would like to set the default font ?\",\"buttons\":\"yesno\""),
            std::string::npos)
      << t;
}

// --- the visual page ---------------------------------------------------------------------

bool Checked(const std::string& dump, int id) { return DumpRecord(dump, id).find("\"checked\":1") != std::string::npos; }
bool Enabled(const std::string& dump, int id) {
  return DumpRecord(dump, id).find("\"enabled\":true") != std::string::npos;
}

TEST_F(SettingsSheet, WithNothingStoredThePrimaryDriverAndItsBestDeviceAreChosen) {
  auto s = Run("dump\nclick 1\n");
  const auto dumps = s->Dumps(153);
  ASSERT_EQ(dumps.size(), 1u);
  const std::string& d = dumps[0];
  EXPECT_EQ(DumpText(d, 1113), "Primary Display Driver - Direct3D T&L HAL");
  EXPECT_NE(DumpRecord(d, 1021).find("\"items\":[\"800x600x16\",\"1024x768x32\",\"1280x1024x32\"],\"selected\":1"),
            std::string::npos)
      << "the driver's order, the stored mode selected: " << d;
  EXPECT_NE(DumpRecord(d, 1115).find("\"items\":[\"16\",\"32\"],\"selected\":1"), std::string::npos) << d;
  EXPECT_EQ(DumpText(d, 1116), "1024");
  EXPECT_EQ(DumpText(d, 1118), "768");
  for (int id : {1116, 1118, 1115}) EXPECT_FALSE(Enabled(d, id)) << id << " off while full screen";
  EXPECT_FALSE(Checked(d, 1117));
  EXPECT_TRUE(Checked(d, 1077)) << "quality 3 is High";
  EXPECT_TRUE(Checked(d, 1109)) << "colour depth 2 is 32 BPP";
  EXPECT_FALSE(Checked(d, 1110));
  EXPECT_EQ(P().Get("DisplayDriverGUID").AsString(), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(P().Get("DisplayDeviceGUID").AsString(), GuidToText(Guid(3)));
}

TEST_F(SettingsSheet, VisualOkStoresTheNinePreferencesWithTheirTypes) {
  Run("click 1117\nset 1116 1000\nset 1118 700\nselect 1115 0\nclick 1105\ncheck 1110 1\nclick 1107\nclick 1\n");
  struct Want {
    const char* name;
    VariantType type;
    std::string value;
  } const wants[] = {
      {"DisplayDriverGUID", VariantType::String, "00000000-0000-0000-0000-000000000000"},
      {"DisplayDeviceGUID", VariantType::String, GuidToText(Guid(3))},
      {"DisplayWidth", VariantType::Int32, "1000"},
      {"DisplayHeight", VariantType::Int32, "700"},
      {"DisplayBitsPerPixel", VariantType::Int32, "16"},
      {"DisplayTextureResolution", VariantType::Int32, "0"},
      {"DisplayCompressedTextures", VariantType::Int32, "1"},
      {"DisplayOtherTextureQuality", VariantType::Int32, "2"},
      {"DisplayFullscreen", VariantType::Bool, "false"},
  };
  for (const Want& w : wants) {
    EXPECT_EQ(P().Get(w.name).Type(), w.type) << w.name;
    EXPECT_EQ(P().Get(w.name).AsString(), w.value) << w.name;
  }
}

TEST_F(SettingsSheet, TheDepthListStores16Or32) {
  const std::pair<const char*, int> cases[] = {{"select 1115 0", 16}, {"select 1115 1", 32}};
  for (const auto& [verb, bpp] : cases) {
    SetUp();
    Run(std::string("click 1117\n") + verb + "\nclick 1\n");
    EXPECT_EQ(P().Get("DisplayBitsPerPixel").AsInt32(), bpp) << verb;
  }
  // A stored depth of neither kind shows and stores 32.
  SetUp();
  P().Set("DisplayBitsPerPixel", Variant(std::int32_t{24}));
  Run("click 1\n");
  EXPECT_EQ(P().Get("DisplayBitsPerPixel").AsInt32(), 32);
}

TEST_F(SettingsSheet, RunInWindowEnablesTheCustomSizeAndKeepsItsTextWhenUnticked) {
  P().Set("DisplayWidth", Variant(std::int32_t{1280}));
  P().Set("DisplayHeight", Variant(std::int32_t{1024}));
  auto s = Run("set 1116 5\nclick 1117\ndump\nset 1116 999\nclick 1117\ndump\nclick 1\n");
  const auto dumps = s->Dumps(153);
  ASSERT_EQ(dumps.size(), 2u);
  for (int id : {1116, 1118, 1115}) {
    EXPECT_TRUE(Enabled(dumps[0], id)) << id;
    EXPECT_FALSE(Enabled(dumps[1], id)) << id;
  }
  EXPECT_EQ(DumpText(dumps[0], 1116), "1280") << "filled from the selected mode";
  EXPECT_EQ(DumpText(dumps[1], 1116), "999");
  EXPECT_EQ(P().Get("DisplayWidth").AsInt32(), 999);
  EXPECT_TRUE(P().Get("DisplayFullscreen").AsBool());
}

TEST_F(SettingsSheet, PickingAModeChangesTheCustomSizeOnly) {
  auto s = Run("click 1075\ncheck 1110 1\nclick 1108\nclick 1117\nselect 1021 0\ndump\nclick 1\n");
  const auto d = s->Dumps(153).at(0);
  EXPECT_EQ(DumpText(d, 1116), "800");
  EXPECT_EQ(DumpText(d, 1118), "600");
  EXPECT_NE(DumpRecord(d, 1115).find("\"selected\":0"), std::string::npos) << d;
  EXPECT_TRUE(Checked(d, 1075));
  EXPECT_FALSE(Checked(d, 1077)) << "one button of a group at a time";
  EXPECT_TRUE(Checked(d, 1108));
  EXPECT_FALSE(Checked(d, 1109));
  EXPECT_TRUE(Checked(d, 1110));
  EXPECT_TRUE(Checked(d, 1117));
  EXPECT_EQ(DumpText(d, 1113), "Primary Display Driver - Direct3D T&L HAL");
  EXPECT_EQ(P().Get("DisplayWidth").AsInt32(), 800);
  EXPECT_EQ(P().Get("DisplayBitsPerPixel").AsInt32(), 16);
  EXPECT_EQ(P().Get("DisplayOtherTextureQuality").AsInt32(), 1);
  EXPECT_EQ(P().Get("DisplayTextureResolution").AsInt32(), 1);
}

TEST_F(SettingsSheet, AnotherDeviceFromTheSelectorRefillsTheModes) {
  auto s = Run("click 1112\ndump\nselect 1119 3\nclick 1\ndump\nclick 1\n");
  const auto selector = s->Dumps(170);
  ASSERT_EQ(selector.size(), 1u) << s->Transcript();
  EXPECT_NE(DumpRecord(selector[0], 1119)
                .find("\"items\":[\"Primary Display Driver - RGB Emulation\",\"Primary Display Driver - Direct3D HAL\","
                      "\"Primary Display Driver - Direct3D T&L HAL\",\"Display HDMI-2 - Second Soft\"],\"selected\":2"),
            std::string::npos)
      << selector[0];
  const auto d = s->Dumps(153).at(0);
  EXPECT_EQ(DumpText(d, 1113), "Display HDMI-2 - Second Soft");
  EXPECT_NE(DumpRecord(d, 1021).find("\"items\":[\"1920x1080x32\",\"1024x768x32\"],\"selected\":1"), std::string::npos)
      << d;
  EXPECT_EQ(P().Get("DisplayDriverGUID").AsString(), GuidToText(Guid(9)));
  EXPECT_EQ(P().Get("DisplayDeviceGUID").AsString(), GuidToText(Guid(10)));
}

TEST_F(SettingsSheet, ACancelledSelectorChangesNothing) {
  Run("click 1112\nselect 1119 3\nclick 2\nclick 1\n");
  EXPECT_EQ(P().Get("DisplayDeviceGUID").AsString(), GuidToText(Guid(3)));
}

TEST_F(SettingsSheet, AStoredModeTheDriverLacksLeavesNoSelection) {
  P().Set("DisplayWidth", Variant(std::int32_t{1600}));
  P().Set("DisplayHeight", Variant(std::int32_t{1200}));
  P().Set("DisplayBitsPerPixel", Variant(std::int32_t{16}));
  auto s = Run("dump\nclick 1\n");
  const auto d = s->Dumps(153).at(0);
  EXPECT_NE(DumpRecord(d, 1021).find("\"selected\":-1"), std::string::npos) << d;
  EXPECT_EQ(DumpText(d, 1116), "1600");
  EXPECT_EQ(DumpText(d, 1118), "1200");
  EXPECT_NE(DumpRecord(d, 1115).find("\"selected\":0"), std::string::npos) << d;
  EXPECT_EQ(P().Get("DisplayWidth").AsInt32(), 1600);
}

TEST_F(SettingsSheet, TextureOptionsOutOfRangeSelectNoButton) {
  P().Set("DisplayTextureResolution", Variant(std::int32_t{5}));
  P().Set("DisplayOtherTextureQuality", Variant(std::int32_t{7}));
  auto s = Run("dump\nclick 1\n");
  const auto d = s->Dumps(153).at(0);
  for (int id : {1075, 1105, 1077, 1107, 1108, 1109}) EXPECT_FALSE(Checked(d, id)) << id;
  EXPECT_EQ(P().Get("DisplayTextureResolution").AsInt32(), -1);
  EXPECT_EQ(P().Get("DisplayOtherTextureQuality").AsInt32(), 0);
}

TEST_F(SettingsSheet, GfxDeviceIsErasedEvenWhenTheSheetIsCancelled) {
  Define(P(), "GfxDevice", Variant("1 00000000-0000-0000-0000-000000000000"));
  auto s = Run("dump\nclick 2\n");
  EXPECT_EQ(DumpText(s->Dumps(153).at(0), 1113), "Primary Display Driver - Direct3D HAL");
  EXPECT_FALSE(P().Contains("GfxDevice"));
  EXPECT_EQ(P().Get("DisplayDeviceGUID").AsString(), "");
}

TEST_F(SettingsSheet, AListWithoutDevicesNeitherFailsNorStoresAGuid) {
  DisplayDriver bare;
  bare.description = "Primary Display Driver";
  bare.modes = {{1024, 768, 32}};
  const std::vector<std::vector<DisplayDriver>> lists = {{}, {bare}};
  for (const auto& list : lists) {
    SetUp();
    testsupport::SetDisplayDevices(list);
    P().Set("DisplayDeviceGUID", Variant("kept"));
    auto s = Run("dump\nclick 1112\ndump\nclick 1\nclick 1117\nclick 1\n");
    const auto d = s->Dumps(153).at(0);
    EXPECT_EQ(DumpText(d, 1113), "Not set yet");
    EXPECT_NE(DumpRecord(s->Dumps(170).at(0), 1119).find("\"items\":[],\"selected\":-1"), std::string::npos);
    EXPECT_EQ(P().Get("DisplayDeviceGUID").AsString(), "kept") << list.size();
    EXPECT_FALSE(P().Get("DisplayFullscreen").AsBool()) << list.size();
    EXPECT_EQ(P().Get("DisplayWidth").AsInt32(), 1024);
  }
}

}  // namespace
