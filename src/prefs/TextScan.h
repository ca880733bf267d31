// SPDX-License-Identifier: MIT
#pragma once
// Number reading and writing for the typed text form, with the scanf/printf rules the
// preference files were written with ("%d" takes the leading number, "%f" has six
// decimals) but independent of the process locale, which the toolkit may change.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace prefs_text {

// Each skips leading blanks, reads an optional sign and the longest number; `used` is the
// count of characters consumed. False when no digit was read. Out-of-range values saturate.
bool ScanInt32(const std::string& text, std::int32_t* out, std::size_t* used);
bool ScanInt64(const std::string& text, std::int64_t* out, std::size_t* used);
// base 10 or 16 (with an optional 0x); a minus sign wraps, as with "%u".
bool ScanUInt32(const std::string& text, std::uint32_t* out, std::size_t* used, int base);
bool ScanFloat(const std::string& text, float* out, std::size_t* used);
bool ScanDouble(const std::string& text, double* out, std::size_t* used);

// "%f": fixed notation, six decimals.
std::string FormatFloat(double value);


}  // namespace prefs_text
