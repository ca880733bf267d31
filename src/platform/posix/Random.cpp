// SPDX-License-Identifier: MIT
#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

// Fills buffers from the kernel's getrandom, which may deliver fewer bytes than asked, so the loop
// goes on from there and repeats interrupted calls.
bool FillRandom(std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::getrandom(out + done, n - done, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(r);
  }
  return true;
}

// The first byte is the lowest: bytes 1, 2, 0, 0 give 513.
std::uint32_t RandomNumber() {
  std::uint8_t b[4];
  if (!FillRandom(b, sizeof b)) return 0;
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace platform
