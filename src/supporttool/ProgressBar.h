// SPDX-License-Identifier: MIT
#pragma once
// A progress bar on standard error, drawn only when a person watches there (a terminal),
// so a report piped into a file or a script stays clean.
//   ProgressBar bar("verify", platform::StandardErrorIsTerminal());
//   bar.Show(done, total, "12.3 MB");  ...  bar.Clear();

#include <cstddef>
#include <cstdint>
#include <string>

namespace support {

class ProgressBar {
 public:
  ProgressBar(std::string label, bool enabled);
  ~ProgressBar() { Clear(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Show(std::size_t done, std::size_t total, const std::string& note = {});
  // Takes the bar off the line, so what follows starts on a clean one.
  void Clear();

 private:
  std::string m_label;
  bool m_enabled;
  bool m_drawn = false;
  std::uint64_t m_lastMs = 0;
};

// The bar's text for a width: "verify [#####.....]  5/10 note", cut to the width.
std::string ProgressLine(const std::string& label, std::size_t done, std::size_t total, const std::string& note,
                         int width);

}  // namespace support
