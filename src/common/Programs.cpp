// SPDX-License-Identifier: MIT
#include "common/Programs.h"

#include "common/ErrorLog.h"
#include "platform/Process.h"

namespace {

std::optional<std::string> g_restart;

}  // namespace

void StartProgram(const std::string& commandLine) {
  if (!platform::StartProcess(commandLine)) LogError("Could not start program: " + commandLine);
}

// One request is held at a time; a later one replaces it.
void RequestLauncherRestart(const std::string& commandLine) { g_restart = commandLine; }

std::optional<std::string> TakeLauncherRestart() {
  std::optional<std::string> restart = std::move(g_restart);
  // Moving from an optional leaves it engaged, so without the reset a second take would return a
  // leftover text and not nothing.
  g_restart.reset();
  return restart;
}

void StartLauncherAgain(const std::string& commandLine) {
  if (!platform::StartProcess(commandLine, true)) LogError("Could not start program: " + commandLine);
}
