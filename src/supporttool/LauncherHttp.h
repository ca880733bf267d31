// SPDX-License-Identifier: MIT
#pragma once
// A small file fetched the way the launcher's worker fetches the dimension and patch
// server lists (HTTP/1.0 over a plain socket), judged by the launcher's own header rule,
// but with the HTTP status kept for the report.
//   LauncherHttpResult r = LauncherHttpGet("127.0.0.1", 8080, "/dim/dimensions.txt", 30000);
//   if (r.accepted) Parse(r.body); else Report(r.status, r.failure);

#include <functional>
#include <string>

namespace support {

struct LauncherHttpResult {
  bool connected = false;
  int error = 0;       // socket error number when the connection or transfer failed
  int status = 0;      // HTTP status; 0 when no status line came
  bool accepted = false;  // the launcher would take the body
  std::string body;    // cut to the content length, as the launcher cuts it
  std::string failure;  // why it was not accepted, a short sentence
  double ms = 0;
};

// At most this much of an answer is read; the launcher's files are a few kilobytes.
inline constexpr std::size_t kMaxLauncherHttpBytes = 4u << 20;

// onConnected, when given, hears at once whether the connection was made (and the socket
// error when not), before the request is sent.
LauncherHttpResult LauncherHttpGet(const std::string& host, int port, const std::string& path, unsigned timeoutMs,
                                   const std::function<void(bool connected, int error)>& onConnected = {});

}  // namespace support
