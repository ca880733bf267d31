// SPDX-License-Identifier: MIT
#pragma once
// Waiting for a condition with a deadline, never for a fixed time: other machines are
// slower, busier or have other fonts.
//   ASSERT_TRUE(test::WaitFor([&] { return fs::exists(marker); }, 10s));
//   ASSERT_TRUE(test::PumpUntil([&] { return dlg.IsWindow(); }, 10s));   // the window thread

#include <chrono>
#include <functional>
#include <thread>

#include "ui/FrontEnd.h"

namespace test {

// Asks pred every `every` until it holds (true) or the timeout has passed (false). It is
// asked once more after the last pause, so a condition met during it still counts.
inline bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
                    std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(every);
  }
}

// WaitFor on the window thread: the front end's pending events are handled before each
// question, so a window the test waits for can come up and paint.
inline bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  return WaitFor(
      [&] {
        ui::DispatchPending();
        return pred();
      },
      timeout, every);
}

// Pumps for a while so paints that are due have happened.
inline void PumpFor(std::chrono::milliseconds time) {
  PumpUntil([] { return false; }, time);
}

}  // namespace test
