// SPDX-License-Identifier: MIT
#pragma once
// Number reading and writing shared by the settings pages.

#include <cstdint>
#include <string>

// The number at the start of text as atoi reads it (blanks, a sign, digits; 0 for none),
// held to the 32-bit range instead of overflowing.
std::int32_t ReadLeadingInt(const std::string& text);
std::string FormatInt(std::int32_t value);       // "%d"
std::string FormatUnsigned(std::uint32_t value);  // "%u"
