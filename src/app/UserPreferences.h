// SPDX-License-Identifier: MIT
#pragma once
// The player's preferences file, read at start-up over the defaults.

#include <string>

// A file that is there but cannot be read is moved aside under a name that says so,
// before the exit's save could replace it, and the player is told. False when it could
// not be kept: nothing may save over it then.
bool LoadUserPreferences(const std::string& path);
