// SPDX-License-Identifier: MIT
#include "ui/Template.h"

// The small progress popup: its caption is the status line.
extern const ui::DialogTemplate kTemplate140 = {
    140, "", "MS Sans Serif", 8, 171, 20,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::Centre,
    {
        {1027, ui::ControlKind::ProgressBar, "", 7, 4, 156, 11, ui::style::Smooth | ui::style::Border, ""},
    }};
