// SPDX-License-Identifier: MIT
// The visual page's choice of driver and device at start (the legacy GfxDevice text, the
// stored pair, and the default), and the page in the settings sheet run through the
// headless front end.
#include <gtest/gtest.h>

#include "SettingsSheetFixture.h"
#include "SettingsTestSupport.h"
#include "common/Timeouts.h"
#include "settings/SettingsSheet_c.h"
#include "settings/VisualSettingsPage_c.h"
#include "support/ProcessState.h"

using namespace settingstest;

namespace {

// Exercises the choice of driver and device, first by calling ChooseDisplayDevice directly and
// then through the whole settings sheet. The sheet tests set preferences through P(), pass Run a
// script of one verb per line, and then check the dumps taken on the way and the preferences left
// behind. Dumps(153) gives the visual page and Dumps(170) the device selector. Script order
// matters: a dump shows the state at its place in the script, and an edit reaches the preferences
// only when a later "click 1" accepts the sheet.
struct ChoiceCase {
  const char* name;
  std::string gfxDevice;  // "-" for none defined
  std::string storedDriver, storedDevice;
  int driver, device;
};

// Each row starts from fresh preferences, because the call removes GfxDevice and a second row
// would no longer find it. Driver 0 with device 2 is the default that unusable text falls back to.
TEST(DeviceChoice, GfxDeviceIsConvertedUnlessTheStoredPairExists) {
  const auto drivers = TwoDrivers();
  const std::string zero = "00000000-0000-0000-0000-000000000000";
  const std::string second = GuidToText(Guid(9)), secondSoft = GuidToText(Guid(10));
  std::string upperSecond = second;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upperSecond) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A stored pair counts only if both halves match: the second driver with Guid(3) is rejected, so
  // "1" on the primary decides and gives 0, 1. In the same way "2" on the second driver finds no
  // such device there, and the result goes back to 0, 2 rather than to another device of that
  // driver.
  const ChoiceCase cases[] = {
      {"kind 2 on the primary", "2 " + zero, "", "", 0, 2},
      {"kind 1 on the primary", "1 " + zero, "", "", 0, 1},
      {"kind 0 on the second driver", "0 " + second, "", "", 1, 0},
      {"upper-case GUID", "0 " + upperSecond, "", "", 1, 0},
      {"stored pair wins", "2 " + zero, second, secondSoft, 1, 0},
      {"stored pair that does not exist loses", "1 " + zero, second, GuidToText(Guid(3)), 0, 1},
      {"kind the driver lacks: default", "2 " + second, "", "", 0, 2},
      {"unknown driver: default", "2 " + GuidToText(Guid(6)), "", "", 0, 2},
      {"GUID cut short matches nothing", "0 00000000-0000-0000", "", "", 0, 2},
      {"empty text", "", "", "", 0, 2},
      {"no kind", zero, "", "", 0, 2},
      {"no GfxDevice, stored pair", "-", zero, GuidToText(Guid(2)), 0, 1},
      {"no GfxDevice, nothing stored", "-", "", "", 0, 2},
  };
  for (const ChoiceCase& c : cases) {
    Preferences t;
    DefineSettingsPreferences(t);
    // Empty text still defines the preference, so that row tests unusable text while "-" tests a
    // missing preference.
    if (c.gfxDevice != "-") Define(t, "GfxDevice", Variant(c.gfxDevice));
    t.Set("DisplayDriverGUID", Variant(c.storedDriver));
    t.Set("DisplayDeviceGUID", Variant(c.storedDevice));
    const DeviceChoice got = ChooseDisplayDevice(drivers, t);
    EXPECT_EQ(got.driver, c.driver) << c.name;
    EXPECT_EQ(got.device, c.device) << c.name;
    EXPECT_FALSE(t.Contains("GfxDevice")) << c.name << ": converted once, then gone";
    // The call reports its choice only through the returned indices. The stored text stays as it
    // was even where the pair lost.
    EXPECT_EQ(t.Get("DisplayDriverGUID").AsString(), c.storedDriver) << c.name << ": nothing stored before OK";
  }
}

