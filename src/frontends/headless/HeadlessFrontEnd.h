// SPDX-License-Identifier: MIT
#pragma once
// The front end without windows: scripted answers in, a JSON-lines transcript out.
// VELMORA_UI_SCRIPT names the script file (one verb or answer per line);
// VELMORA_UI_TRANSCRIPT names the transcript file (stderr when unset).
// The full contract is in the README, section "Automation".

#include <memory>

#include "ui/FrontEnd.h"

std::unique_ptr<ui::FrontEnd> CreateHeadlessFrontEnd();
