// SPDX-License-Identifier: MIT
#pragma once
// The text rules every part of the launcher reads and writes its words with: the lines
// of a file read in text mode, comparisons that ignore letter case (the C library's
// tolower, byte by byte, as the launcher always compared), and printf formatting. The
// platform reads its own files by them too, so they live at the bottom of the house.
//   for (const std::string& line : platform::TextLines(text))
//     if (platform::StartsWithNoCase(line, "General=")) ...

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A UTF-8 byte-order mark, as editors put it at the start of a text file; not text.
inline constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

inline std::string_view WithoutByteOrderMark(std::string_view text) {
  return text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? text.substr(kByteOrderMark.size()) : text;
}

// Split at LF, CR LF or a CR alone, as the editors of every system end lines; a
// byte-order mark at the start is dropped. A last line without an end still counts, an
// empty text has no lines. The views point into text.
inline std::vector<std::string_view> TextLineViews(std::string_view text) {
  text = WithoutByteOrderMark(text);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

// The same lines, as strings of their own.
inline std::vector<std::string> TextLines(std::string_view text) {
  const std::vector<std::string_view> views = TextLineViews(text);
  return std::vector<std::string>(views.begin(), views.end());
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

inline bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// An http or https address without control characters: the only addresses the page view
// loads and the browser is given. Everything else (file:, data:, javascript:, a program's
// own scheme, a bare path) could show the player's files, run script or start a program.
inline bool IsWebAddress(std::string_view url) {
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return false;
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// Sorts as the framework's sorted lists do: by lowered bytes.
inline bool LessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

inline std::string ToLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// printf into a string of whatever length it takes. Only the launcher's own format
// strings come here: texts from files and servers are %s arguments.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string s;
  if (n > 0) {
    s.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(s.data(), s.size(), fmt, again);
    s.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return s;
}

}  // namespace platform
