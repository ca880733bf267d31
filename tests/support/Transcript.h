// SPDX-License-Identifier: MIT
#pragma once
// Reading the headless front end's transcript back: one JSON object a line.
//   for (const auto& line : testsupport::TranscriptLines(text))
//     if (testsupport::JsonField(line, "event") == "message") texts.push_back(testsupport::JsonField(line, "text"));

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The transcript's objects, empty lines left out.
inline std::vector<std::string> TranscriptLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The string field "name":"..." of one line, unescaped; "" when the line has none.
// A "\u00XX" gives back the byte XX the launcher had: the front end writes a byte that is
// not part of a UTF-8 character that way, so the text compares with what was shown.
inline std::string JsonField(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return {};
  std::string out;
  for (std::size_t i = at + key.size(); i < line.size() && line[i] != '"'; ++i) {
    if (line[i] != '\\' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    const char c = line[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        const unsigned v = static_cast<unsigned>(std::stoul(line.substr(i + 1, 4), nullptr, 16));
        i += 4;
        if (v < 0x100) {
          out += static_cast<char>(v);
        } else if (v < 0x800) {
          out += static_cast<char>(0xC0 | (v >> 6));
          out += static_cast<char>(0x80 | (v & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (v >> 12));
          out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (v & 0x3F));
        }
        break;
      }
      default: out += c;
    }
  }
  return out;
}

}  // namespace testsupport
