// SPDX-License-Identifier: MIT
// The display device list: drivers from the screen's outputs, the mode filter, 3D devices,
// GUID texts, the stored choice check and the default choice.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "support/ProcessState.h"

using namespace settingstest;

namespace {

// Builds display device lists from hand-made screen and graphics facts, then checks the drivers,
// modes, devices and GUID texts that come out. Output and Gpu make those facts, and
// BuildDisplayDeviceList turns them into drivers. The choice tests instead take the ready list of
// TwoDrivers and a local preference table, where a driver GUID text and a device GUID text
// together form the stored choice. The headless front end test works on the process-wide list and
// preferences, so it resets the process state before and after.
platform::DisplayOutput Output(const std::string& name, bool primary, std::vector<platform::DisplayMode> modes) {
  platform::DisplayOutput o;
  o.name = name;
  o.primary = primary;
  o.modes = std::move(modes);
  return o;
}

// Fills the UUID with rising bytes, so a swapped or reordered byte shows in the text: seed 0x20
// gives 20, 21, 22 up to 2f.
platform::GraphicsDevice Gpu(const std::string& name, platform::GraphicsDeviceKind kind, std::uint8_t seed) {
  platform::GraphicsDevice g;
  g.name = name;
  g.kind = kind;
  for (int i = 0; i < 16; ++i) g.uuid[i] = static_cast<std::uint8_t>(seed + i);
  return g;
}

// The text of DisplayGuid{}, which is the GUID of the primary driver and also the result of
// reading malformed text.
const std::string kZero = "00000000-0000-0000-0000-000000000000";

TEST(DisplayDeviceList, NoDisplayGivesThePrimaryDriverWithCommonModesAndTheSoftwareDevice) {
  const auto list = BuildDisplayDeviceList({});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(GuidToText(list[0].guid), kZero);
  EXPECT_FALSE(list[0].modes.empty());
  // The modes made up without a display obey the same limits as real ones: 16 or 32 bits, and both
  // sides strictly above 640x480.
  for (const DriverMode& m : list[0].modes) {
    EXPECT_TRUE(m.bitsPerPixel == 16 || m.bitsPerPixel == 32);
    EXPECT_GT(m.width, 640);
    EXPECT_GT(m.height, 480);
  }
  ASSERT_EQ(list[0].devices.size(), 1u);
  EXPECT_EQ(list[0].devices[0].kind, kDeviceSoftware);
  EXPECT_EQ(GuidToText(list[0].devices[0].guid), "a4665c60-2673-11cf-a31a-00aa00b93356");
}

TEST(DisplayDeviceList, TheHeadlessFrontEndAsksNoDisplay) {
  HeadlessSession session("");
  // Drops a list that an earlier test may have left, so DisplayDevices() builds its list under the
  // headless front end.
  testsupport::ResetProcessState();
  const auto& list = DisplayDevices();
  // Comparing addresses proves that the second call returns the same object; a rebuilt list with
  // equal contents would fail.
  EXPECT_EQ(&list, &DisplayDevices()) << "built once per run";
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].devices.size(), 1u);
  Preferences& t = Preferences::Instance();
  DefineSettingsPreferences(t);
  // The fresh defaults hold two empty texts. An empty driver text means the primary, but an empty
  // device text matches no device, so the choice is invalid until a default is stored.
  EXPECT_FALSE(IsSelectedDeviceValid());
  SelectDefaultDevice();
  EXPECT_TRUE(IsSelectedDeviceValid()) << "Play must work without a display";
  testsupport::ResetProcessState();
}

TEST(DisplayDeviceList, ModesKeepOnly16And32BitsAbove640x480OnceEach) {
  platform::DisplayFacts facts;
  // The rejected rows cover each rule: 24 and 8 bits fail on depth, 1024x480 on height, 640x600 on
  // width. The 75 Hz row repeats 1024x768x32, because a DriverMode has no refresh rate, and a rate
  // of 0 does not exclude a mode.
  facts.outputs.push_back(Output("screen", true,
                                 {{640, 480, 32, 60},
                                  {800, 600, 16, 60},
                                  {800, 600, 24, 60},
                                  {1024, 768, 8, 60},
                                  {1024, 768, 32, 60},
                                  {1024, 768, 32, 75},
                                  {1024, 480, 32, 60},
                                  {640, 600, 32, 60},
                                  {1920, 1080, 32, 0}}));
  const auto list = BuildDisplayDeviceList(facts);
  ASSERT_EQ(list.size(), 1u);
  const std::vector<DriverMode> want = {{800, 600, 16}, {1024, 768, 32}, {1920, 1080, 32}};
  EXPECT_EQ(list[0].modes, want);
}