// The two indices fail separately: an empty list gives -1 for both, while a driver that has no
// devices is still chosen as 0 and only the device stays -1.
TEST(DeviceChoice, ListsWithoutDevicesLeaveTheIndicesUnset) {
  Preferences t;
  DefineSettingsPreferences(t);
  Define(t, "GfxDevice", Variant("2 00000000-0000-0000-0000-000000000000"));
  DeviceChoice got = ChooseDisplayDevice({}, t);
  EXPECT_EQ(got.driver, -1);
  EXPECT_EQ(got.device, -1);
  DisplayDriver bare;
  got = ChooseDisplayDevice({bare}, t);
  EXPECT_EQ(got.driver, 0);
  EXPECT_EQ(got.device, -1);
}

// --- in the sheet ------------------------------------------------------------------------

bool Checked(const std::string& dump, int id) { return DumpRecord(dump, id).find("\"checked\":1") != std::string::npos; }
// The dump writes this flag as a JSON boolean but the checked state as a number, so the two
// helpers must search for different text.
bool Enabled(const std::string& dump, int id) {
  return DumpRecord(dump, id).find("\"enabled\":true") != std::string::npos;
}

TEST_F(SettingsSheet, WithNothingStoredThePrimaryDriverAndItsBestDeviceAreChosen) {
  auto s = Run("dump\nclick 1\n");
  const auto dumps = s->Dumps(153);
  // An assertion that stops the test, since dumps[0] is read next.
  ASSERT_EQ(dumps.size(), 1u);
  const std::string& d = dumps[0];
  EXPECT_EQ(DumpText(d, 1113), "Primary Display Driver - Direct3D T&L HAL");
  // Searching for the items and the selection as one string checks the entries, their order and
  // the selected index together. Index 1 is 1024x768x32.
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
  // Nothing was stored at the start, so these GUIDs come from the final OK: the primary driver and
  // its third device, index 2 in the table above.
  EXPECT_EQ(P().Get("DisplayDriverGUID").AsString(), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(P().Get("DisplayDeviceGUID").AsString(), GuidToText(Guid(3)));
}

// Clicking 1117 first leaves full screen, which enables the size fields and the depth list for the
// edits that follow. Index 0 of 1115 is 16 bits, and 1105 and 1107 each pick a button in a
// different group, giving quality 2 and resolution 0.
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
    // The type needs its own check because AsString gives the same text for a number and for a
    // string holding that number.
    EXPECT_EQ(P().Get(w.name).Type(), w.type) << w.name;
    EXPECT_EQ(P().Get(w.name).AsString(), w.value) << w.name;
  }
}

