// SPDX-License-Identifier: MIT
#pragma once
// Offers to log in with a character that the server still has active. The Login button
// accepts; otherwise the window runs its countdown down and closes itself with Cancel.
//   LimboDlg_c limbo(name, area, profession, level, seconds * 2);
//   if (limbo.DoModal() == ui::IDOK) ...  // play that character

#include <cstdint>
#include <memory>
#include <string>

#include "ui/Dialog.h"

class VelmoraButton_t;

class LimboDlg_c : public ui::Dialog {
 public:
  enum : int { IDD = 157, IDC_MESSAGE = 1055, IDC_COUNTDOWN = 1054 };
  static constexpr unsigned kCountdownTimer = 0xBA77E77E;
  static constexpr unsigned kTickMs = 500;

  // countdown: ticks of 500 ms.
  LimboDlg_c(const std::string& name, const std::string& area, const std::string& profession, std::uint32_t level,
             int countdown, ui::Dialog* parent = nullptr);
  ~LimboDlg_c() override;

  bool OnInitDialog() override;
  void OnTimer(unsigned id) override;
  void OnOK() override;
  void OnCancel() override;
  void OnClose() override;
  void OnDestroy() override;
  bool OnPaint(ui::Painter& p, const ui::Rect& client) override;
  ui::CtlColor OnCtlColor(int id) override;

  // The text of the message control for the values given.
  static std::string MessageText(const std::string& name, const std::string& profession, std::uint32_t level,
                                 const std::string& area);
  int Countdown() const { return m_nCountdown; }

 private:
  std::unique_ptr<VelmoraButton_t> m_btnLogin;
  int m_nCountdown;
  std::string m_strName;
  std::string m_strArea;
  std::string m_strProfession;
  std::uint32_t m_nLevel;
};
