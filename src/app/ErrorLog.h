#pragma once
// The error log "Velmora.err" in the client folder: one stamped line per message.
// Safe from any thread; never fails visibly.

#include <string>

void ClearErrorLog();
void LogError(const std::string& text);
