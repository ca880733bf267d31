// SPDX-License-Identifier: MIT
#pragma once
// The Visual tab: display driver and 3D device, full-screen mode or window size, and the
// texture options the game client draws with. Nothing is stored before the sheet's OK.

#include <string>
#include <vector>

#include "settings/DisplayDeviceList.h"
#include "ui/PropertySheet.h"

class Preferences;

struct DeviceChoice {
  int driver = -1;
  int device = -1;
};

// The legacy "GfxDevice" text ("KIND DRIVER-GUID"): the first driver with that GUID and its
// first device of that kind. Nothing when the text does not scan completely.
DeviceChoice ConvertGfxDevice(const std::string& text, const std::vector<DisplayDriver>& drivers);
// The page's choice at start: the GfxDevice conversion (which erases GfxDevice), replaced by
// the stored driver and device pair when the list has it, else the first driver and its best
// device. An empty list, or a first driver without devices, leaves the indices at -1.
DeviceChoice ChooseDisplayDevice(const std::vector<DisplayDriver>& drivers, Preferences& table);

class VisualSettingsPage_c : public ui::PropertyPage {
 public:
  enum {
    IDD = 153,
    IDC_RESOLUTION = 1021,
    IDC_QUALITY_LOW = 1075,
    IDC_QUALITY_HIGH = 1077,
    IDC_QUALITY_MEDIUM = 1105,
    IDC_DEPTH_16 = 1107,
    IDC_DEPTH_16_32 = 1108,
    IDC_DEPTH_32 = 1109,
    IDC_COMPRESSED = 1110,
    IDC_CHANGEDEVICE = 1112,
    IDC_DEVICETEXT = 1113,
    IDC_CUSTOMBPP = 1115,
    IDC_CUSTOMWIDTH = 1116,
    IDC_RUNINWINDOW = 1117,
    IDC_CUSTOMHEIGHT = 1118,
  };

  // drivers: the display device list; it must outlive the page.
  explicit VisualSettingsPage_c(const std::vector<DisplayDriver>& drivers) : PropertyPage(IDD), m_drivers(drivers) {}
  VisualSettingsPage_c() : VisualSettingsPage_c(DisplayDevices()) {}

  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id, int notification) override;

  void OnRunInWindow();
  void OnModePicked();
  void OnChangeDevice();

  // Dialog data.
  std::string m_strDevice = "Not set yet";
  int m_bRunInWindow = 0;
  std::string m_strWidth;
  std::string m_strHeight;
  int m_nTextureQuality = 0;     // 0..2, -1 for none
  int m_bCompressedTextures = 0;
  int m_nTextureColorDepth = 0;  // 0..2, -1 for none
  int m_nDriver = -1;
  int m_nDevice = -1;

 private:
  void UpdateData(bool save);
  void EnableCustom(bool enable);
  void BuildDeviceText();
  void FillModeList();
  void FillCustomFromModeList();
  bool HaveDriver() const { return m_nDriver >= 0 && m_nDriver < static_cast<int>(m_drivers.size()); }
  bool HaveDevice() const {
    return HaveDriver() && m_nDevice >= 0 && m_nDevice < static_cast<int>(m_drivers[m_nDriver].devices.size());
  }

  const std::vector<DisplayDriver>& m_drivers;
};
