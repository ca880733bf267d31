// SPDX-License-Identifier: MIT
#include "dimensions/ServerInfo_c.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "platform/Text.h"
#include "ui/MessageBox.h"

namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

using platform::EqualsNoCase;

std::size_t SkipLineEnds(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsLineEnd(text[pos])) ++pos;
  return pos;
}

// A plain decimal conversion: leading blanks, an optional sign, digits up to the first
// other character; no digits give 0. Out-of-range values are clamped.
std::int32_t DecimalValue(const std::string& item) {
  long v = std::strtol(item.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::vector<std::int32_t> SplitPorts(const std::string& value) {
  std::vector<std::int32_t> ports;
  // A cursor, not erasing each item: a long line must cost its length once.
  std::size_t at = 0;
  while (at < value.size()) {
    std::size_t comma = value.find(',', at);
    if (comma == std::string::npos) comma = value.size();
    ports.push_back(DecimalValue(value.substr(at, comma - at)));
    at = comma < value.size() ? comma + 1 : comma;
  }
  return ports;
}

void ServerInfo_c::Reset() { *this = ServerInfo_c(); }

bool ServerInfo_c::ParseEntry(std::string& text) {
  std::size_t pos = 0;
  const bool found = ParseEntry(text, pos);
  text.erase(0, pos);
  return found;
}

bool ServerInfo_c::ParseEntry(std::string_view text, std::size_t& pos) {
  Reset();
  // Every step moves the cursor on: erasing each line from the front of the text would
  // make a list of many lines cost the square of its size.
  const std::size_t start = text.find("STARTINFO", pos);
  if (start == std::string_view::npos) return false;
  pos = SkipLineEnds(text, start + 9);

  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);

    if (EqualsNoCase(line, "ENDINFO")) {
      if (!m_strDescription.empty() && !m_strConnect.empty() && !m_strVersion.empty() && !m_Ports.empty())
        return true;
      ui::AppMessageBox("Missing data from dimensions!");
      return false;
    }

    std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) {
      std::size_t keyEnd = eq;
      while (keyEnd > 0 && IsSpace(line[keyEnd - 1])) --keyEnd;
      // Leading blanks do not count either: "  Description  = Alpha" names description.
      std::size_t keyStart = 0;
      while (keyStart < keyEnd && IsSpace(line[keyStart])) ++keyStart;
      const std::string key(line.substr(keyStart, keyEnd - keyStart));
      std::size_t valueStart = eq + 1;
      while (valueStart < line.size() && IsSpace(line[valueStart])) ++valueStart;
      std::string value(line.substr(valueStart));

      if (EqualsNoCase(key, "connect")) {
        m_strConnect = std::move(value);
      } else if (EqualsNoCase(key, "url")) {
        m_strUrl = std::move(value);
      } else if (EqualsNoCase(key, "version")) {
        m_strVersion = std::move(value);
      } else if (EqualsNoCase(key, "description")) {
        m_strDescription = std::move(value);
      } else if (EqualsNoCase(key, "ports")) {
        for (std::int32_t p : SplitPorts(value)) m_Ports.push_back(p);
      } else if (EqualsNoCase(key, "displayname")) {
        m_strDisplayName = std::move(value);
      }
    }

    pos = SkipLineEnds(text, end);
  }
  return false;
}
