// SPDX-License-Identifier: MIT
#pragma once
// The line under a download's bar: how much has come, how fast, and how long the rest
// will take, in the units players know.
//   DownloadStatusLine(600 * 1024, 1536 * 1024, 2000)  // "600 KB of 1.50 MB, 300 KB/s, 3 s left"

#include <cstdint>
#include <string>

// elapsedMs: since the download began. Speed and time left appear once there is enough
// to tell them; the time left once the total is known.
std::string DownloadStatusLine(std::uint64_t soFar, std::uint64_t total, std::uint64_t elapsedMs);
