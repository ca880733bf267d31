#pragma once
// Programs the launcher starts and does not wait for (the patcher, a new launcher). A
// failure is only logged: the launcher goes on as it would have after the start.

#include <string>

void StartProgram(const std::string& commandLine);
