// SPDX-License-Identifier: MIT
#pragma once
// The installation's folders, fixed at first use. Texts use '/' and end with '/'.

#include <string>

std::string RootFolder();
std::string ClientFolder();
std::string PrefsFolder();
std::string CdImageFolder();
// CdImageFolder() + "data/launcher/"
std::string LauncherDataFolder();
// The launcher executable's own folder, ending with the separator.
std::string LauncherExeFolder();

// Forgets the fixed folders, so a test can point the launcher at another installation.
void ResetFoldersForTest();
