// SPDX-License-Identifier: MIT
#include "ui/Template.h"

// The display device selector: one line per driver and 3D device.
extern const ui::DialogTemplate kTemplate170 = {
    170, "Select Display Device", "MS Shell Dlg", 8, 342, 153,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::SysMenu | ui::dialogstyle::ModalFrame |
        ui::dialogstyle::Centre,
    {
        {1119, ui::ControlKind::ListBox, "", 7, 7, 328, 118, ui::style::VScroll | ui::style::Border | ui::style::TabStop, ""},
        {1, ui::ControlKind::PushButton, "OK", 231, 132, 50, 14, ui::style::DefaultButton | ui::style::TabStop, ""},
        {2, ui::ControlKind::PushButton, "Cancel", 285, 132, 50, 14, ui::style::TabStop, ""},
    }};
