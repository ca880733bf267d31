// SPDX-License-Identifier: MIT
#include "upkeep/DownloadStatus.h"

#include "upkeep/EssentialDownload.h"

namespace {

// Below this the rate is mostly the connection's start and says little.
constexpr std::uint64_t kSteadyMs = 500;

std::string TimeLeft(std::uint64_t seconds) {
  if (seconds < 60) return std::to_string(seconds == 0 ? 1 : seconds) + " s left";
  // Minutes round up: 60 seconds read "1 min left", 61 read "2 min left".
  return std::to_string((seconds + 59) / 60) + " min left";
}

}  // namespace

std::string DownloadStatusLine(std::uint64_t soFar, std::uint64_t total, std::uint64_t elapsedMs) {
  std::string line = FormatByteSize(soFar);
  if (total != 0) line += " of " + FormatByteSize(total);
  // This return also keeps a zero elapsedMs out of the division below.
  if (elapsedMs < kSteadyMs || soFar == 0) return line;
  const std::uint64_t perSecond = soFar * 1000 / elapsedMs;
  line += ", " + FormatByteSize(perSecond) + "/s";
  // An unknown total (0) or one already passed would wrap the unsigned subtraction; a rate under
  // one byte a second truncates to 0 and can't divide.
  if (total > soFar && perSecond > 0) line += ", " + TimeLeft((total - soFar + perSecond - 1) / perSecond);
  return line;
}
