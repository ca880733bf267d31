// SPDX-License-Identifier: MIT
// The line under the download's bar: bytes, speed and time left as a player reads them.
#include <gtest/gtest.h>

#include "upkeep/DownloadStatus.h"

// Checks the finished status line against a table of byte counts and elapsed times, each row named
// by its first field for the failure text.
TEST(DownloadStatus, BytesSpeedAndTimeLeft) {
  struct Case {
    const char* what;
    std::uint64_t soFar, total, elapsedMs;
    const char* shown;
  };
  const Case cases[] = {
      {"just started: no rate yet", 4096, 1536 * 1024, 100, "4.00 KB of 1.50 MB"},
      {"nothing yet", 0, 1536 * 1024, 3000, "0 bytes of 1.50 MB"},
      {"seconds left, rounded up", 600 * 1024, 1536 * 1024, 2000, "600 KB of 1.50 MB, 300 KB/s, 4 s left"},
      {"minutes left, rounded up", 10 * 1024 * 1024, 200 * 1024 * 1024, 10000, "10.0 MB of 200 MB, 1.00 MB/s, 4 min left"},
      {"exactly a minute is a minute", 60 * 1024, 120 * 1024, 60000, "60.0 KB of 120 KB, 1.00 KB/s, 1 min left"},
      {"unknown total: no time left", 300 * 1024, 0, 1000, "300 KB, 300 KB/s"},
      {"all in: nothing left to wait for", 1536 * 1024, 1536 * 1024, 5000, "1.50 MB of 1.50 MB, 307 KB/s"},
      {"a last byte never shows as 0 s", 1536 * 1024 - 1, 1536 * 1024, 5000, "1.49 MB of 1.50 MB, 307 KB/s, 1 s left"},
  };
  // Worked row: 600 KB in 2000 ms is 300 KB/s, the 936 KB still to come need 3.12 s, shown as 4 s.
  // Likewise 190 MB at 1 MB/s is 190 s, or 3.17 minutes, shown as 4 min.
  for (const Case& c : cases) EXPECT_EQ(DownloadStatusLine(c.soFar, c.total, c.elapsedMs), c.shown) << c.what;
}
