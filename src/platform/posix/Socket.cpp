// SPDX-License-Identifier: MIT
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/HostLookup.h"

namespace platform {

namespace {

// The Windows Sockets numbers the launcher's logic and logs know, from errno.
int FromErrno(int e) {
  // An errno with no case here comes back unchanged, so a stored error may be a plain errno:
  // ECONNRESET gives 10054, while EACCES stays EACCES.
  switch (e) {
    case EINTR: return kSockInterrupted;
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EMSGSIZE: return 10040;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return kSockNotConnected;
    case EPIPE: return 10058;
    case ETIMEDOUT: return kSockTimedOut;
    case ECONNREFUSED: return kSockRefused;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case EMFILE: return 10024;
    default: return e;
  }
}

// Reverses FromErrno by running each listed errno through it until the code matches, which keeps
// the number pairs in one place. An errno added to that switch has to join this list too, or
// SocketErrorText hands strerror_r a number like 10054 that it does not know.
int ToErrno(int code) {
  static const int errnos[] = {EINTR, EWOULDBLOCK, EINPROGRESS, EALREADY, ENOTSOCK, EMSGSIZE, EADDRINUSE,
                               EADDRNOTAVAIL, ENETDOWN, ENETUNREACH, ENETRESET, ECONNABORTED, ECONNRESET,
                               ENOBUFS, EISCONN, ENOTCONN, EPIPE, ETIMEDOUT, ECONNREFUSED, EHOSTDOWN,
                               EHOSTUNREACH, EMFILE};
  for (int e : errnos)
    if (FromErrno(e) == code) return e;
  return code;
}

using Clock = std::chrono::steady_clock;

}  // namespace

// Host lookup failures have no errno, so their text comes from the resolver's own table; other
// codes go back through ToErrno for the system's text.
std::string SocketErrorText(int code) {
  switch (code) {
    case kSockHostNotFound: return gai_strerror(EAI_NONAME);
    case kSockTryAgain: return gai_strerror(EAI_AGAIN);
    case kSockNoRecovery: return gai_strerror(EAI_FAIL);
    case kSockNoData: return gai_strerror(EAI_NODATA);
    default: break;
  }
  char buf[256];
  // The GNU strerror_r returns its text, which need not be buf.
  const char* text = strerror_r(ToErrno(code), buf, sizeof buf);
  return text ? text : "";
}

// The descriptor is non-blocking, and blocking calls are imitated by trying the operation and then
// sleeping in Wait on both the socket and wake. The atomics let another thread cancel, query or
// change timeouts while a call is under way.
struct TcpSocket::Impl {
  std::atomic<int> fd{-1};
  int wake = -1;  // eventfd: written by a cancel from any thread
  // Stays set until ResetCancel, so later connects, sends and receives fail as well.
  std::atomic<bool> cancel{false};
  std::atomic<bool> blocking{false};
  // Zero means no time limit. Connect uses this limit too.
  std::atomic<unsigned> sendMs{0};
  std::atomic<unsigned> receiveMs{0};
  // Success does not clear it, so it means something only after a call has failed.
  std::atomic<int> lastError{0};

  void Fail(int code) { lastError.store(code); }

  // Waits until fd is ready for events, the time runs out or a cancel arrives.
  // 0 when ready, else the error number.
  int Wait(short events, unsigned timeoutMs) {
    if (cancel.load()) return kSockInterrupted;
    // Fixed once, so a poll restarted after a signal gets the time that is left, not a fresh
    // allowance. With a timeout of 500, a signal after 200 ms leaves about 300 for the next poll.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    blocking.store(true);
    int result = 0;
    for (;;) {
      if (cancel.load()) {
        result = kSockInterrupted;
        break;
      }
      // A negative time makes poll wait without limit.
      int waitMs = -1;
      if (timeoutMs) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The cast drops fractions, so less than a whole millisecond left counts as timed out.
        if (left <= 0) {
          result = kSockTimedOut;
          break;
        }
        // The unsigned timeout can exceed what poll's int holds. A clipped wait that runs out
        // simply goes round the loop again until the deadline.
        waitMs = static_cast<int>(std::min<long long>(left, INT_MAX));
      }
      pollfd p[2] = {{fd.load(), events, 0}, {wake, POLLIN, 0}};
      int n = poll(p, 2, waitMs);
      if (n < 0) {
        if (errno == EINTR) continue;
        result = FromErrno(errno);
        break;
      }
      // Looked at before the socket, so a cancel wins when both are ready. The counter is not read
      // here: it stays readable until ResetCancel.
      if (p[1].revents) {
        result = kSockInterrupted;
        break;
      }
      // With neither entry set, poll ran out of time, and the deadline test at the top of the loop
      // gives the result.
      if (p[0].revents) break;  // ready, or an error the next call reports
    }
    blocking.store(false);
    return result;
  }
};

TcpSocket::TcpSocket() : m_impl(std::make_unique<Impl>()) {
  // Non-blocking, so that the read in ResetCancel returns at once when no cancel is pending.
  m_impl->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TcpSocket::~TcpSocket() {
  Close();
  if (m_impl->wake >= 0) ::close(m_impl->wake);
}

bool TcpSocket::Create() {
  Close();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    m_impl->Fail(FromErrno(errno));
    return false;
  }
  m_impl->fd.store(fd);
  return true;
}

