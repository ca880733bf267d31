// SPDX-License-Identifier: MIT
#include "settings/SettingsText.h"

#include <cctype>
#include <cstdio>
#include <limits>

// Converts between text and 32-bit numbers. The reader gathers digits in a wider type and stops at
// the limit; the writers use a 16-byte buffer, enough for -2147483648 and its terminator, 12
// bytes.
std::int32_t ReadLeadingInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  // A magnitude without sign: 2147483648 after a minus, otherwise 2147483647. It is negated in 64
  // bits because 32 bits cannot hold 2147483648.
  const long long limit = negative ? -static_cast<long long>(std::numeric_limits<std::int32_t>::min())
                                   : std::numeric_limits<std::int32_t>::max();
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > limit) {
      v = limit;
      break;
    }
  }
  return static_cast<std::int32_t>(negative ? -v : v);
}

std::string FormatInt(std::int32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", value);
  return buf;
}

std::string FormatUnsigned(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u", value);
  return buf;
}
