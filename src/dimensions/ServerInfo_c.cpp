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

void DropLineEnds(std::string& text) {
  std::size_t n = 0;
  while (n < text.size() && IsLineEnd(text[n])) ++n;
  text.erase(0, n);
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
  std::string rest = value;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string item = rest.substr(0, comma);
    ports.push_back(DecimalValue(item));
    rest.erase(0, item.size());
    if (!rest.empty() && rest[0] == ',') rest.erase(0, 1);
  }
  return ports;
}

void ServerInfo_c::Reset() { *this = ServerInfo_c(); }

bool ServerInfo_c::ParseEntry(std::string& text) {
  Reset();
  std::size_t start = text.find("STARTINFO");
  if (start == std::string::npos) return false;
  text.erase(0, start + 9);
  DropLineEnds(text);

  while (!text.empty()) {
    std::size_t end = 0;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    std::string line = text.substr(0, end);

    if (EqualsNoCase(line, "ENDINFO")) {
      if (!m_strDescription.empty() && !m_strConnect.empty() && !m_strVersion.empty() && !m_Ports.empty())
        return true;
      ui::AppMessageBox("Missing data from dimensions!");
      return false;
    }

    std::size_t eq = line.find('=');
    if (eq != std::string::npos) {
      std::size_t keyEnd = eq;
      while (keyEnd > 0 && IsSpace(line[keyEnd - 1])) --keyEnd;
      // Leading blanks do not count either: "  Description  = Alpha" names description.
      std::size_t keyStart = 0;
      while (keyStart < keyEnd && IsSpace(line[keyStart])) ++keyStart;
      std::string key = line.substr(keyStart, keyEnd - keyStart);
      std::size_t valueStart = eq + 1;
      while (valueStart < line.size() && IsSpace(line[valueStart])) ++valueStart;
      std::string value = line.substr(valueStart);

      if (EqualsNoCase(key, "connect")) {
        m_strConnect = value;
      } else if (EqualsNoCase(key, "url")) {
        m_strUrl = value;
      } else if (EqualsNoCase(key, "version")) {
        m_strVersion = value;
      } else if (EqualsNoCase(key, "description")) {
        m_strDescription = value;
      } else if (EqualsNoCase(key, "ports")) {
        for (std::int32_t p : SplitPorts(value)) m_Ports.push_back(p);
      } else if (EqualsNoCase(key, "displayname")) {
        m_strDisplayName = value;
      }
    }

    text.erase(0, end);
    DropLineEnds(text);
  }
  return false;
}
