// SPDX-License-Identifier: MIT
#include "windows/MainWindowFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/ErrorLog.h"
#include "platform/Text.h"

using platform::TextLines;

namespace {

// Callers that want no report pass a null pointer.
void Skip(SkippedLines* skipped, std::size_t number, const std::string& line) {
  if (skipped) skipped->Add(number, line);
}

}  // namespace

void ParseProfessions(const std::string& text, std::vector<std::string>& professions, SkippedLines* skipped) {
  std::size_t number = 0;
  for (const std::string& line : TextLines(text)) {
    // Blank and comment lines count too, so a reported number is the line's position in the text,
    // from 1.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::size_t eq = line.find('=');
    // A line without "=" gets -1 and is skipped below. A number too large for long is clamped by
    // strtol and fails the upper limit.
    long index = eq == std::string::npos ? -1 : std::strtol(line.substr(0, eq).c_str(), nullptr, 10);
    if (index < 0 || index > kMaxProfessionIndex) {
      Skip(skipped, number, line);
      continue;
    }
    std::string name = line.substr(eq + 1);
    auto at = static_cast<std::size_t>(index);
    if (at >= professions.size()) {
      // With two names in the table, "5=X" grows it to six and leaves 2 to 4 empty.
      professions.resize(at + 1);
      professions[at] = name;
    } else {
      // With A, B, C in the table, "1=X" gives A, X, B, C: the line inserts and does not replace.
      professions.insert(professions.begin() + static_cast<std::ptrdiff_t>(at), name);
    }
  }
}

void ParsePlayfields(const std::string& text, std::map<std::string, std::string>& playfields,
                     SkippedLines* skipped) {
  std::size_t named = 0, nameBytes = 0, number = 0;
  for (const std::string& line : TextLines(text)) {
    ++number;
    std::size_t semi = line.find(';');
    if (semi == std::string::npos) {
      if (!line.empty()) Skip(skipped, number, line);
      continue;
    }
    std::string numbers = line.substr(0, semi);
    std::string name = line.substr(semi + 1);
    auto first = static_cast<std::uint32_t>(std::atol(numbers.c_str()));
    std::uint32_t end = first + 1;
    std::size_t dash = numbers.find('-');
    // The end is exclusive: "100-103;Name" maps 100, 101 and 102.
    if (dash != std::string::npos) end = static_cast<std::uint32_t>(std::atol(numbers.c_str() + dash + 1));
    // The first test keeps the unsigned difference from wrapping. A reversed range such as "5-3"
    // passes here, and the loop below then maps nothing.
    if (end > first && end - first > kMaxPlayfieldRange) {
      Skip(skipped, number, line);
      continue;
    }
    for (std::uint32_t n = first; n < end; ++n) {
      char key[16];
      // Ends the whole parse, keeping what is already mapped. Subtracting from the limit cannot
      // wrap, because nameBytes never exceeds it.
      if (named == kMaxPlayfieldEntries || kMaxPlayfieldNameBytes - nameBytes < name.size()) return;
      ++named;
      nameBytes += name.size();
      std::snprintf(key, sizeof key, "%u", n);
      // A number named again takes the later name, though both count towards the limits.
      playfields[key] = name;
    }
  }
}
