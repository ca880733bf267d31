#pragma once
// Network timeouts and progress colours, shared by the whole process, kept in
// "Timeouts.ini". Read and written on the window thread; the worker only reads.

#include <atomic>
#include <cstdint>

#include "ui/Geometry.h"

// Read from the file within a minimum and a day; the settings page may set any value
// for the rest of the run, so code that scales them computes in 64 bits.
extern std::atomic<std::int32_t> GeneralTimeout;    // seconds, default 90, minimum 5
extern std::atomic<std::int32_t> DimensionTimeout;  // seconds, default 30, minimum 2
extern ui::Colour ProgressBackColour;               // default 0,0,0
extern ui::Colour ProgressBarColour;                // default 0,128,128

void ReadTimeouts();
void WriteTimeouts();
// Restores the defaults (tests).
void ResetTimeoutsForTest();
