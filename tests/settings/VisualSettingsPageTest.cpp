// SPDX-License-Identifier: MIT
// The visual page's choice of driver and device at start: the legacy GfxDevice text,
// the stored pair, and the default.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "settings/VisualSettingsPage_c.h"

using namespace settingstest;

namespace {

struct ChoiceCase {
  const char* name;
  std::string gfxDevice;  // "-" for none defined
  std::string storedDriver, storedDevice;
  int driver, device;
};

TEST(DeviceChoice, GfxDeviceIsConvertedUnlessTheStoredPairExists) {
  const auto drivers = TwoDrivers();
  const std::string zero = "00000000-0000-0000-0000-000000000000";
  const std::string second = GuidToText(Guid(9)), secondSoft = GuidToText(Guid(10));
  std::string upperSecond = second;
  for (char& c : upperSecond) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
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
    if (c.gfxDevice != "-") Define(t, "GfxDevice", Variant(c.gfxDevice));
    t.Set("DisplayDriverGUID", Variant(c.storedDriver));
    t.Set("DisplayDeviceGUID", Variant(c.storedDevice));
    const DeviceChoice got = ChooseDisplayDevice(drivers, t);
    EXPECT_EQ(got.driver, c.driver) << c.name;
    EXPECT_EQ(got.device, c.device) << c.name;
    EXPECT_FALSE(t.Contains("GfxDevice")) << c.name << ": converted once, then gone";
    EXPECT_EQ(t.Get("DisplayDriverGUID").AsString(), c.storedDriver) << c.name << ": nothing stored before OK";
  }
}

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

}  // namespace
