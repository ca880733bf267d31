// SPDX-License-Identifier: MIT
#pragma once
// The error log "Velmora.err" in the client folder: one stamped line per message.
// Safe from any thread; never fails visibly.

#include <cstddef>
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

// The lines a reader of a text file passes over, logged so that a hand edit that does
// nothing can be found: the first few each with its number and text, then one count.
//   SkippedLines skipped(path);
//   for (...) if (!understood) skipped.Add(number, line);
class SkippedLines {
 public:
  explicit SkippedLines(std::string file, bool showText = true) : m_file(std::move(file)), m_showText(showText) {}
  ~SkippedLines();
  SkippedLines(const SkippedLines&) = delete;
  SkippedLines& operator=(const SkippedLines&) = delete;
  void Add(std::size_t number, const std::string& line);  // number counts from 1

 private:
  std::string m_file;
  bool m_showText;
  std::size_t m_count = 0;
};
