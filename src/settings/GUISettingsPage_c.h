// SPDX-License-Identifier: MIT
#pragma once
// The GUI tab: the game interface's skin file and chat font. The values live in the
// controls until the sheet closes with OK.

#include <string>

#include "ui/PropertySheet.h"

class GUISettingsPage_c : public ui::PropertyPage {
 public:
  enum {
    IDD = 161,
    IDC_SETDEFAULTFONT = 1057,
    IDC_CHANGEFONT = 1058,
    IDC_FONTNAME = 1059,
    IDC_FONTSIZE = 1060,
    IDC_FONTSTYLE = 1061,
    IDC_SKINFILE = 1064,
    IDC_CHANGESKIN = 1065,
    IDC_SETDEFAULTSKIN = 1066,
  };

  static constexpr const char* kDefaultSkin = "cd_image\\textures\\archives\\guigfx.uvgi";
  static constexpr const char* kDefaultFontName = "Verdana";
  static constexpr int kDefaultFontPoints = 14;
  static constexpr const char* kDefaultFontStyle = "Regular";

  GUISettingsPage_c() : PropertyPage(IDD) {}

  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id, int notification) override;

  void OnChangeSkin();
  void OnSetDefaultSkin();
  void OnChangeFont();
  void OnSetDefaultFont();

 private:
  void ShowFont(const std::string& face, int tenths, const std::string& style);
};

// The style name a font dialog's choice stands for, and back: "Regular", "Bold", "Italic",
// "Bold Italic". A style name of no such form reads as neither bold nor italic.
std::string FontStyleName(bool bold, bool italic);
void ParseFontStyle(const std::string& style, bool& bold, bool& italic);
