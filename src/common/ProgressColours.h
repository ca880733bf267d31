// SPDX-License-Identifier: MIT
#pragma once
// The colours of every progress bar, kept in "Timeouts.ini" with the timeouts (see
// common/Timeouts.h, which reads and writes them). Window thread only.

#include "ui/Geometry.h"

extern ui::Colour ProgressBackColour;  // default 0,0,0
extern ui::Colour ProgressBarColour;   // default 0,128,128
