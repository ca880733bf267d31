// SPDX-License-Identifier: MIT
#include "platform/Console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace platform {

void WriteOutputLine(std::string_view text, Flush flush) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  if (flush == Flush::Now) std::fflush(stdout);
}

bool FlushOutput(std::string& reason) {
  reason.clear();
  std::cout.flush();
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout) return true;
  // The failed write may lie far back, its reason long overwritten: one more byte on the
  // broken output fails the same way and says why.
  std::clearerr(stdout);
  errno = 0;
  std::fputc('\n', stdout);
  std::fflush(stdout);
  const int e = errno;
  if (e) reason = std::strerror(e);
  return false;
}

}  // namespace platform