// Needs a socket from Create. A host name is resolved to its first address and no other is tried.
// The connect is started, waited for until the socket turns writable, and then asked for its
// outcome. A failure leaves the descriptor open.
bool TcpSocket::Connect(const std::string& host, int port) {
  int fd = m_impl->fd.load();
  if (fd < 0) {
    m_impl->Fail(10038);
    return false;
  }
  if (m_impl->cancel.load()) {
    m_impl->Fail(kSockInterrupted);
    return false;
  }
  std::optional<Ipv4> ip = ParseDottedIpv4(host);
  if (!ip) {
    HostAddresses a = Resolver().LookupName(host);
    if (!a.ok || a.addresses.empty()) {
      // A lookup that succeeds without giving an address has no error of its own, so it is
      // reported as no data.
      m_impl->Fail(a.ok ? kSockNoData : a.error);
      return false;
    }
    ip = a.addresses.front();
  }
  if (port <= 0 || port > 65535) {
    m_impl->Fail(10049);
    return false;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  std::memcpy(&sa.sin_addr, ip->data(), 4);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
  if (errno != EINPROGRESS) {
    m_impl->Fail(FromErrno(errno));
    return false;
  }
  if (int w = m_impl->Wait(POLLOUT, m_impl->sendMs.load())) {
    m_impl->Fail(w);
    return false;
  }
  // Writable means only that the attempt has ended, well or badly; SO_ERROR tells which, with 0
  // for connected.
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err) {
    m_impl->Fail(FromErrno(err));
    return false;
  }
  return true;
}

// Sends the whole buffer or fails: the result is len or -1, and after -1 part of the data may
// already have gone out. The timeout applies to each wait for buffer space, not to the whole
// transfer.
int TcpSocket::Send(const void* data, std::size_t len) {
  int fd = m_impl->fd.load();
  if (fd < 0) {
    m_impl->Fail(kSockNotConnected);
    return -1;
  }
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < len) {
    if (m_impl->cancel.load()) {
      m_impl->Fail(kSockInterrupted);
      return -1;
    }
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default; this way it returns EPIPE.
    ssize_t n = ::send(fd, p + done, len - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (int w = m_impl->Wait(POLLOUT, m_impl->sendMs.load())) {
        m_impl->Fail(w);
        return -1;
      }
      continue;
    }
    m_impl->Fail(n < 0 ? FromErrno(errno) : kSockNotConnected);
    return -1;
  }
  return static_cast<int>(len);
}

// Returns as soon as some bytes are there, so a caller that needs a fixed amount has to loop. Zero
// for a non-empty buffer means the peer has closed its side.
int TcpSocket::Receive(void* data, std::size_t len) {
  int fd = m_impl->fd.load();
  if (fd < 0) {
    m_impl->Fail(kSockNotConnected);
    return -1;
  }
  for (;;) {
    if (m_impl->cancel.load()) {
      m_impl->Fail(kSockInterrupted);
      return -1;
    }
    ssize_t n = ::recv(fd, data, len, 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      m_impl->Fail(FromErrno(errno));
      return -1;
    }
    if (int w = m_impl->Wait(POLLIN, m_impl->receiveMs.load())) {
      m_impl->Fail(w);
      return -1;
    }
  }
}

void TcpSocket::Close() {
  // The exchange hands the descriptor to one caller, so two calls to Close cannot both close the
  // same number.
  int fd = m_impl->fd.exchange(-1);
  if (fd >= 0) ::close(fd);
}

bool TcpSocket::IsOpen() const { return m_impl->fd.load() >= 0; }
bool TcpSocket::IsBlocking() const { return m_impl->blocking.load(); }

void TcpSocket::CancelBlockingCall() {
  // The flag is set before the write, so a woken thread finds it. A thread caught between its flag
  // test and poll still wakes, because the counter stays readable.
  m_impl->cancel.store(true);
  std::uint64_t one = 1;
  if (m_impl->wake >= 0) {
    ssize_t r = ::write(m_impl->wake, &one, sizeof one);
    (void)r;  // a full counter already wakes every waiter
  }
}

void TcpSocket::ResetCancel() {
  m_impl->cancel.store(false);
  std::uint64_t v;
  if (m_impl->wake >= 0) {
    // One read sets the counter back to zero, however many cancels added to it.
    ssize_t r = ::read(m_impl->wake, &v, sizeof v);
    (void)r;  // EAGAIN: nothing was pending
  }
}

bool TcpSocket::CancelPending() const { return m_impl->cancel.load(); }

void TcpSocket::SetTimeouts(unsigned sendMs, unsigned receiveMs) {
  m_impl->sendMs.store(sendMs);
  m_impl->receiveMs.store(receiveMs);
}

int TcpSocket::LastError() const { return m_impl->lastError.load(); }

std::uint16_t TcpSocket::LocalPort() const {
  int fd = m_impl->fd.load();
  if (fd < 0) return 0;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

}  // namespace platform
