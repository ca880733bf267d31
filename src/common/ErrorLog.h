#pragma once
// The error log "Velmora.err" in the client folder: one stamped line per message.
// Safe from any thread; never fails visibly.

#include <functional>
#include <string>

// Starts the run's log afresh: the last run's log becomes "Velmora.err.1" (replacing the
// one before), or is deleted when it cannot be renamed.
void ClearErrorLog();
void LogError(const std::string& text);

// Sends every logged text to sink instead of the file (empty: the file again). A program
// that must leave the installation untouched, such as the support tool, keeps the lines
// of the code it shares with the launcher this way.
void SetErrorLogSink(std::function<void(const std::string&)> sink);
