// SPDX-License-Identifier: MIT
#include "settings/VisualSettingsPage_c.h"

#include <cstdio>

#include "prefs/Preferences.h"
#include "settings/DeviceSelectorDialog_c.h"
#include "settings/SettingsText.h"

namespace {

// Moves the display settings between the preferences, the page's fields and its controls.
// OnInitDialog loads the fields and chooses a driver and device, and UpdateData copies fields to
// controls or back. Handlers that change fields read the controls first, since the later
// UpdateData(false) writes every field it covers over what the user entered. OnOK reads the
// controls once more and stores the result. The driver and device are indices into the display
// list, checked by HaveDriver and HaveDevice before use.
const int kQualityIds[] = {VisualSettingsPage_c::IDC_QUALITY_LOW, VisualSettingsPage_c::IDC_QUALITY_MEDIUM,
                           VisualSettingsPage_c::IDC_QUALITY_HIGH};
// In both arrays the position is the value that the field holds, so reordering the entries would
// change what stored settings mean.
const int kDepthIds[] = {VisualSettingsPage_c::IDC_DEPTH_16, VisualSettingsPage_c::IDC_DEPTH_16_32,
                         VisualSettingsPage_c::IDC_DEPTH_32};

// A radio group as an index: the checked button, -1 when none is.
int ReadRadio(const ui::Dialog& dlg, const int (&ids)[3]) {
  for (int i = 0; i < 3; ++i)
    if (dlg.GetCheck(ids[i])) return i;
  return -1;
}

void WriteRadio(ui::Dialog& dlg, const int (&ids)[3], int index) {
  // An index outside 0..2, such as -1, clears all three buttons.
  for (int i = 0; i < 3; ++i) dlg.SetCheck(ids[i], i == index ? 1 : 0);
}

template <size_t N>
bool InGroup(int id, const int (&ids)[N]) {
  for (int x : ids)
    if (x == id) return true;
  return false;
}

}  // namespace

DeviceChoice ConvertGfxDevice(const std::string& text, const std::vector<DisplayDriver>& drivers) {
  DeviceChoice choice;
  int kind = -1;
  unsigned int d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  // The kind and the 11 GUID fields make the 12 conversions checked below.
  const int n = std::sscanf(text.c_str(), "%d %08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", &kind, &d1, &d2, &d3,
                            &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]);
  // A GUID that did not scan completely names no driver, not some half-read one.
  if (n != 12) return choice;
  DisplayGuid guid{};
  // Low byte first, as DisplayGuid lays it out: 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; ++i) guid[i] = static_cast<std::uint8_t>(d1 >> (8 * i));
  guid[4] = static_cast<std::uint8_t>(d2), guid[5] = static_cast<std::uint8_t>(d2 >> 8);
  guid[6] = static_cast<std::uint8_t>(d3), guid[7] = static_cast<std::uint8_t>(d3 >> 8);
  for (int i = 0; i < 8; ++i) guid[8 + i] = static_cast<std::uint8_t>(b[i]);
  for (size_t i = 0; i < drivers.size(); ++i) {
    if (drivers[i].guid != guid) continue;
    // Set before a device is found: if the driver has none of this kind, device stays -1 and
    // ChooseDisplayDevice falls back to its default.
    choice.driver = static_cast<int>(i);
    const auto& devices = drivers[i].devices;
    for (size_t j = 0; j < devices.size(); ++j)
      if (devices[j].kind == kind) {
        choice.device = static_cast<int>(j);
        break;
      }
    break;
  }
  return choice;
}

DeviceChoice ChooseDisplayDevice(const std::vector<DisplayDriver>& drivers, Preferences& table) {
  const DisplayGuid storedDriver = TextToGuid(table.Get("DisplayDriverGUID").AsString());
  const DisplayGuid storedDevice = TextToGuid(table.Get("DisplayDeviceGUID").AsString());
  DeviceChoice choice;
  if (table.Contains("GfxDevice")) {
    choice = ConvertGfxDevice(table.Get("GfxDevice").AsString(), drivers);
    // Erased even when the conversion found nothing, so the legacy text is tried once and then
    // gone from the table.
    table.Erase("GfxDevice");
  }
  // Comes after the conversion so that a stored pair found in the list wins over it. Neither loop
  // stops at a match, so among equal pairs the last one counts.
  for (size_t i = 0; i < drivers.size(); ++i) {
    if (drivers[i].guid != storedDriver) continue;
    for (size_t j = 0; j < drivers[i].devices.size(); ++j)
      if (drivers[i].devices[j].guid == storedDevice) choice = {static_cast<int>(i), static_cast<int>(j)};
  }
  // Half a choice counts as none: driver 1 with device -1 becomes driver 0 with its best device.
  if ((choice.driver < 0 || choice.device < 0) && !drivers.empty()) {
    choice.driver = 0;
    choice.device = BestDeviceIndex(drivers[0]);
  }
  return choice;
}

