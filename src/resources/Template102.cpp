// SPDX-License-Identifier: MIT
#include "ui/Template.h"

// The main window. It is resized to 800 x 600 pixels at start, so this size only
// matters for the first layout pass. 1019, 1000 and 1024 of the character group have
// no control in this layout.
namespace {
using namespace ui::style;
using K = ui::ControlKind;
// Given as the last field of entry 1022, the one WebBrowser control in the table; every other
// entry leaves that field empty.
constexpr const char* kBrowserClassId = "{8856F961-340A-11D0-A96B-00C04FD705A2}";
}  // namespace

// Each entry reads id, kind, text, x, y, width, height, style flags and class id. The login and
// character controls share the lower area: combo 1003 spans x 136 to 271 from y 161, while combo
// 1009 spans x 104 to 223 from y 163. The read-only edit 1023 covers browser 1022 in the same way,
// both starting at 2, 2. Only 1051, 1053 and 1052 start Hidden, so the table does not choose
// between overlapping controls. Before moving one, check it against the others that use the same
// space.
extern const ui::DialogTemplate kTemplate102 = {
    102, "Velmora Online", "MS Sans Serif", 8, 338, 239,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::SysMenu | ui::dialogstyle::MinimizeBox |
        ui::dialogstyle::MaximizeBox | ui::dialogstyle::ModalFrame,
    {
        {1003, K::ComboBox, "", 136, 161, 135, 57, DropDown | AutoHScroll | VScroll | TabStop, ""},
        {1004, K::Edit, "", 136, 177, 135, 12, Password | AutoHScroll | Border | TabStop, ""},
        {1, K::OwnerDrawButton, "&Login", 212, 221, 59, 14, DefaultButton | TabStop, ""},
        {1008, K::ComboBox, "", 136, 145, 200, 69, DropDownList | VScroll | TabStop, ""},
        {2, K::OwnerDrawButton, "&Cancel", 276, 221, 59, 14, Transparent | TabStop, ""},
        {1013, K::OwnerDrawButton, "&Settings", 276, 194, 59, 13, TabStop, ""},
        {1010, K::OwnerDrawButton, "&Account ...", 276, 177, 59, 13, TabStop, ""},
        {1062, K::OwnerDrawButton, "Delete Name", 276, 161, 59, 13, TabStop, ""},
        {1051, K::Static, "", 0, 131, 337, 107, Hidden, ""},
        {1029, K::CheckBox, "Play introduction movie", 136, 207, 134, 8, AutoCheck | VCentre | Transparent | TabStop, ""},
        {1022, K::WebBrowser, "", 2, 2, 334, 129, TabStop, kBrowserClassId},
        {1053, K::Static, "Progress:", 2, 132, 129, 8, RightAlign | Hidden, ""},
        {1052, K::ProgressBar, "", 135, 132, 200, 9, Smooth | Hidden, ""},
        {1017, K::Static, "Dimension:", 77, 147, 53, 8, RightAlign | Transparent, ""},
        {1012, K::Static, "Username:", 78, 163, 53, 8, RightAlign | Transparent, ""},
        {1015, K::Static, "Password:", 78, 179, 53, 8, RightAlign | Transparent, ""},
        {1023, K::Edit, "", 2, 2, 334, 130, MultiLine | ReadOnly | VScroll | Border, ""},
        {1034, K::OwnerDrawButton, "&Delete character", 163, 147, 59, 14, TabStop, ""},
        {1009, K::ComboBox, "", 104, 163, 119, 123, DropDownList | Sorted | VScroll | TabStop, ""},
        {1001, K::Static, "Level : 999", 233, 150, 97, 8, Transparent, ""},
        {1002, K::Static, "Breed Profession", 233, 160, 96, 8, Transparent, ""},
        {1011, K::Static, "Current location", 233, 170, 97, 8, Transparent, ""},
        {1018, K::Static, "Character name:", 105, 151, 55, 9, Transparent, ""},
        {1016, K::GroupBox, "Character info", 227, 142, 108, 40, 0, ""},
    }};