TEST(DisplayDeviceList, ThePrimaryOutputComesFirstWithTheZeroGuid) {
  platform::DisplayFacts facts;
  // The primary is passed second, so its place at the front must come from the flag. The others
  // keep their order, and DP-2 becomes a driver although it has no modes.
  facts.outputs.push_back(Output("DP-1", false, {{1280, 1024, 32, 60}}));
  facts.outputs.push_back(Output("HDMI-1", true, {{1920, 1080, 32, 60}}));
  facts.outputs.push_back(Output("DP-2", false, {}));
  const auto list = BuildDisplayDeviceList(facts);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "HDMI-1");
  EXPECT_EQ(GuidToText(list[0].guid), kZero);
  EXPECT_EQ(list[1].name, "DP-1");
  EXPECT_EQ(list[2].name, "DP-2");
  EXPECT_NE(GuidToText(list[1].guid), kZero);
  EXPECT_NE(list[1].guid, list[2].guid);
  // The same output keeps its GUID from run to run, so a stored choice stays valid.
  EXPECT_EQ(BuildDisplayDeviceList(facts)[1].guid, list[1].guid);
}

TEST(DisplayDeviceList, VulkanDevicesBecomeEveryDriversDevices) {
  platform::DisplayFacts facts;
  facts.outputs.push_back(Output("A", true, {}));
  facts.outputs.push_back(Output("B", false, {}));
  // The software renderer comes first and stays at index 0: devices keep their input order, and
  // the kind alone tells them apart.
  facts.devices.push_back(Gpu("llvmpipe", platform::GraphicsDeviceKind::Cpu, 0x10));
  facts.devices.push_back(Gpu("Radeon", platform::GraphicsDeviceKind::DiscreteGpu, 0x20));
  facts.devices.push_back(Gpu("Intel", platform::GraphicsDeviceKind::IntegratedGpu, 0x30));
  const auto list = BuildDisplayDeviceList(facts);
  ASSERT_EQ(list.size(), 2u);
  for (const DisplayDriver& d : list) {
    ASSERT_EQ(d.devices.size(), 3u) << "no software fallback beside real devices";
    EXPECT_EQ(d.devices[0].kind, kDeviceSoftware);
    EXPECT_EQ(d.devices[1].kind, kDeviceHardwareTnL);
    EXPECT_EQ(d.devices[2].kind, kDeviceHardwareTnL);
    EXPECT_EQ(d.devices[1].name, "Radeon");
  }
  // The device UUID reads as the same text once stored as a GUID.
  EXPECT_EQ(GuidToText(list[0].devices[1].guid), "20212223-2425-2627-2829-2a2b2c2d2e2f");
  // Radeon and Intel tie on the highest kind, so the earlier one at index 1 wins over index 2.
  EXPECT_EQ(BestDeviceIndex(list[0]), 1);
}

TEST(DisplayDeviceList, GuidTextRoundTripsAndMalformedTextIsTheZeroGuid) {
  for (const DisplayGuid& g : {DisplayGuid{}, Guid(1), Guid(9), kSoftwareDeviceGuid}) {
    const std::string text = GuidToText(g);
    EXPECT_EQ(text.size(), 36u) << text;
    EXPECT_EQ(TextToGuid(text), g) << text;
  }
  EXPECT_EQ(TextToGuid("A4665C60-2673-11CF-A31A-00AA00B93356"), kSoftwareDeviceGuid) << "upper case reads too";
  // Text is accepted whole or not at all. The third and fourth entries begin with valid groups and
  // still give the zero GUID, as do braces and non-hex digits.
  for (const char* bad : {"", "false", "a4665c60-2673-11cf-a31a", "a4665c60-2673-11cf-a31a-00aa00b933",
                          "{a4665c60-2673-11cf-a31a-00aa00b93356}", "zz665c60-2673-11cf-a31a-00aa00b93356"})
    EXPECT_EQ(TextToGuid(bad), DisplayGuid{}) << bad;
}

