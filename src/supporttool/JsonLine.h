// SPDX-License-Identifier: MIT
#pragma once
// One JSON object built field by field, in the order given, for the support tool's
// one-object-per-line reports.
//   std::cout << JsonLine().Str("path", p).Null("actual").Text() << "\n";

#include <cstdint>
#include <string>

namespace support {

class JsonLine {
 public:
  JsonLine& Str(const std::string& key, const std::string& value);
  JsonLine& Int(const std::string& key, std::int64_t value);
  JsonLine& Num(const std::string& key, double value);  // up to three decimals
  JsonLine& Bool(const std::string& key, bool value);
  JsonLine& Null(const std::string& key);
  JsonLine& Raw(const std::string& key, const std::string& json);  // an object or array already made
  std::string Text() const { return "{" + m_body + "}"; }

 private:
  JsonLine& Field(const std::string& key, const std::string& json);
  std::string m_body;
};

// A number with up to three decimals and no trailing zeros: 12, 0.5, 1.234.
std::string ShortNumber(double value);

}  // namespace support
