// SPDX-License-Identifier: MIT
#pragma once
// Paths named by the patcher's command file: relative to the launcher's folder, written
// with '\' separators.

#include <string>

#include "platform/Text.h"

namespace upkeep {

// The path in this platform's form, "." and ".." resolved, when it stays inside the
// launcher's folder: not absolute, no drive letter, not the folder itself, no ".." that
// climbs above it.
bool PatchPathInside(const std::string& raw, std::string& native);

// The part after the last separator (the whole path when it has none).
std::string PathName(const std::string& path);

using platform::EqualsNoCase;

}  // namespace upkeep
