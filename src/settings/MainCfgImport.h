// SPDX-License-Identifier: MIT
#pragma once
// The legacy settings file Main.cfg, brought into the preferences once: start-up calls
// this after the default preferences are loaded and before the user's, so the user file
// still overrides what Main.cfg gave.
//   LoadPreferences(defaults, true); ImportMainCfg(); LoadPreferences(user, false);

#include <string>

class Preferences;

// PrefsFolder() + "Main.cfg" into the table, then deleted (a message box when that fails);
// LauncherDataFolder() + "VelmoraLauncher.prefs" is deleted in every case.
void ImportMainCfg();
void ImportMainCfg(Preferences& table, const std::string& prefsFolder, const std::string& launcherDataFolder);
