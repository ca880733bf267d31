// SPDX-License-Identifier: MIT
#include "common/ErrorLog.h"

#include <mutex>

#include "common/LauncherFiles.h"
#include "platform/Clock.h"
#include "platform/Files.h"

namespace {

// Both threads append; one lock keeps their lines whole.
std::mutex g_logMutex;
std::function<void(const std::string&)> g_sink;

// The log is a text-mode file: every line break is written as CR LF.
std::string ToTextMode(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string LogPath() { return ClientFolder() + "Velmora.err"; }

}  // namespace

void ClearErrorLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_sink) return;
  // The run that went wrong is often the one before the player asks for help: its log
  // is kept as the one previous generation.
  platform::Files& fs = platform::Fs();
  const std::string log = LogPath(), previous = log + ".1";
  if (!fs.Exists(log)) return;
  fs.Delete(previous);
  if (!fs.Move(log, previous)) fs.Delete(log);
}

void SetErrorLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_sink = std::move(sink);
}

void LogError(const std::string& text) {
  try {
    std::string line = platform::FormatLocalTime("[%H:%M:%S] ") + ToTextMode(text) + "\r\n";
    {
      std::lock_guard<std::mutex> lock(g_logMutex);
      if (g_sink) {
        g_sink(text);
        return;
      }
    }
    std::string path = LogPath();
    std::lock_guard<std::mutex> lock(g_logMutex);
    platform::Fs().AppendFile(path, line);
  } catch (...) {
    // The log never fails visibly: the message is lost.
  }
}

namespace {
constexpr std::size_t kShownSkippedLines = 10;
constexpr std::size_t kShownLineBytes = 120;
}  // namespace

void SkippedLines::Add(std::size_t number, const std::string& line) {
  if (++m_count > kShownSkippedLines) return;
  std::string text = "Skipped line " + std::to_string(number) + " of '" + m_file + "'";
  if (m_showText) {
    text += ": '" + line.substr(0, kShownLineBytes) + "'";
    if (line.size() > kShownLineBytes) text += "...";
  }
  LogError(text);
}

SkippedLines::~SkippedLines() {
  if (m_count > kShownSkippedLines)
    LogError("Skipped " + std::to_string(m_count - kShownSkippedLines) + " more lines of '" + m_file + "'");
}
