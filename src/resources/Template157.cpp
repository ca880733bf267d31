// SPDX-License-Identifier: MIT
#include "ui/Template.h"

// The window that offers to log in with a character the server still has active.
extern const ui::DialogTemplate kTemplate157 = {
    157, "You already have a character logged in...", "MS Sans Serif", 8, 223, 122,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::ModalFrame,
    {
        {1, ui::ControlKind::OwnerDrawButton, "Login", 86, 101, 50, 14, ui::style::TabStop, ""},
        // Sunken frame around the message.
        {1055, ui::ControlKind::Static, "", 7, 6, 209, 76, ui::style::Border, ""},
        {1054, ui::ControlKind::ProgressBar, "", 7, 85, 209, 13, ui::style::Smooth | ui::style::Border, ""},
        {2, ui::ControlKind::PushButton, "", 185, 102, 31, 13, ui::style::Hidden | ui::style::TabStop, ""},
    }};
