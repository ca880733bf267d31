// SPDX-License-Identifier: MIT
#include "platform/Clock.h"

#include <time.h>

#include <atomic>
#include <thread>

namespace platform {
namespace {

// Gives the program its time and its sleeps through one replaceable clock: Clk() reads the pointer
// that SetClock() stored and falls back to a RealClock when it is null.
class RealClock : public Clock {
 public:
  void Sleep(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  std::uint64_t TickMs() override {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
};

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& Clk() {
  static RealClock real;
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : real;
}

// The pointer is stored without taking ownership, so c must outlive its use; nullptr brings the
// real clock back.
void SetClock(Clock* c) { g_clock.store(c, std::memory_order_release); }

std::chrono::steady_clock::time_point MonotonicNow() { return std::chrono::steady_clock::now(); }

std::int64_t SecondsSinceEpoch() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string FormatLocalTime(const char* format) {
  if (!format || !*format) return "";
  std::time_t now = std::time(nullptr);
  struct tm local {};
  if (now == static_cast<std::time_t>(-1) || !::localtime_r(&now, &local)) return "";
  char buf[512];
  // strftime returns 0 when the text does not fit into the 512 bytes, which gives an empty string.
  std::size_t n = std::strftime(buf, sizeof buf, format, &local);
  return std::string(buf, n);
}

}  // namespace platform
