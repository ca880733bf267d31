// SPDX-License-Identifier: MIT
#include "platform/Console.h"

#include <cstdio>

namespace platform {

void WriteOutputLine(std::string_view text, Flush flush) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  if (flush == Flush::Now) std::fflush(stdout);
}

}  // namespace platform
