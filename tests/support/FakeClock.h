// SPDX-License-Identifier: MIT
#pragma once
// A clock for tests: Sleep advances time at once and counts the sleeps.
//   testsupport::FakeClock clock; platform::SetClock(&clock); ... platform::SetClock(nullptr);

#include <cstdint>

#include "platform/Clock.h"

namespace testsupport {

class FakeClock : public platform::Clock {
 public:
  void Sleep(unsigned ms) override { m_now += ms; ++m_sleeps; m_slept += ms; }
  std::uint64_t TickMs() override { return m_now; }
  std::uint64_t m_now = 0;
  int m_sleeps = 0;
  std::uint64_t m_slept = 0;
};

}  // namespace testsupport