TEST_F(SettingsSheet, TheDepthListStores16Or32) {
  // The verb takes the position in the list, not the depth: 0 stands for 16 and 1 for 32.
  const std::pair<const char*, int> cases[] = {{"select 1115 0", 16}, {"select 1115 1", 32}};
  for (const auto& [verb, bpp] : cases) {
    // Sets the fixture up again by hand, so that what the previous run stored does not decide this
    // one.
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

// The 5 is typed while the field is still disabled and must not survive: the first dump shows
// 1280. The 999 is typed in windowed mode, stays visible after the return to full screen and is
// what OK stores, although the field is disabled by then.
TEST_F(SettingsSheet, RunInWindowEnablesTheCustomSizeAndKeepsItsTextWhenUnticked) {
  P().Set("DisplayWidth", Variant(std::int32_t{1280}));
  P().Set("DisplayHeight", Variant(std::int32_t{1024}));
  auto s = Run("set 1116 5\nclick 1117\ndump\nset 1116 999\nclick 1117\ndump\nclick 1\n");
  const auto dumps = s->Dumps(153);
  ASSERT_EQ(dumps.size(), 2u);
  // The first dump was taken in windowed mode and the second after the return to full screen.
  for (int id : {1116, 1118, 1115}) {
    EXPECT_TRUE(Enabled(dumps[0], id)) << id;
    EXPECT_FALSE(Enabled(dumps[1], id)) << id;
  }
  EXPECT_EQ(DumpText(dumps[0], 1116), "1280") << "filled from the selected mode";
  EXPECT_EQ(DumpText(dumps[1], 1116), "999");
  EXPECT_EQ(P().Get("DisplayWidth").AsInt32(), 999);
  EXPECT_TRUE(P().Get("DisplayFullscreen").AsBool());
}

// The buttons are changed before the mode is picked, so a pick that reset them would show up in
// the dump. Mode 0 is 800x600x16, which fills both size fields and moves the depth list to index
// 0.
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

// The first "click 1" accepts the selector and the second the sheet, so the page's first dump
// already shows the new device. Entry 3 follows the three devices of the primary driver, which
// makes it device 0 of driver 1, stored as Guid(9) and Guid(10).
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
  // The list now holds the second driver's modes, and 1024x768x32 is found again at its new
  // position.
  EXPECT_NE(DumpRecord(d, 1021).find("\"items\":[\"1920x1080x32\",\"1024x768x32\"],\"selected\":1"), std::string::npos)
      << d;
  EXPECT_EQ(P().Get("DisplayDriverGUID").AsString(), GuidToText(Guid(9)));
  EXPECT_EQ(P().Get("DisplayDeviceGUID").AsString(), GuidToText(Guid(10)));
}

// "click 2" closes only the selector and "click 1" then accepts the sheet. The stored GUID proves
// that the sheet was saved with its earlier choice, since nothing was stored before.
TEST_F(SettingsSheet, ACancelledSelectorChangesNothing) {
  Run("click 1112\nselect 1119 3\nclick 2\nclick 1\n");
  EXPECT_EQ(P().Get("DisplayDeviceGUID").AsString(), GuidToText(Guid(3)));
}

// 1600x1200x16 is not among the primary driver's modes, so the list shows -1, but the size fields
// and the depth list still carry the stored mode and OK writes the width back unchanged.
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
  // With no button checked, OK replaces 5 and 7 by one less than the lowest choice of each group,
  // which is 0 for the resolution and 1 for the quality.
  EXPECT_EQ(P().Get("DisplayTextureResolution").AsInt32(), -1);
  EXPECT_EQ(P().Get("DisplayOtherTextureQuality").AsInt32(), 0);
}

TEST_F(SettingsSheet, GfxDeviceIsErasedEvenWhenTheSheetIsCancelled) {
  // Kind 1 differs from the default kind 2, so the caption proves that the text was really read.
  Define(P(), "GfxDevice", Variant("1 00000000-0000-0000-0000-000000000000"));
  auto s = Run("dump\nclick 2\n");
  EXPECT_EQ(DumpText(s->Dumps(153).at(0), 1113), "Primary Display Driver - Direct3D HAL");
  EXPECT_FALSE(P().Contains("GfxDevice"));
  // The converted choice was shown on the page, but cancelling leaves the stored GUID empty.
  EXPECT_EQ(P().Get("DisplayDeviceGUID").AsString(), "");
}

TEST_F(SettingsSheet, AListWithoutDevicesNeitherFailsNorStoresAGuid) {
  DisplayDriver bare;
  bare.description = "Primary Display Driver";
  // The driver has a mode but no device, so a missing device is tested apart from a missing mode
  // list.
  bare.modes = {{1024, 768, 32}};
  const std::vector<std::vector<DisplayDriver>> lists = {{}, {bare}};
  for (const auto& list : lists) {
    SetUp();
    testsupport::SetDisplayDevices(list);
    P().Set("DisplayDeviceGUID", Variant("kept"));
    // Opens and accepts the empty selector, then switches to windowed mode and accepts the sheet.
    // The false DisplayFullscreen below proves that OK did store, so "kept" survives because the
    // GUID was left out, not because saving was skipped.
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
