#pragma once
// Small text rules that every part of the launcher reads its files and words with: the
// lines of a file read in text mode, and comparisons that ignore letter case (the C
// library's tolower, byte by byte, as the launcher always compared).
//   for (const std::string& line : platform::TextLines(text))
//     if (platform::StartsWithNoCase(line, "General=")) ...

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Split at LF, a CR before the LF dropped; a last line without LF still counts, an
// empty text has no lines.
inline std::vector<std::string> TextLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    std::string line(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

}  // namespace platform
