// SPDX-License-Identifier: MIT
#include "ui/Template.h"

// An empty template for windows the logic builds itself (tests, message-only windows).
extern const ui::DialogTemplate kTemplate0 = {0, "", "MS Sans Serif", 8, 0, 0, 0, {}};
