// SPDX-License-Identifier: MIT
#include "ui/Template.h"

// The GUI page of the settings sheet: the game interface's skin file and chat font.
extern const ui::DialogTemplate kTemplate161 = {
    161, "GUI", "MS Shell Dlg", 8, 235, 110, ui::dialogstyle::Child,
    {
        {-1, ui::ControlKind::GroupBox, "Skin", 7, 7, 221, 34, 0, ""},
        {1064, ui::ControlKind::Edit, "", 15, 20, 111, 12,
         ui::style::ReadOnly | ui::style::AutoHScroll | ui::style::Border | ui::style::TabStop, ""},
        {1065, ui::ControlKind::PushButton, "Change", 130, 19, 40, 14, ui::style::TabStop, ""},
        {1066, ui::ControlKind::PushButton, "Set Default", 174, 19, 48, 14, ui::style::TabStop, ""},
        {-1, ui::ControlKind::Static, "Font", 15, 52, 100, 8, 0, ""},
        {1059, ui::ControlKind::Static, "", 15, 62, 100, 12, ui::style::Border | ui::style::VCentre, ""},
        {-1, ui::ControlKind::Static, "Size", 120, 52, 30, 8, 0, ""},
        {1060, ui::ControlKind::Static, "", 120, 62, 30, 12, ui::style::Border | ui::style::VCentre, ""},
        {-1, ui::ControlKind::Static, "Style", 155, 52, 67, 8, 0, ""},
        {1061, ui::ControlKind::Static, "", 155, 62, 67, 12, ui::style::Border | ui::style::VCentre, ""},
        {1058, ui::ControlKind::PushButton, "Change", 130, 82, 40, 14, ui::style::TabStop, ""},
        {1057, ui::ControlKind::PushButton, "Set Default", 174, 82, 48, 14, ui::style::TabStop, ""},
    }};
