// SPDX-License-Identifier: MIT
#include "ui/Template.h"

// The connection page of the settings sheet: the two network timeouts and disconnect reports.
extern const ui::DialogTemplate kTemplate107 = {
    107, "Connection", "MS Shell Dlg", 8, 235, 73, ui::dialogstyle::Child,
    {
        {-1, ui::ControlKind::GroupBox, "Timeouts", 7, 7, 221, 42, 0, ""},
        {-1, ui::ControlKind::Static, "Client-to-Server communication timeout:", 15, 20, 150, 8, 0, ""},
        {1037, ui::ControlKind::Edit, "", 170, 18, 50, 12,
         ui::style::Number | ui::style::RightAlign | ui::style::AutoHScroll | ui::style::Border | ui::style::TabStop, ""},
        {-1, ui::ControlKind::Static, "Dimension-check timeout:", 15, 34, 150, 8, 0, ""},
        {1038, ui::ControlKind::Edit, "", 170, 32, 50, 12,
         ui::style::Number | ui::style::RightAlign | ui::style::AutoHScroll | ui::style::Border | ui::style::TabStop, ""},
        {1097, ui::ControlKind::CheckBox, "Automatically report disconnect events to Tarvex?", 7, 56, 221, 10,
         ui::style::LeftText | ui::style::AutoCheck | ui::style::TabStop, ""},
    }};