// The resolution and colour depth boxes are not covered here; their selection is read with
// GetCurSel where it is needed.
void VisualSettingsPage_c::UpdateData(bool save) {
  if (save) {
    m_strDevice = GetItemText(IDC_DEVICETEXT);
    m_bRunInWindow = GetCheck(IDC_RUNINWINDOW) ? 1 : 0;
    m_strWidth = GetItemText(IDC_CUSTOMWIDTH);
    m_strHeight = GetItemText(IDC_CUSTOMHEIGHT);
    m_nTextureQuality = ReadRadio(*this, kQualityIds);
    m_bCompressedTextures = GetCheck(IDC_COMPRESSED) ? 1 : 0;
    m_nTextureColorDepth = ReadRadio(*this, kDepthIds);
  } else {
    SetItemText(IDC_DEVICETEXT, m_strDevice);
    SetCheck(IDC_RUNINWINDOW, m_bRunInWindow);
    SetItemText(IDC_CUSTOMWIDTH, m_strWidth);
    SetItemText(IDC_CUSTOMHEIGHT, m_strHeight);
    WriteRadio(*this, kQualityIds, m_nTextureQuality);
    SetCheck(IDC_COMPRESSED, m_bCompressedTextures);
    WriteRadio(*this, kDepthIds, m_nTextureColorDepth);
  }
}

void VisualSettingsPage_c::EnableCustom(bool enable) {
  EnableItem(IDC_CUSTOMWIDTH, enable);
  EnableItem(IDC_CUSTOMHEIGHT, enable);
  EnableItem(IDC_CUSTOMBPP, enable);
}

void VisualSettingsPage_c::BuildDeviceText() {
  if (!HaveDevice()) return;  // keeps "Not set yet"
  const DisplayDriver& drv = m_drivers[m_nDriver];
  m_strDevice = drv.description + " - " + drv.devices[m_nDevice].name;
}

bool VisualSettingsPage_c::OnInitDialog() {
  auto& prefs = Preferences::Instance();
  m_nTextureColorDepth = prefs.Get("DisplayTextureResolution").AsInt32();
  m_bCompressedTextures = prefs.Get("DisplayCompressedTextures").AsBool() ? 1 : 0;
  // The preference counts from 1 and the buttons from 0: a stored 3 checks High, and a stored 0
  // gives -1, no button.
  m_nTextureQuality = prefs.Get("DisplayOtherTextureQuality").AsInt32() - 1;
  m_bRunInWindow = prefs.Get("DisplayFullscreen").AsBool() ? 0 : 1;
  const DeviceChoice choice = ChooseDisplayDevice(m_drivers, prefs);
  m_nDriver = choice.driver;
  m_nDevice = choice.device;
  BuildDeviceText();
  UpdateData(false);
  PropertyPage::OnInitDialog();
  // The order matters: OnOK takes item 0 as 16 bits and any other selection as 32.
  AddString(IDC_CUSTOMBPP, "16");
  AddString(IDC_CUSTOMBPP, "32");
  EnableCustom(m_bRunInWindow != 0);
  // Must follow the two AddString calls, because it ends by selecting one of those depth entries.
  FillModeList();
  return false;  // the focus is not set here
}

void VisualSettingsPage_c::FillModeList() {
  ResetContent(IDC_RESOLUTION);
  auto& prefs = Preferences::Instance();
  const std::int32_t width = prefs.Get("DisplayWidth").AsInt32();
  const std::int32_t height = prefs.Get("DisplayHeight").AsInt32();
  const std::int32_t bpp = prefs.Get("DisplayBitsPerPixel").AsInt32();
  if (HaveDriver()) {
    for (const DriverMode& m : m_drivers[m_nDriver].modes) {
      char text[48];
      std::snprintf(text, sizeof text, "%dx%dx%d", m.width, m.height, m.bitsPerPixel);
      // At the end, in the driver's order, though the box is a sorted one.
      const int item = InsertString(IDC_RESOLUTION, -1, text);
      // Selected only when all three numbers equal the stored mode. Without a match nothing is
      // selected here, and the custom fields take the stored values.
      if (item >= 0 && m.width == width && m.height == height && m.bitsPerPixel == bpp) SetCurSel(IDC_RESOLUTION, item);
    }
  }
  FillCustomFromModeList();
}

