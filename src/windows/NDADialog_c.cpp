// SPDX-License-Identifier: MIT
#include "windows/NDADialog_c.h"

#include <optional>

#include "common/SiteSettings.h"
#include "platform/Files.h"

NDADialog_c::NDADialog_c() : ui::Dialog(IDD), m_strText(MissingText()) {}

std::string NDADialog_c::MissingText() {
  return "velmora.eula is missing. Contact " + Site().SupportContact + " if you have any problems with the game.";
}

std::string NDADialog_c::TextFromFile(const std::string& bytes) {
  // Shown as stored: no line-end or character-set conversion.
  return bytes.substr(0, bytes.find('\0'));
}

bool NDADialog_c::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  std::string text;
  if (std::optional<std::string> bytes = platform::Fs().ReadFile("velmora.eula")) text = TextFromFile(*bytes);
  // A missing or empty agreement says so instead of counting as accepted unseen.
  if (text.empty()) text = MissingText();
  SetLimitText(IDC_EULATEXT, static_cast<int>(kMaxText));
  if (text.size() > kMaxText) text.resize(kMaxText);
  SetItemText(IDC_EULATEXT, text);
  m_strText = GetItemText(IDC_EULATEXT);
  return true;
}
