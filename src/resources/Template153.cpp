// SPDX-License-Identifier: MIT
#include "ui/Template.h"

// The visual page of the settings sheet: display device, mode and texture options.
extern const ui::DialogTemplate kTemplate153 = {
    153, "Visual", "MS Shell Dlg", 8, 235, 156, ui::dialogstyle::Child,
    {
        {-1, ui::ControlKind::GroupBox, "Rendering Device", 7, 4, 221, 29, 0, ""},
        {1113, ui::ControlKind::Static, "Not set yet", 15, 15, 161, 12, ui::style::Border | ui::style::VCentre, ""},
        {1112, ui::ControlKind::PushButton, "Change", 181, 14, 40, 14, ui::style::TabStop, ""},
        {-1, ui::ControlKind::GroupBox, "Resolution", 7, 36, 221, 46, 0, ""},
        {-1, ui::ControlKind::Static, "Predefined", 15, 49, 40, 8, 0, ""},
        {1021, ui::ControlKind::ComboBox, "", 58, 47, 90, 100,
         ui::style::DropDownList | ui::style::Sorted | ui::style::VScroll | ui::style::TabStop, ""},
        {1117, ui::ControlKind::CheckBox, "Run In Window", 156, 48, 66, 10, ui::style::AutoCheck | ui::style::TabStop, ""},
        {-1, ui::ControlKind::Static, "Custom", 15, 65, 40, 8, 0, ""},
        {1116, ui::ControlKind::Edit, "", 58, 63, 34, 12, ui::style::AutoHScroll | ui::style::Border | ui::style::TabStop, ""},
        {-1, ui::ControlKind::Static, "x", 95, 65, 6, 8, ui::style::Centre, ""},
        {1118, ui::ControlKind::Edit, "", 103, 63, 34, 12, ui::style::AutoHScroll | ui::style::Border | ui::style::TabStop, ""},
        {-1, ui::ControlKind::Static, "x", 140, 65, 6, 8, ui::style::Centre, ""},
        {1115, ui::ControlKind::ComboBox, "", 148, 63, 34, 60, ui::style::DropDownList | ui::style::TabStop, ""},
        {-1, ui::ControlKind::GroupBox, "Texture Quality", 7, 86, 106, 50, 0, ""},
        {1075, ui::ControlKind::RadioButton, "Low", 15, 98, 90, 10, ui::style::AutoCheck | ui::style::Group | ui::style::TabStop, ""},
        {1105, ui::ControlKind::RadioButton, "Medium", 15, 109, 90, 10, ui::style::AutoCheck, ""},
        {1077, ui::ControlKind::RadioButton, "High", 15, 120, 90, 10, ui::style::AutoCheck, ""},
        {-1, ui::ControlKind::GroupBox, "Texture Color Depth", 121, 86, 107, 50, 0, ""},
        {1107, ui::ControlKind::RadioButton, "16 BPP", 129, 98, 90, 10, ui::style::AutoCheck | ui::style::Group | ui::style::TabStop, ""},
        {1108, ui::ControlKind::RadioButton, "16/32 BPP", 129, 109, 90, 10, ui::style::AutoCheck, ""},
        {1109, ui::ControlKind::RadioButton, "32 BPP", 129, 120, 90, 10, ui::style::AutoCheck, ""},
        {1110, ui::ControlKind::CheckBox, "Compressed Textures", 7, 141, 120, 10, ui::style::AutoCheck | ui::style::TabStop, ""},
    }};
