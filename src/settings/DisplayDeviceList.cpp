// SPDX-License-Identifier: MIT
#include "settings/DisplayDeviceList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "prefs/Preferences.h"
#include "ui/FrontEnd.h"

// {A4665C60-2673-11CF-A31A-00AA00B93356}, in the GUID layout.
const DisplayGuid kSoftwareDeviceGuid = {0x60, 0x5C, 0x66, 0xA4, 0x73, 0x26, 0xCF, 0x11,
                                         0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56};

namespace {

// Empty until the first DisplayDevices() call, then kept so that later calls do not read the
// screen again.
std::optional<std::vector<DisplayDriver>> g_list;

// Both comparisons are strict and both must hold: 640 x 480 is dropped, and so is 800 x 480, while
// 800 x 600 at 16 or 32 bits stays.
bool KeptMode(const platform::DisplayMode& m) {
  return (m.bitsPerPixel == 16 || m.bitsPerPixel == 32) && m.width > 640 && m.height > 480;
}

// A UUID as RFC 4122 writes it becomes the GUID whose text is the same.
DisplayGuid GuidFromUuid(const std::array<std::uint8_t, 16>& u) {
  // The first three GUID fields are stored low byte first, so their bytes are reversed: 00 11 22
  // 33 becomes 33 22 11 00, which GuidToText prints as 00112233. The last eight bytes keep their
  // order.
  DisplayGuid g = u;
  std::swap(g[0], g[3]);
  std::swap(g[1], g[2]);
  std::swap(g[4], g[5]);
  std::swap(g[6], g[7]);
  return g;
}

// Secondary outputs have no GUID of their own; one made from the output's name stays the
// same across runs, so a stored choice of that output keeps working.
DisplayGuid GuidFromName(const std::string& name) {
  // Two running 64-bit hashes over the same bytes fill the two halves of the GUID. Changing a
  // constant or the key prefix changes every result, and a driver GUID already stored in the
  // preferences would no longer match its output.
  std::uint64_t a = 1469598103934665603ull, b = 1099511628211ull ^ 0x5bd1e995u;
  const std::string key = "display-output:" + name;
  for (unsigned char ch : key) {
    a = (a ^ ch) * 1099511628211ull;
    b = (b ^ ch) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
  }
  DisplayGuid g{};
  for (int i = 0; i < 8; ++i) {
    g[i] = static_cast<std::uint8_t>(a >> (8 * i));
    g[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
  }
  g[7] = static_cast<std::uint8_t>((g[7] & 0x0F) | 0x50);  // never all zero: not the primary
  // With these two masks the third text group starts with 5 and the fourth with 8, 9, a or b.
  g[8] = static_cast<std::uint8_t>((g[8] & 0x3F) | 0x80);
  return g;
}

// BestDeviceIndex compares these kinds with >, so their numeric order is also the order of
// preference.
std::int32_t KindOf(platform::GraphicsDeviceKind k) {
  switch (k) {
    case platform::GraphicsDeviceKind::IntegratedGpu:
    case platform::GraphicsDeviceKind::DiscreteGpu:
    case platform::GraphicsDeviceKind::VirtualGpu:
      return kDeviceHardwareTnL;
    case platform::GraphicsDeviceKind::Cpu:
      return kDeviceSoftware;
    case platform::GraphicsDeviceKind::Other:
      break;
  }
  return kDeviceHardware;  // some hardware, of no kind the loader names
}

const char* KindDescription(platform::GraphicsDeviceKind k) {
  switch (k) {
    case platform::GraphicsDeviceKind::IntegratedGpu: return "Integrated GPU";
    case platform::GraphicsDeviceKind::DiscreteGpu: return "Discrete GPU";
    case platform::GraphicsDeviceKind::VirtualGpu: return "Virtual GPU";
    case platform::GraphicsDeviceKind::Cpu: return "CPU renderer";
    case platform::GraphicsDeviceKind::Other: break;
  }
  return "3D device";
}

Device3D SoftwareDevice() {
  Device3D d;
  d.guid = kSoftwareDeviceGuid;
  d.name = "Software Renderer";
  d.description = "Renders on the CPU";
  d.kind = kDeviceSoftware;
  return d;
}

std::vector<Device3D> DevicesOf(const platform::DisplayFacts& facts) {
  std::vector<Device3D> out;
  for (const platform::GraphicsDevice& g : facts.devices) {
    Device3D d;
    d.guid = GuidFromUuid(g.uuid);
    d.name = g.name;
    d.description = KindDescription(g.kind);
    d.kind = KindOf(g.kind);
    out.push_back(std::move(d));
  }
  // Every driver gets at least one device this way, so BestDeviceIndex finds an entry even when no
  // graphics device was reported.
  if (out.empty()) out.push_back(SoftwareDevice());
  return out;
}

// Five sizes at two depths give ten modes, used when no output is known. All of them would also
// pass KeptMode.
std::vector<DriverMode> CommonModes() {
  std::vector<DriverMode> modes;
  static const int kSizes[][2] = {{800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
  for (const auto& s : kSizes)
    for (int bpp : {16, 32}) modes.push_back({s[0], s[1], bpp});
  return modes;
}

// HasFrontEnd is tested first, so Front() is called only when there is a front end to ask.
bool IsHeadless() { return ui::HasFrontEnd() && std::strcmp(ui::Front().Name(), "headless") == 0; }

}  // namespace

// Works from the given facts alone and returns at least one driver. The first entry keeps its
// default guid and SelectDefaultDevice relies on its place at the front. Each driver receives its
// own copy of the same device list.
std::vector<DisplayDriver> BuildDisplayDeviceList(const platform::DisplayFacts& facts) {
  std::vector<DisplayDriver> list;
  const std::vector<Device3D> devices = DevicesOf(facts);
  if (facts.outputs.empty()) {
    DisplayDriver primary;
    primary.name = "display";
    primary.description = "Primary Display Driver";
    primary.modes = CommonModes();
    primary.devices = devices;
    list.push_back(std::move(primary));
    return list;
  }
  // The primary output comes first, the others in the order the screen lists them.
  std::vector<const platform::DisplayOutput*> order;
  for (const auto& o : facts.outputs)
    if (o.primary && order.empty()) order.push_back(&o);
  // If no output is marked primary, order is still empty here and the first output takes the
  // front. A second output marked primary is listed as an ordinary one. Outputs A, B (primary), C
  // give B, A, C.
  for (const auto& o : facts.outputs)
    if (order.empty() || &o != order.front()) order.push_back(&o);
  for (size_t i = 0; i < order.size(); ++i) {
    const platform::DisplayOutput& o = *order[i];
    DisplayDriver d;
    d.name = o.name;
    if (i == 0) {
      d.description = "Primary Display Driver";
    } else {
      d.guid = GuidFromName(o.name);
      d.description = "Display " + o.name;
    }
    // The screen lists a size once per refresh rate; the game picks sizes and depths.
    for (const platform::DisplayMode& m : o.modes) {
      if (!KeptMode(m)) continue;
      const DriverMode mode{m.width, m.height, m.bitsPerPixel};
      // 1920 x 1080 at 32 bits reported for two refresh rates is added once, at its first
      // position.
      if (std::find(d.modes.begin(), d.modes.end(), mode) == d.modes.end()) d.modes.push_back(mode);
    }
    d.devices = devices;
    list.push_back(std::move(d));
  }
  return list;
}

// The reference points into g_list and holds only until that list is reset or replaced. A headless
// run uses empty facts, which give one primary driver with the common modes.
const std::vector<DisplayDriver>& DisplayDevices() {
  if (!g_list) g_list = BuildDisplayDeviceList(IsHeadless() ? platform::DisplayFacts{} : platform::ReadDisplayFacts());
  return *g_list;
}

// Gives access to the optional itself: resetting it makes the next DisplayDevices() call build the
// list anew, and ends references handed out before, such as the one a DeviceSelectorDialog_c
// keeps.
std::optional<std::vector<DisplayDriver>>& TheDisplayDeviceList() { return g_list; }

std::string GuidToText(const DisplayGuid& g) {
  // g[3] is widened before the shift because a byte of 0x80 or more moved up by 24 would not fit a
  // signed int.
  const unsigned long d1 = g[0] | (g[1] << 8) | (g[2] << 16) | (static_cast<unsigned long>(g[3]) << 24);
  const unsigned short d2 = static_cast<unsigned short>(g[4] | (g[5] << 8));
  const unsigned short d3 = static_cast<unsigned short>(g[6] | (g[7] << 8));
  char buf[40];
  // The text takes 36 characters and a terminator, which fits in buf.
  std::snprintf(buf, sizeof buf, "%08lx-%04hx-%04hx-%02x%02x-%02x%02x%02x%02x%02x%02x", d1, d2, d3, g[8], g[9], g[10],
                g[11], g[12], g[13], g[14], g[15]);
  return buf;
}

DisplayGuid TextToGuid(const std::string& text) {
  unsigned long d1 = 0;
  unsigned short d2 = 0, d3 = 0;
  unsigned char b[8] = {};
  const int n = std::sscanf(text.c_str(), "%08lx-%04hx-%04hx-%02hhx%02hhx-%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx", &d1,
                            &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]);
  DisplayGuid g{};
  // All eleven fields must be read; an empty or malformed text gives the value-initialized GUID
  // instead of a partly filled one.
  if (n != 11) return g;
  // Lays the fields out low byte first, the reverse of GuidToText, so a GUID survives the trip
  // through the preferences.
  for (int i = 0; i < 4; ++i) g[i] = static_cast<std::uint8_t>(d1 >> (8 * i));
  g[4] = static_cast<std::uint8_t>(d2), g[5] = static_cast<std::uint8_t>(d2 >> 8);
  g[6] = static_cast<std::uint8_t>(d3), g[7] = static_cast<std::uint8_t>(d3 >> 8);
  std::memcpy(g.data() + 8, b, 8);
  return g;
}

// On a tie the earlier device wins, because only a strictly greater kind replaces it: kinds 1, 3,
// 3 give index 1. A driver without devices gives -1.
int BestDeviceIndex(const DisplayDriver& driver) {
  int best = -1;
  for (size_t i = 0; i < driver.devices.size(); ++i)
    if (best < 0 || driver.devices[i].kind > driver.devices[best].kind) best = static_cast<int>(i);
  return best;
}

// The device must belong to a driver with the stored driver GUID; a match under a different driver
// does not count.
bool IsSelectedDeviceValid(const Preferences& table, const std::vector<DisplayDriver>& drivers) {
  const DisplayGuid driverGuid = TextToGuid(table.Get("DisplayDriverGUID").AsString());
  const DisplayGuid deviceGuid = TextToGuid(table.Get("DisplayDeviceGUID").AsString());
  for (const DisplayDriver& d : drivers) {
    if (d.guid != driverGuid) continue;
    for (const Device3D& dev : d.devices)
      if (dev.guid == deviceGuid) return true;
  }
  return false;
}

bool IsSelectedDeviceValid() { return IsSelectedDeviceValid(Preferences::Instance(), DisplayDevices()); }

void SelectDefaultDevice(Preferences& table, const std::vector<DisplayDriver>& drivers) {
  if (drivers.empty()) return;
  const DisplayDriver& first = drivers.front();
  const int best = BestDeviceIndex(first);
  // Both checks come before the first Set, so the driver and device GUIDs are replaced together or
  // both left as they were.
  if (best < 0) return;
  table.Set("DisplayDriverGUID", Variant(GuidToText(first.guid)));
  table.Set("DisplayDeviceGUID", Variant(GuidToText(first.devices[best].guid)));
}

void SelectDefaultDevice() { SelectDefaultDevice(Preferences::Instance(), DisplayDevices()); }
