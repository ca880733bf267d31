// SPDX-License-Identifier: MIT
#include "ui/Template.h"

// The end user agreement. Another launcher finds this window by its caption, so the
// caption must not change.
extern const ui::DialogTemplate kTemplate152 = {
    152, "End User License Agreement:", "MS Sans Serif", 8, 351, 234,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::SysMenu | ui::dialogstyle::ModalFrame,
    {
        {1, ui::ControlKind::PushButton, "I Accept", 7, 213, 76, 14, ui::style::DefaultButton | ui::style::TabStop, ""},
        {2, ui::ControlKind::PushButton, "I Decline", 269, 213, 76, 14, ui::style::TabStop, ""},
        {1035, ui::ControlKind::Edit, "", 7, 7, 337, 181,
         ui::style::MultiLine | ui::style::ReadOnly | ui::style::VScroll | ui::style::Border | ui::style::TabStop, ""},
        {-1, ui::ControlKind::Static,
         "Click \"I Accept\" if you agree to the terms presented by the EULA. If you do not agree, click \"I Decline\".",
         11, 192, 330, 17, ui::style::Centre, ""},
    }};
