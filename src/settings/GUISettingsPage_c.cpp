// SPDX-License-Identifier: MIT
#include "settings/GUISettingsPage_c.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/Files.h"
#include "platform/Text.h"
#include "prefs/Preferences.h"
#include "settings/SettingsText.h"
#include "ui/FrontEnd.h"
#include "ui/MessageBox.h"

namespace {

}  // namespace

// Fills the tab's controls from the preferences when the page opens, lets the buttons change only
// those controls, and writes them back in OnOK, so closing the sheet any other way stores nothing.
// The preference ChatFontSize counts tenths of a point while the size control shows whole points,
// so values are divided or multiplied by 10 on the way between them. The two functions at the top
// translate between a style name and the bold and italic flags that the font dialog works with.
std::string FontStyleName(bool bold, bool italic) {
  if (bold && italic) return "Bold Italic";
  if (bold) return "Bold";
  if (italic) return "Italic";
  return "Regular";
}

// Searches the lower-cased name for the words anywhere in it, so "Bold Oblique" sets both flags
// and the order of the words does not matter. Both outputs are overwritten whatever they held
// before.
void ParseFontStyle(const std::string& style, bool& bold, bool& italic) {
  const std::string s = platform::ToLower(style);
  bold = s.find("bold") != std::string::npos;
  italic = s.find("italic") != std::string::npos || s.find("oblique") != std::string::npos;
}

bool GUISettingsPage_c::OnInitDialog() {
  PropertyPage::OnInitDialog();
  auto& prefs = Preferences::Instance();
  SetItemText(IDC_FONTNAME, prefs.Get("ChatFontName").AsString());
  // The division drops the fraction: a stored 145 shows as 14, and OnOK then stores 140.
  SetItemText(IDC_FONTSIZE, FormatInt(prefs.Get("ChatFontSize").AsInt32() / 10));
  SetItemText(IDC_FONTSTYLE, prefs.Get("ChatFontStyle").AsString());
  SetItemText(IDC_SKINFILE, prefs.Get("GUISkin").AsString());
  return true;
}

bool GUISettingsPage_c::OnCommand(int id, int notification) {
  if (notification != ui::BN_CLICKED) return false;
  switch (id) {
    case IDC_CHANGESKIN: OnChangeSkin(); return true;
    case IDC_SETDEFAULTSKIN: OnSetDefaultSkin(); return true;
    case IDC_CHANGEFONT: OnChangeFont(); return true;
    case IDC_SETDEFAULTFONT: OnSetDefaultFont(); return true;
    default: return false;
  }
}

void GUISettingsPage_c::OnChangeSkin() {
  // A file dialog may move the process's current folder; the launcher's relative paths
  // depend on it.
  const std::string folder = platform::WorkingFolder();
  ui::FileDialogRequest req;
  req.open = true;
  req.title = "Please select a skin-file to use:";
  req.filter = "GUI Files|*.uvgi||";
  req.initialFolder = folder + "/cd_image/textures/archives/";
  req.fileName = GetItemText(IDC_SKINFILE);
  if (req.fileName.size() > 999) req.fileName.resize(999);  // the name buffer holds 1000 characters
  // Stays empty without a front end or when the dialog gives no choice; the skin control then
  // keeps its text.
  std::optional<std::string> chosen;
  if (ui::HasFrontEnd()) chosen = ui::Front().ShowFileDialog(req);
  if (chosen) SetItemText(IDC_SKINFILE, *chosen);
  platform::ChangeWorkingFolder(folder);
}

void GUISettingsPage_c::OnSetDefaultSkin() {
  // Only the answer No stops here; any other answer goes on to set the default.
  if (ui::MessageBox("Are you sure you would like to set the default skin ?", ui::kAppCaption, ui::Buttons::YesNo,
                     ui::Icon::None, this) == ui::Answer::No)
    return;
  SetItemText(IDC_SKINFILE, kDefaultSkin);
}

void GUISettingsPage_c::ShowFont(const std::string& face, int tenths, const std::string& style) {
  SetItemText(IDC_FONTNAME, face);
  SetItemText(IDC_FONTSIZE, FormatInt(tenths / 10));
  SetItemText(IDC_FONTSTYLE, style);
}

void GUISettingsPage_c::OnChangeFont() {
  // The stored font, not the controls: cancelling puts it back.
  auto& prefs = Preferences::Instance();
  std::string face = prefs.Get("ChatFontName").AsString();
  int size = prefs.Get("ChatFontSize").AsInt32();
  std::string style = prefs.Get("ChatFontStyle").AsString();

  ui::FontDialogRequest req;
  req.initial.faceName = face;
  // A stored 145 becomes 140 here, while size itself keeps 145 for the case that nothing is
  // chosen.
  req.initial.pointSizeTenths = (size / 10) * 10;  // the dialog starts from whole points
  ParseFontStyle(style, req.initial.bold, req.initial.italic);
  req.minPointSize = 5;
  req.maxPointSize = 48;
  req.effects = false;
  std::optional<ui::FontChoice> chosen;
  if (ui::HasFrontEnd()) chosen = ui::Front().ShowFontDialog(req);
  if (chosen) {
    face = chosen->faceName;
    size = chosen->pointSizeTenths;
    style = FontStyleName(chosen->bold, chosen->italic);
  }
  // Runs without a choice too, so a font put in the controls earlier but not yet stored gives way
  // to the stored one.
  ShowFont(face, size, style);
}

void GUISettingsPage_c::OnSetDefaultFont() {
  if (ui::MessageBox("Are you sure you would like to set the default font ?", ui::kAppCaption, ui::Buttons::YesNo,
                     ui::Icon::None, this) == ui::Answer::No)
    return;
  ShowFont(kDefaultFontName, kDefaultFontPoints * 10, kDefaultFontStyle);
}

void GUISettingsPage_c::OnOK() {
  auto& prefs = Preferences::Instance();
  prefs.Set("ChatFontName", Variant(GetItemText(IDC_FONTNAME)));
  // Multiplied in 64 bits, because ten times a large 32-bit number would overflow. A typed
  // 300000000 gives 3000000000 tenths, which the clamp below brings down to 2147483647; a text
  // without a number gives 0.
  const long long tenths = static_cast<long long>(ReadLeadingInt(GetItemText(IDC_FONTSIZE))) * 10;
  prefs.Set("ChatFontSize", Variant(static_cast<std::int32_t>(std::clamp<long long>(tenths, INT32_MIN, INT32_MAX))));
  prefs.Set("ChatFontStyle", Variant(GetItemText(IDC_FONTSTYLE)));
  prefs.Set("GUISkin", Variant(GetItemText(IDC_SKINFILE)));
  PropertyPage::OnOK();
}
