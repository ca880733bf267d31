// SPDX-License-Identifier: MIT
#include "supporttool/LauncherHttp.h"

#include <chrono>
#include <cstdlib>

#include "login/HttpReply.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

namespace support {

namespace {

// The status code of "HTTP/1.x 200 OK"; 0 when the answer has no such line.
int StatusCode(const std::string& answer) {
  // A short or empty answer just compares unequal here and gives 0. For "HTTP/1.1 404 Not Found"
  // the first blank is at 8, and atoi reads from 9 up to the next blank, which gives 404. Text
  // without a number after the blank also gives 0, so the caller treats it as no status at all.
  if (answer.compare(0, 5, "HTTP/") != 0) return 0;
  const std::size_t blank = answer.find(' ');
  if (blank == std::string::npos || blank > 16) return 0;
  return std::atoi(answer.c_str() + blank + 1);
}

}  // namespace

LauncherHttpResult LauncherHttpGet(const std::string& host, int port, const std::string& path, unsigned timeoutMs,
                                   const std::function<void(bool, int)>& onConnected) {
  LauncherHttpResult r;
  const auto started = platform::MonotonicNow();
  // Every return after this point goes through done(), so ms covers the whole call up to that
  // exit, the connection included. It returns a copy of r, so the fields must be set before it is
  // called.
  auto done = [&] {
    r.ms = std::chrono::duration<double, std::milli>(platform::MonotonicNow() - started).count();
    return r;
  };
  platform::TcpSocket socket;
  socket.SetTimeouts(timeoutMs, timeoutMs);
  if (!socket.Create() || !socket.Connect(host, port)) {
    r.error = socket.LastError();
    r.failure = "no connection (" + std::to_string(r.error) + ": " + platform::SocketErrorText(r.error) + ")";
    if (onConnected) onConnected(false, r.error);
    return done();
  }
  r.connected = true;
  if (onConnected) onConnected(true, 0);
  // One leading slash is dropped because the literal already ends with one: "/dim/a.txt" and
  // "dim/a.txt" both ask for "GET /dim/a.txt".
  const std::string request = "GET /" + (path.empty() || path[0] != '/' ? path : path.substr(1)) +
                              " HTTP/1.0\r\nPragma: no-cache\r\n\r\n";
  if (socket.Send(request.data(), request.size()) != static_cast<int>(request.size())) {
    r.error = socket.LastError();
    r.failure = "the request could not be sent (" + std::to_string(r.error) + ")";
    return done();
  }
  std::string answer;
  char buf[4096];
  // The limit counts from before the connection, so a slow connect leaves less time for the
  // answer. It is looked at only after bytes have come in; it does not interrupt a waiting
  // Receive.
  const auto deadline = started + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int n = socket.Receive(buf, sizeof buf);
    if (n < 0) {
      r.error = socket.LastError();
      r.failure = "the answer broke off (" + std::to_string(r.error) + ": " + platform::SocketErrorText(r.error) + ")";
      break;
    }
    // With HTTP/1.0 the server closes the connection after its answer, so 0 bytes is the normal
    // end of the loop and not an error.
    if (n == 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
    // The check follows the append, so the text can pass the limit by at most one buffer before
    // reading stops. Exactly 4 MiB is still taken.
    if (answer.size() > kMaxLauncherHttpBytes) {
      r.failure = "the answer is larger than " + std::to_string(kMaxLauncherHttpBytes >> 20) + " MiB";
      break;
    }
    // A server that trickles bytes must not hold the report for longer than one check.
    if (platform::MonotonicNow() > deadline) {
      r.error = platform::kSockTimedOut;
      r.failure = "the answer took longer than the time-out";
      break;
    }
  }
  socket.Close();
  // The status is read even from an answer that broke off, so the report can show it beside the
  // transfer failure, which is kept as the reason.
  r.status = StatusCode(answer);
  if (!r.failure.empty()) return done();

  // The launcher's own reader says whether the body counts: the header must end, and the
  // body is taken up to its length, which must all have come.
  const HttpReply reply = ReadHttpReply(answer);
  if (r.status == 0) {
    r.failure = answer.empty() ? "the server closed the connection without an answer" : "the answer is not HTTP";
  } else if (r.status != 200 && r.status != 206) {
    r.failure = "HTTP status " + std::to_string(r.status);
  } else if (!reply.ok) {
    // The reader's message is recognised by its exact text. If that wording changes, this falls
    // back to showing the reader's own message.
    r.failure = reply.failure == "Error: GetLength() returned 0!"
                    ? "no \"Content-Length: \" in the header, which the launcher needs"
                    : reply.failure;
  } else {
    r.accepted = true;
    r.body = reply.body;
  }
  return done();
}

}  // namespace support
