// SPDX-License-Identifier: MIT
#pragma once
// The end user agreement, shown before the main window on a plain start.
//   NDADialog_c eula;
//   if (eula.DoModal() != ui::IDOK) ...  // declined: the launcher ends

#include <string>

#include "ui/Dialog.h"

class NDADialog_c : public ui::Dialog {
 public:
  enum : int { IDD = 152, IDC_EULATEXT = 1035 };
  static constexpr std::size_t kMaxText = 100000;

  NDADialog_c();

  bool OnInitDialog() override;

  // The agreement text as the window holds it.
  std::string m_strText;

  // The text shown when "velmora.eula" is missing or empty.
  static std::string MissingText();
  // The agreement as loaded from a file's bytes: up to the first zero byte.
  static std::string TextFromFile(const std::string& bytes);
};
