// SPDX-License-Identifier: MIT
#pragma once
// The Connection tab: the two network timeouts (kept in Timeouts.ini at exit) and whether
// disconnect reports are sent.

#include <string>

#include "ui/PropertySheet.h"

class ConnectionSettingsPage_c : public ui::PropertyPage {
 public:
  enum { IDD = 107, IDC_GENERALTIMEOUT = 1037, IDC_DIMENSIONTIMEOUT = 1038, IDC_SENDDISCONNECTINFO = 1097 };

  ConnectionSettingsPage_c() : PropertyPage(IDD) {}

  bool OnInitDialog() override;
  void OnOK() override;

  std::string m_strGeneralTimeout;
  std::string m_strDimensionTimeout;
  int m_bSendDisconnectInfo = 0;

 private:
  void UpdateData(bool save);
};
