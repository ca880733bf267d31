// SPDX-License-Identifier: MIT
#pragma once
// Network timeouts, shared by the whole process, kept in "Timeouts.ini" with the
// progress colours (common/ProgressColours.h). Read and written on the window thread; the worker only reads.

#include <atomic>
#include <cstdint>

// Read from the file within a minimum and a day; the settings page may set any value
// for the rest of the run, so code that scales them computes in 64 bits.
inline constexpr std::int32_t kDefaultGeneralTimeout = 90;    // seconds, minimum 5
inline constexpr std::int32_t kDefaultDimensionTimeout = 30;  // seconds, minimum 2
extern std::atomic<std::int32_t> GeneralTimeout;
extern std::atomic<std::int32_t> DimensionTimeout;

void ReadTimeouts();
void WriteTimeouts();
