// SPDX-License-Identifier: MIT
#include "settings/ConnectionSettingsPage_c.h"

#include "common/Timeouts.h"
#include "prefs/Preferences.h"
#include "settings/SettingsText.h"

// Moves the two timeouts and the disconnect report choice between shared settings and the page's
// controls, with the public members as the stage between. OnInitDialog fills the members and then
// calls UpdateData(false) to show them. OnOK runs the other way, so UpdateData(true) must come
// before the members are parsed and stored.
void ConnectionSettingsPage_c::UpdateData(bool save) {
  if (save) {
    m_strGeneralTimeout = GetItemText(IDC_GENERALTIMEOUT);
    m_strDimensionTimeout = GetItemText(IDC_DIMENSIONTIMEOUT);
    m_bSendDisconnectInfo = GetCheck(IDC_SENDDISCONNECTINFO) ? 1 : 0;
  } else {
    SetItemText(IDC_GENERALTIMEOUT, m_strGeneralTimeout);
    SetItemText(IDC_DIMENSIONTIMEOUT, m_strDimensionTimeout);
    SetCheck(IDC_SENDDISCONNECTINFO, m_bSendDisconnectInfo);
  }
}

bool ConnectionSettingsPage_c::OnInitDialog() {
  m_strGeneralTimeout = FormatUnsigned(static_cast<std::uint32_t>(GeneralTimeout.load()));
  m_strDimensionTimeout = FormatUnsigned(static_cast<std::uint32_t>(DimensionTimeout.load()));
  m_bSendDisconnectInfo = Preferences::Instance().Get("SendDisconnectInfo").AsBool() ? 1 : 0;
  UpdateData(false);
  return true;
}

void ConnectionSettingsPage_c::OnOK() {
  UpdateData(true);
  // No minimums here: the timeout file applies them when it is read at the next start.
  GeneralTimeout = ReadLeadingInt(m_strGeneralTimeout);
  DimensionTimeout = ReadLeadingInt(m_strDimensionTimeout);
  // Stored as an Int32 of 0 or 1, which OnInitDialog reads back through AsBool.
  Preferences::Instance().Set("SendDisconnectInfo", Variant(static_cast<std::int32_t>(m_bSendDisconnectInfo)));
  PropertyPage::OnOK();
}
