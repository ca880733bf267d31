// SPDX-License-Identifier: MIT
#pragma once
// The wxWidgets (GTK3) front end. It has no main loop of its own: the launcher is a
// sequence of modal windows, each running its own loop.

#include <memory>

#include "ui/FrontEnd.h"

// nullptr when no display can be opened (the caller then falls back or ends).
std::unique_ptr<ui::FrontEnd> CreateWxFrontEnd(int& argc, char** argv);

// A check of the toolkit failing, as one fails inside it: where that goes (the problem
// log, never a dialog) is the front end's to decide, and the tests' to see.
void FailToolkitCheck(const char* what);
