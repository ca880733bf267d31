// SPDX-License-Identifier: MIT
#pragma once
// Programs the launcher starts and does not wait for (the patcher, a new launcher). A
// failure is only logged: the launcher goes on as it would have after the start.

#include <optional>
#include <string>

void StartProgram(const std::string& commandLine);

// The launcher's own restart ("Velmora.exe" after the essential download) waits for the
// end of this launcher's exit routine, so the two never both touch the installation:
// RequestLauncherRestart asks for it, the exit routine takes it and starts the new
// launcher with the installation lock handed down.
void RequestLauncherRestart(const std::string& commandLine);
std::optional<std::string> TakeLauncherRestart();
void StartLauncherAgain(const std::string& commandLine);