struct ValidCase {
  const char* name;
  std::string driverText;
  std::string deviceText;
  bool valid;
};

TEST(DisplayDeviceList, SelectedDeviceIsValidOnlyForAnExistingPair) {
  const auto drivers = TwoDrivers();
  // Devices 1 and 3 belong to the primary, 9 is the second driver and 10 its device. Guid(7) in
  // the table belongs to neither.
  const std::string soft = GuidToText(Guid(1)), tnl = GuidToText(Guid(3)), second = GuidToText(Guid(9)),
                    secondSoft = GuidToText(Guid(10));
  // The device must be found under the chosen driver, not just somewhere in the list. "garbage"
  // reads as the zero GUID and so selects the primary, which has tnl but not secondSoft.
  const ValidCase cases[] = {
      {"primary and its device", kZero, tnl, true},
      {"empty driver text is the primary", "", soft, true},
      {"malformed driver text is the primary", "garbage", tnl, true},
      {"malformed driver text, other driver's device", "garbage", secondSoft, false},
      {"second driver and its device", second, secondSoft, true},
      {"second driver, primary's device", second, tnl, false},
      {"unknown device", kZero, GuidToText(Guid(7)), false},
      {"nothing stored", "", "", false},
  };
  Preferences t;
  for (const ValidCase& c : cases) {
    DefineSettingsPreferences(t);
    t.Set("DisplayDriverGUID", Variant(c.driverText));
    t.Set("DisplayDeviceGUID", Variant(c.deviceText));
    EXPECT_EQ(IsSelectedDeviceValid(t, drivers), c.valid) << c.name;
  }
  EXPECT_FALSE(IsSelectedDeviceValid(t, {})) << "an empty list has no valid choice";
}

TEST(DisplayDeviceList, DefaultDeviceIsTheFirstDriversHighestKind) {
  Preferences t;
  DefineSettingsPreferences(t);
  auto drivers = TwoDrivers();
  std::swap(drivers[0].devices[0], drivers[0].devices[2]);  // T&L first, then HAL, then soft
  // The order is now T&L, soft, HAL, sorted neither up nor down, so the choice has to compare
  // kinds and cannot rely on a position.
  std::swap(drivers[0].devices[1], drivers[0].devices[2]);
  SelectDefaultDevice(t, drivers);
  EXPECT_EQ(t.Get("DisplayDriverGUID").Type(), VariantType::String);
  EXPECT_EQ(t.Get("DisplayDriverGUID").AsString(), kZero);
  EXPECT_EQ(t.Get("DisplayDeviceGUID").AsString(), GuidToText(Guid(3)));
  EXPECT_TRUE(IsSelectedDeviceValid(t, drivers));

  // Equal kinds: the first of them.
  DisplayDriver same;
  same.devices = {{Guid(4), "a", "", kDeviceHardware}, {Guid(5), "b", "", kDeviceHardware}};
  EXPECT_EQ(BestDeviceIndex(same), 0);
}

TEST(DisplayDeviceList, DefaultDeviceOnAListWithoutDevicesStoresNothing) {
  Preferences t;
  DefineSettingsPreferences(t);
  // A marker that is no GUID text, so any write by SelectDefaultDevice would replace it and show.
  t.Set("DisplayDeviceGUID", Variant("kept"));
  SelectDefaultDevice(t, {});
  DisplayDriver bare;
  bare.name = "bare";
  // A driver without devices must not get its GUID stored alone, since that would leave a new
  // driver beside an old device.
  SelectDefaultDevice(t, {bare});
  EXPECT_EQ(t.Get("DisplayDriverGUID").AsString(), "");
  EXPECT_EQ(t.Get("DisplayDeviceGUID").AsString(), "kept");
  EXPECT_EQ(BestDeviceIndex(bare), -1);
}

}  // namespace
