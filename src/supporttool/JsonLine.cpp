// SPDX-License-Identifier: MIT
#include "supporttool/JsonLine.h"

#include <cmath>
#include <cstdio>

#include "ui/FrontEnd.h"

namespace support {

// Builds the text of a JSON object by appending each member to one shared body through Field,
// which the typed methods call with their value already in JSON form. Infinity and NaN, which JSON
// can't express, become 0.
std::string ShortNumber(double value) {
  if (!std::isfinite(value)) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", value);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // 12.000 has become "12." by now.
  if (!s.empty() && s.back() == '.') s.pop_back();
  // -0.0001 rounds to "-0.000" and ends up here as "-0".
  return s == "-0" ? "0" : s;
}

// Escapes the key only; json goes in unchanged and must be valid.
JsonLine& JsonLine::Field(const std::string& key, const std::string& json) {
  if (!m_body.empty()) m_body += ',';
  m_body += "\"" + ui::JsonEscape(key) + "\":" + json;
  return *this;
}

JsonLine& JsonLine::Str(const std::string& key, const std::string& value) {
  return Field(key, "\"" + ui::JsonEscape(value) + "\"");
}
JsonLine& JsonLine::Int(const std::string& key, std::int64_t value) { return Field(key, std::to_string(value)); }
JsonLine& JsonLine::Num(const std::string& key, double value) { return Field(key, ShortNumber(value)); }
JsonLine& JsonLine::Bool(const std::string& key, bool value) { return Field(key, value ? "true" : "false"); }
JsonLine& JsonLine::Null(const std::string& key) { return Field(key, "null"); }
JsonLine& JsonLine::Raw(const std::string& key, const std::string& json) { return Field(key, json); }

}  // namespace support
