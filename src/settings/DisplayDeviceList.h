// SPDX-License-Identifier: MIT
#pragma once
// The machine's display drivers with their full-screen modes and 3D devices, built once
// per run, and the stored choice of driver and device.
//   if (!IsSelectedDeviceValid()) SelectDefaultDevice();
//   for (const DisplayDriver& d : DisplayDevices()) ...

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/DisplayDevices.h"

class Preferences;

// 16 bytes in the Windows GUID layout: a little-endian 32-bit field, two little-endian
// 16-bit fields, then eight bytes in order.
using DisplayGuid = std::array<std::uint8_t, 16>;

struct DriverMode {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitsPerPixel = 0;
  bool operator==(const DriverMode&) const = default;
};

// Device kinds, as the game client knows them.
enum : std::int32_t { kDeviceSoftware = 0, kDeviceHardware = 1, kDeviceHardwareTnL = 2 };

struct Device3D {
  DisplayGuid guid{};
  std::string name;
  std::string description;
  std::int32_t kind = kDeviceSoftware;
};

struct DisplayDriver {
  DisplayGuid guid{};  // all zero for the primary driver
  std::string name;
  std::string description;
  std::vector<DriverMode> modes;
  std::vector<Device3D> devices;
};

// The list of this run: made on the first call and kept. With the headless front end, or
// with no display to ask, it holds the primary driver alone with a few common modes.
const std::vector<DisplayDriver>& DisplayDevices();
// The list made from the platform's facts: outputs become drivers (the primary first), the
// Vulkan devices become every driver's 3D devices, a software device when there is none.
std::vector<DisplayDriver> BuildDisplayDeviceList(const platform::DisplayFacts& facts);
// Where the list of this run is kept (window thread): empty, the next call builds it again.
std::optional<std::vector<DisplayDriver>>& TheDisplayDeviceList();

// The software renderer's GUID: Direct3D's RGB emulation device, so a Windows client
// reading the preferences knows it too.
extern const DisplayGuid kSoftwareDeviceGuid;

// "%08x-%04hx-%04hx-%02x%02x-%02x%02x%02x%02x%02x%02x", 36 characters, lower case.
std::string GuidToText(const DisplayGuid& guid);
// The form above; a text that does not give all 11 fields reads as the all-zero GUID.
DisplayGuid TextToGuid(const std::string& text);

// The index of the driver's device with the highest kind (the first of equals); -1 when
// the driver has no device.
int BestDeviceIndex(const DisplayDriver& driver);

// True when "DisplayDriverGUID" names a driver of the list that has the device that
// "DisplayDeviceGUID" names.
bool IsSelectedDeviceValid();
bool IsSelectedDeviceValid(const Preferences& table, const std::vector<DisplayDriver>& drivers);
// Stores the first driver and its best device as the choice; stores nothing when the list
// has no driver or the first driver no device.
void SelectDefaultDevice();
void SelectDefaultDevice(Preferences& table, const std::vector<DisplayDriver>& drivers);
