// SPDX-License-Identifier: MIT
#include "supporttool/ProgressBar.h"

#include <cstdio>

#include "platform/Clock.h"
#include "platform/SystemInfo.h"

namespace support {

std::string ProgressLine(const std::string& label, std::size_t done, std::size_t total, const std::string& note,
                         int width) {
  const std::string count = " " + std::to_string(done) + "/" + std::to_string(total);
  std::string tail = count + (note.empty() ? "" : " " + note);
  // The 3 stands for " [" and "]", and the last 1 keeps the final column free. With width 80,
  // "verify" and the tail " 5/10 12.3 MB" this is 80 - (6 + 3 + 13) - 1 = 57, then capped to 40.
  int barWidth = width - static_cast<int>(label.size() + 3 + tail.size()) - 1;
  if (barWidth > 40) barWidth = 40;
  std::string line = label;
  if (barWidth >= 5) {
    // 5 of 10 on 40 cells fills 20. done must not exceed total, because the dots are counted by an
    // unsigned subtraction.
    const std::size_t filled = total == 0 ? 0 : done * static_cast<std::size_t>(barWidth) / total;
    line += " [" + std::string(filled, '#') + std::string(static_cast<std::size_t>(barWidth) - filled, '.') + "]";
  }
  line += tail;
  if (width > 1 && line.size() >= static_cast<std::size_t>(width)) line.resize(static_cast<std::size_t>(width) - 1);
  return line;
}

ProgressBar::ProgressBar(std::string label, bool enabled) : m_label(std::move(label)), m_enabled(enabled) {}

void ProgressBar::Show(std::size_t done, std::size_t total, const std::string& note) {
  if (!m_enabled) return;
  // A redraw per file would cost more than the hashing of small files.
  const std::uint64_t now = platform::Clk().TickMs();
  // The first draw and the one that reaches total are never skipped, so the bar appears at once
  // and ends on the full count.
  if (m_drawn && done < total && now - m_lastMs < 50) return;
  m_lastMs = now;
  const std::string line = ProgressLine(m_label, done, total, note, platform::TerminalColumns());
  // The carriage return and the erase sequence wipe the old line first, so a shorter text leaves
  // no remains.
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
  m_drawn = true;
}

void ProgressBar::Clear() {
  if (!m_drawn) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  m_drawn = false;
}

}  // namespace support
