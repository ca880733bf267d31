// SPDX-License-Identifier: MIT
#pragma once
// The Settings sheet of the main window: tabs Visual, GUI and Connection. Each page that
// was shown stores its own values when the sheet closes with OK.
//   SettingsSheet_c sheet(this);
//   sheet.DoModal();

#include <memory>

#include "settings/ConnectionSettingsPage_c.h"
#include "settings/GUISettingsPage_c.h"
#include "settings/VisualSettingsPage_c.h"
#include "ui/PropertySheet.h"

class SettingsSheet_c : public ui::PropertySheet {
 public:
  explicit SettingsSheet_c(ui::Dialog* parent);
  // The script picks tabs, sets controls and presses OK or Cancel.
  bool IsScriptDriven() const override { return true; }

  VisualSettingsPage_c& Visual() { return *m_visual; }
  GUISettingsPage_c& Gui() { return *m_gui; }
  ConnectionSettingsPage_c& Connection() { return *m_connection; }

 private:
  std::unique_ptr<VisualSettingsPage_c> m_visual;
  std::unique_ptr<GUISettingsPage_c> m_gui;
  std::unique_ptr<ConnectionSettingsPage_c> m_connection;
};

// The Settings button: runs the sheet modally over parent. The result is not used.
void RunSettingsSheet(ui::Dialog* parent);
