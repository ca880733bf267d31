// SPDX-License-Identifier: MIT
#pragma once
// Picks one 3D device of one display driver from the display device list.
//   DeviceSelectorDialog_c dlg(DisplayDevices(), driver, device, this);
//   if (dlg.DoModal() == ui::IDOK && dlg.HasChoice()) { driver = dlg.m_nDriver; device = dlg.m_nDevice; }

#include <vector>

#include "settings/DisplayDeviceList.h"
#include "ui/Dialog.h"

class DeviceSelectorDialog_c : public ui::Dialog {
 public:
  enum { IDD = 170, IDC_DEVICELIST = 1119 };

  DeviceSelectorDialog_c(const std::vector<DisplayDriver>& drivers, int driver, int device, ui::Dialog* parent = nullptr)
      : Dialog(IDD, parent), m_nDriver(driver), m_nDevice(device), m_drivers(drivers) {}

  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id, int notification) override;
  // The script picks the entry and presses OK or Cancel.
  bool IsScriptDriven() const override { return true; }

  // False after OK with no entry selected: the indices are then the ones passed in and
  // must not be taken as a choice.
  bool HasChoice() const { return m_hasChoice; }

  int m_nDriver;
  int m_nDevice;

 private:
  const std::vector<DisplayDriver>& m_drivers;
  bool m_hasChoice = false;
};
