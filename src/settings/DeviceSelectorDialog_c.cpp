// SPDX-License-Identifier: MIT
#include "settings/DeviceSelectorDialog_c.h"

// Lists each driver and device pair as one line and turns the chosen line back into two indices.
// OnInitDialog packs the indices into the item data, and OnOK, also reached by a double click,
// unpacks them before closing.
bool DeviceSelectorDialog_c::OnInitDialog() {
  Dialog::OnInitDialog();
  for (size_t i = 0; i < m_drivers.size(); ++i) {
    const DisplayDriver& drv = m_drivers[i];
    for (size_t j = 0; j < drv.devices.size(); ++j) {
      const int item = AddString(IDC_DEVICELIST, drv.description + " - " + drv.devices[j].name);
      if (item < 0) continue;
      // Driver 1, device 2 is stored as 65538; OnOK divides for 1 and takes the remainder for 2.
      // Device indices must stay below 65536.
      SetItemData(IDC_DEVICELIST, item, static_cast<std::uintptr_t>(i * 65536 + j));
      if (static_cast<int>(i) == m_nDriver && static_cast<int>(j) == m_nDevice) SetCurSel(IDC_DEVICELIST, item);
    }
  }
  return false;  // the focus stays where the framework puts it
}

void DeviceSelectorDialog_c::OnOK() {
  const int sel = GetCurSel(IDC_DEVICELIST);
  m_hasChoice = sel >= 0;
  if (m_hasChoice) {
    const std::uintptr_t data = GetItemData(IDC_DEVICELIST, sel);
    m_nDriver = static_cast<int>(data / 65536);
    m_nDevice = static_cast<int>(data % 65536);
  }
  EndDialog(ui::IDOK);
}

bool DeviceSelectorDialog_c::OnCommand(int id, int notification) {
  if (id == IDC_DEVICELIST && notification == ui::LBN_DBLCLK) {
    OnOK();
    return true;
  }
  return false;
}
