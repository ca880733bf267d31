// SPDX-License-Identifier: MIT
#include "prefs/TextScan.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace prefs_text {
namespace {

// Turns the number at the start of a string into an integer or float, and writes doubles back as
// text. Integer scans meet in ScanMagnitude, which gathers an unsigned magnitude capped at the
// caller's limit; the caller then applies the sign. ScanInt32 runs through ScanInt64 and narrows
// the result, while both float scans share ScanFloating over std::from_chars. Nothing is kept
// between calls, and a failed scan leaves the caller's value and used count unwritten.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int DigitValue(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return d >= 0 && d < base ? d : -1;
}

// Reads [blanks][sign]digits; the magnitude saturates at `limit`.
bool ScanMagnitude(const std::string& text, int base, std::uint64_t limit, bool* negative,
                   std::uint64_t* magnitude, std::size_t* used) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  *negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    *negative = text[i] == '-';
    ++i;
  }
  // The prefix is skipped only when a hex digit follows it: "0x1F" reads 31, but "0xg" reads just
  // the 0 and stops at the x.
  if (base == 16 && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      i + 2 < text.size() && DigitValue(text[i + 2], 16) >= 0)
    i += 2;
  const std::size_t start = i;
  std::uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i], base);
    if (d < 0) break;
    // Tests before multiplying, so v cannot wrap. With limit 4294967295 and v 429496729, a digit 5
    // still fits exactly and a digit 6 saturates. Later digits keep v at the limit but are still
    // consumed.
    if (v > (limit - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base))
      v = limit;
    else
      v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  if (i == start) return false;
  *magnitude = v;
  *used = i;
  return true;
}

template <typename Float>
bool ScanFloating(const std::string& text, Float* out, std::size_t* used) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && text[i] == '+') {
    // from_chars takes a minus but no plus, so the plus is stepped over here, and "+-5" must be
    // refused before from_chars would read it as -5.
    if (i + 1 < text.size() && text[i + 1] == '-') return false;
    ++i;
  }
  const char* begin = text.data() + i;
  const char* end = text.data() + text.size();
  Float v{};
  const auto res = std::from_chars(begin, end, v, std::chars_format::general);
  if (res.ptr == begin) return false;
  // Overflow: from_chars leaves the value; scanf gives the infinity of the sign.
  if (res.ec == std::errc::result_out_of_range) {
    const bool neg = *begin == '-';
    // Distinguish underflow (tiny) from overflow by the exponent's sign, roughly.
    std::string digits(begin, res.ptr);
    const auto e = digits.find_first_of("eE");
    const bool tiny = e != std::string::npos && e + 1 < digits.size() && digits[e + 1] == '-';
    v = tiny ? Float(0) : std::numeric_limits<Float>::infinity();
    // "-1e999" becomes minus infinity and "-1e-999" negative zero.
    if (neg) v = -v;
  }
  *out = v;
  *used = static_cast<std::size_t>(res.ptr - text.data());
  return true;
}

}  // namespace

bool ScanInt32(const std::string& text, std::int32_t* out, std::size_t* used) {
  std::int64_t v;
  if (!ScanInt64(text, &v, used)) return false;
  // Clamps what ScanInt64 may already have clamped: "3000000000" gives 2147483647, and used still
  // counts all ten digits.
  if (v < std::numeric_limits<std::int32_t>::min()) v = std::numeric_limits<std::int32_t>::min();
  if (v > std::numeric_limits<std::int32_t>::max()) v = std::numeric_limits<std::int32_t>::max();
  *out = static_cast<std::int32_t>(v);
  return true;
}

bool ScanInt64(const std::string& text, std::int64_t* out, std::size_t* used) {
  bool neg;
  std::uint64_t m;
  // The limit is 2^63, the magnitude of the lowest int64. It has no positive counterpart, so both
  // signs treat m == limit apart instead of casting and negating it.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  if (!ScanMagnitude(text, 10, limit, &neg, &m, used)) return false;
  if (neg)
    *out = m == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(m);
  else
    *out = m == limit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(m);
  return true;
}

bool ScanUInt32(const std::string& text, std::uint32_t* out, std::size_t* used, int base) {
  bool neg;
  std::uint64_t m;
  if (!ScanMagnitude(text, base, std::numeric_limits<std::uint32_t>::max(), &neg, &m, used)) return false;
  // The cast loses nothing because the magnitude was capped at the 32-bit maximum; "-1" then wraps
  // to 4294967295.
  const auto v = static_cast<std::uint32_t>(m);
  *out = neg ? static_cast<std::uint32_t>(0u - v) : v;
  return true;
}

bool ScanFloat(const std::string& text, float* out, std::size_t* used) {
  return ScanFloating(text, out, used);
}

bool ScanDouble(const std::string& text, double* out, std::size_t* used) {
  return ScanFloating(text, out, used);
}

std::string FormatFloat(double value) {
  // The largest double takes 309 digits, a sign, a point and six decimals, 317 characters, so it
  // fits.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (res.ec != std::errc()) return "0.000000";
  return std::string(buf, res.ptr);
}

}  // namespace prefs_text
