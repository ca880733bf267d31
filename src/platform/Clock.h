// SPDX-License-Identifier: MIT
#pragma once
// Time and sleeps, injectable so a 20-attempt retry test does not wait 20 seconds.

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void Sleep(unsigned ms) = 0;
  virtual std::uint64_t TickMs() = 0;  // monotonic milliseconds (GetTickCount)
};

Clock& Clk();
void SetClock(Clock* c);  // nullptr restores the real clock; not owned

// The monotonic clock at full resolution and never faked: for figures measured to a
// fraction of a millisecond and for deadlines handed to the standard library's timed
// waits. Waits a test must be able to skip go through Clk().
std::chrono::steady_clock::time_point MonotonicNow();

// The wall clock in whole seconds since 1970 (the file times in an archive).
std::int64_t SecondsSinceEpoch();

// strftime of the current local time; empty when the time cannot be converted.
std::string FormatLocalTime(const char* format);

}  // namespace platform
