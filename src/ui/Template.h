// SPDX-License-Identifier: MIT
#pragma once
// Dialog templates as data. Both front ends build their windows from these, so a
// layout is written once, in dialog units, as the original resource script had it.
//   const ui::DialogTemplate* t = ui::FindTemplate(102);
//   for (const auto& c : t->controls) ...

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

enum class ControlKind {
  PushButton,     // plain or default push button
  OwnerDrawButton,// skinned push button, painted by the dialog's OnDrawItem
  CheckBox,
  RadioButton,
  GroupBox,
  Static,         // label; an empty, invisible one may only mark an area
  Edit,
  ComboBox,       // see ControlStyle::DropDown / DropDownList / Sorted
  ListBox,
  ProgressBar,
  WebBrowser,     // the embedded page view
  Slider,
  Picture,
};

// Style bits that matter to the front ends; named after the framework styles they stand for.
namespace style {
constexpr std::uint32_t Hidden = 1u << 0;        // not WS_VISIBLE
constexpr std::uint32_t Disabled = 1u << 1;      // WS_DISABLED
constexpr std::uint32_t DefaultButton = 1u << 2; // BS_DEFPUSHBUTTON
constexpr std::uint32_t Password = 1u << 3;      // ES_PASSWORD
constexpr std::uint32_t MultiLine = 1u << 4;     // ES_MULTILINE
constexpr std::uint32_t ReadOnly = 1u << 5;      // ES_READONLY
constexpr std::uint32_t VScroll = 1u << 6;       // WS_VSCROLL
constexpr std::uint32_t AutoHScroll = 1u << 7;   // ES_AUTOHSCROLL
constexpr std::uint32_t Border = 1u << 8;        // WS_BORDER / WS_EX_CLIENTEDGE
constexpr std::uint32_t DropDown = 1u << 9;      // CBS_DROPDOWN: editable combo box
constexpr std::uint32_t DropDownList = 1u << 10; // CBS_DROPDOWNLIST
constexpr std::uint32_t Sorted = 1u << 11;       // CBS_SORT / LBS_SORT
constexpr std::uint32_t RightAlign = 1u << 12;   // SS_RIGHT / ES_RIGHT
constexpr std::uint32_t Centre = 1u << 13;       // SS_CENTER
constexpr std::uint32_t Transparent = 1u << 14;  // WS_EX_TRANSPARENT
constexpr std::uint32_t Smooth = 1u << 15;       // PBS_SMOOTH
constexpr std::uint32_t Number = 1u << 16;       // ES_NUMBER: digits only
constexpr std::uint32_t LeftText = 1u << 17;     // BS_LEFTTEXT: check box text on the left
constexpr std::uint32_t VCentre = 1u << 18;      // BS_VCENTER / SS_CENTERIMAGE
constexpr std::uint32_t TabStop = 1u << 19;      // WS_TABSTOP
constexpr std::uint32_t AutoCheck = 1u << 20;    // BS_AUTOCHECKBOX
constexpr std::uint32_t Group = 1u << 21;        // WS_GROUP: the first radio button of a group
}  // namespace style

// Window styles of the dialog itself.
namespace dialogstyle {
constexpr std::uint32_t Caption = 1u << 0;
constexpr std::uint32_t SysMenu = 1u << 1;
constexpr std::uint32_t MinimizeBox = 1u << 2;
constexpr std::uint32_t MaximizeBox = 1u << 3;
constexpr std::uint32_t ModalFrame = 1u << 4;
constexpr std::uint32_t Centre = 1u << 5;     // DS_CENTER
constexpr std::uint32_t Child = 1u << 6;      // property page
constexpr std::uint32_t Popup = 1u << 7;
}  // namespace dialogstyle

struct ControlTemplate {
  int id = -1;  // -1: a static without id (IDC_STATIC)
  ControlKind kind = ControlKind::Static;
  std::string text;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  std::uint32_t style = 0;
  std::string classId;  // for ActiveX-like controls (the web browser)
};

struct DialogTemplate {
  int id = 0;
  std::string caption;
  std::string fontName;
  int pointSize = 8;
  int cx = 0, cy = 0;  // dialog units
  std::uint32_t style = 0;
  std::vector<ControlTemplate> controls;
};

// The templates of src/resources/ (one file each, Template<ID>.cpp, defining
// `extern const ui::DialogTemplate kTemplate<ID> = {...};`); nullptr for an unknown id.
const DialogTemplate* FindTemplate(int id);

}  // namespace ui
