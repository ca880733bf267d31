// SPDX-License-Identifier: MIT
#include "frontends/headless/ScriptReader.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace headless {

// Works on raw, not text, so trailing blanks survive. With raw "set 5  a " and two words, the loop
// stops after "5", one blank is dropped and " a " comes back.
std::string ScriptLine::After(std::size_t words) const {
  std::size_t pos = 0;
  for (std::size_t w = 0; w < words; ++w) {
    while (pos < raw.size() && (raw[pos] == ' ' || raw[pos] == '\t')) ++pos;
    while (pos < raw.size() && raw[pos] != ' ' && raw[pos] != '\t') ++pos;
  }
  if (pos < raw.size() && (raw[pos] == ' ' || raw[pos] == '\t')) ++pos;
  return pos < raw.size() ? raw.substr(pos) : std::string();
}

std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool ParseInt(const std::string& s, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol sets errno only on failure, so an older error must be cleared first.
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  // errno catches what does not fit a long, the comparisons what does not fit an int where long is
  // wider, and *end any trailing character. out is left untouched on failure.
  if (errno || *end || v < -2147483647L - 1 || v > 2147483647L) return false;
  out = static_cast<int>(v);
  return true;
}

void ScriptReader::Load(std::istream& in) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // LoadFile opens in binary mode, so the carriage return of a CRLF line is still there.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = Trim(line);
    // Past this test the line has a visible character, so the search for the first non-blank below
    // always finds one.
    if (t.empty() || t[0] == '#') continue;
    // `set` takes the rest of the line as written, trailing blanks included.
    m_lines.push_back({number, t, line.substr(line.find_first_not_of(" \t"))});
  }
}

bool ScriptReader::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  Load(in);
  return true;
}

bool ScriptReader::Next(ScriptLine& out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_lines.empty()) return false;
  out = m_lines.front();
  m_lines.pop_front();
  return true;
}

}  // namespace headless
