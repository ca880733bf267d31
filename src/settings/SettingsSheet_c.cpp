// SPDX-License-Identifier: MIT
#include "settings/SettingsSheet_c.h"

// Builds the sheet from three pages that it owns and gives the base class as plain pointers, in
// tab order; RunSettingsSheet keeps the sheet alive until DoModal returns.
SettingsSheet_c::SettingsSheet_c(ui::Dialog* parent)
    : PropertySheet("Settings", parent, 0),
      m_visual(std::make_unique<VisualSettingsPage_c>()),
      m_gui(std::make_unique<GUISettingsPage_c>()),
      m_connection(std::make_unique<ConnectionSettingsPage_c>()) {
  SetNoApplyButton(true);
  SetNoHelpButton(true);
  AddPage(m_visual.get());
  AddPage(m_gui.get());
  AddPage(m_connection.get());
}

void RunSettingsSheet(ui::Dialog* parent) {
  SettingsSheet_c sheet(parent);
  sheet.DoModal();
}