void VisualSettingsPage_c::FillCustomFromModeList() {
  int width = 0, height = 0, bpp = 0;
  const int sel = GetCurSel(IDC_RESOLUTION);
  // The mode is read back from the item's own text, so "1024x768x32" gives 1024, 768 and 32. With
  // no selection, or a text that does not parse, the preferences replace all three numbers.
  if (sel < 0 || std::sscanf(GetLBText(IDC_RESOLUTION, sel).c_str(), "%dx%dx%d", &width, &height, &bpp) != 3) {
    auto& prefs = Preferences::Instance();
    width = prefs.Get("DisplayWidth").AsInt32();
    height = prefs.Get("DisplayHeight").AsInt32();
    bpp = prefs.Get("DisplayBitsPerPixel").AsInt32();
  }
  // Any depth other than 16 selects "32", a 24-bit mode included.
  const int depthItem = FindStringExact(IDC_CUSTOMBPP, -1, bpp == 16 ? "16" : "32");
  SetCurSel(IDC_CUSTOMBPP, depthItem);
  m_strHeight = FormatInt(height);
  m_strWidth = FormatInt(width);
  UpdateData(false);
}

void VisualSettingsPage_c::OnRunInWindow() {
  // Read first, or the UpdateData(false) at the end of FillCustomFromModeList would put the old
  // check box state back.
  UpdateData(true);
  EnableCustom(m_bRunInWindow != 0);
  // Switching to a window starts from the mode picked in the list and replaces a size typed
  // earlier; switching back leaves the size fields alone.
  if (m_bRunInWindow) FillCustomFromModeList();
}

void VisualSettingsPage_c::OnModePicked() {
  UpdateData(true);
  FillCustomFromModeList();
}

void VisualSettingsPage_c::OnChangeDevice() {
  DeviceSelectorDialog_c dlg(m_drivers, m_nDriver, m_nDevice, this);
  if (dlg.DoModal() != ui::IDOK || !dlg.HasChoice()) return;
  const int driver = dlg.m_nDriver, device = dlg.m_nDevice;
  // Both indices are checked before anything on the page changes, so a choice outside the list
  // leaves the page as it was.
  if (driver < 0 || driver >= static_cast<int>(m_drivers.size()) || device < 0 ||
      device >= static_cast<int>(m_drivers[driver].devices.size()))
    return;
  UpdateData(true);
  m_nDriver = driver;
  m_nDevice = device;
  BuildDeviceText();
  // The modes belong to the driver, so the list is rebuilt. The selection then follows the stored
  // mode, not one picked since the page opened.
  FillModeList();
}

bool VisualSettingsPage_c::OnCommand(int id, int notification) {
  if (id == IDC_RUNINWINDOW && notification == ui::BN_CLICKED) {
    OnRunInWindow();
    return true;
  }
  if (id == IDC_RESOLUTION && notification == ui::CBN_SELCHANGE) {
    OnModePicked();
    return true;
  }
  if (id == IDC_CHANGEDEVICE && notification == ui::BN_CLICKED) {
    OnChangeDevice();
    return true;
  }
  // Auto radio buttons: one button of a group is checked at a time.
  if (notification == ui::BN_CLICKED && (InGroup(id, kQualityIds) || InGroup(id, kDepthIds))) {
    const auto& ids = InGroup(id, kQualityIds) ? kQualityIds : kDepthIds;
    for (int x : ids) SetCheck(x, x == id ? 1 : 0);
    return true;
  }
  return false;
}

void VisualSettingsPage_c::OnOK() {
  UpdateData(true);
  auto& prefs = Preferences::Instance();
  // A driver without a usable device still has its GUID stored; the stored device GUID then stays
  // unchanged.
  if (HaveDriver()) prefs.Set("DisplayDriverGUID", Variant(GuidToText(m_drivers[m_nDriver].guid)));
  if (HaveDevice()) prefs.Set("DisplayDeviceGUID", Variant(GuidToText(m_drivers[m_nDriver].devices[m_nDevice].guid)));
  prefs.Set("DisplayWidth", Variant(ReadLeadingInt(m_strWidth)));
  prefs.Set("DisplayHeight", Variant(ReadLeadingInt(m_strHeight)));
  // No selection, -1, is stored as 32.
  prefs.Set("DisplayBitsPerPixel", Variant(static_cast<std::int32_t>(GetCurSel(IDC_CUSTOMBPP) == 0 ? 16 : 32)));
  prefs.Set("DisplayTextureResolution", Variant(static_cast<std::int32_t>(m_nTextureColorDepth)));
  prefs.Set("DisplayCompressedTextures", Variant(static_cast<std::int32_t>(m_bCompressedTextures)));
  // Undoes the shift made in OnInitDialog: 0..2 become 1..3, and no checked button becomes 0.
  prefs.Set("DisplayOtherTextureQuality", Variant(static_cast<std::int32_t>(m_nTextureQuality + 1)));
  prefs.Set("DisplayFullscreen", Variant(m_bRunInWindow == 0));
  PropertyPage::OnOK();
}
