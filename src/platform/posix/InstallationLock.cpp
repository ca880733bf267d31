// SPDX-License-Identifier: MIT
#include "platform/InstallationLock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// The descriptor a restarting launcher hands down (see StartProcess).
constexpr int kHandedDownDescriptor = 3;
// Above what a spawn maps, so handing down never maps a descriptor onto itself.
constexpr int kFirstOwnDescriptor = 10;
constexpr const char kShowRequest[] = "show\n";
constexpr const char kShownAnswer[] = "shown\n";

std::mutex g_mutex;
int g_lockFd = -1;

struct Server {
  int listenFd = -1;
  int stopFd = -1;
  std::thread thread;
};
// Never destroyed: a process that ends through exit() with the thread still serving
// must not be stopped by a joinable thread's destructor.
Server& g_server = *new Server;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

int KeepAbove(int fd) {
  int high = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
  ::close(fd);
  return high;
}

// A descriptor 3 that is an open description of this very lock file was handed down by
// the launcher that started this one; locking it again keeps the lock it already holds.
int AdoptHandedDown(const struct stat& lockFile) {
  struct stat st;
  if (::fstat(kHandedDownDescriptor, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != lockFile.st_dev ||
      st.st_ino != lockFile.st_ino)
    return -1;
  if (::flock(kHandedDownDescriptor, LOCK_EX | LOCK_NB) != 0) return -1;
  return KeepAbove(kHandedDownDescriptor);
}

// The socket's name through its folder's descriptor: a Unix socket address holds
// only 108 bytes, and an installation's path may be longer.
struct SocketAddress {
  int dirFd = -1;
  sockaddr_un addr{};
  bool ok = false;
  explicit SocketAddress(const std::string& socketPath) {
    const auto slash = socketPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : socketPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? socketPath : socketPath.substr(slash + 1);
    dirFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    const std::string path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
    if (path.size() >= sizeof addr.sun_path) return;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ok = true;
  }
  ~SocketAddress() {
    if (dirFd >= 0) ::close(dirFd);
  }
  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&addr); }
  socklen_t Length() const { return sizeof addr; }
};

void SetTimeouts(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// One request: a few bytes from a process of the same user, answered once.
void Answer(int fd, const std::function<void()>& onShow) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) return;
  SetTimeouts(fd, 1000);
  char buf[16];
  std::size_t have = 0;
  while (have < sizeof kShowRequest - 1) {
    ssize_t n = ::recv(fd, buf + have, sizeof kShowRequest - 1 - have, 0);
    if (n <= 0) return;
    have += static_cast<std::size_t>(n);
  }
  if (std::memcmp(buf, kShowRequest, sizeof kShowRequest - 1) != 0) return;
  onShow();
  ::send(fd, kShownAnswer, sizeof kShownAnswer - 1, MSG_NOSIGNAL);
}

void Serve(int listenFd, int stopFd, std::function<void()> onShow) {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Answer(fd, onShow);
    ::close(fd);
  }
}

}  // namespace

LockState TakeInstallationLock(const std::string& lockPath, std::string& error) {
  std::lock_guard<std::mutex> guard(g_mutex);
  if (g_lockFd >= 0) return LockState::Taken;
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = Errno("Cannot open \"" + lockPath + "\"");
    return LockState::Failed;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "\"" + lockPath + "\" is not a plain file";
    ::close(fd);
    return LockState::Failed;
  }
  int adopted = AdoptHandedDown(st);
  if (adopted >= 0) {
    ::close(fd);
    g_lockFd = adopted;
    return LockState::Taken;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    if (!held) error = Errno("Cannot lock \"" + lockPath + "\"");
    ::close(fd);
    return held ? LockState::HeldElsewhere : LockState::Failed;
  }
  g_lockFd = KeepAbove(fd);
  if (g_lockFd < 0) {
    error = Errno("Cannot keep the lock on \"" + lockPath + "\"");
    return LockState::Failed;
  }
  return LockState::Taken;
}

bool InstallationLockHeld() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_lockFd >= 0;
}

void ReleaseInstallationLock() {
  StopServingShowRequests();
  std::lock_guard<std::mutex> guard(g_mutex);
  // Closing, never LOCK_UN: a restarted launcher may share this description.
  if (g_lockFd >= 0) ::close(g_lockFd);
  g_lockFd = -1;
}

int InstallationLockDescriptor() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_lockFd;
}

bool ServeShowRequests(const std::string& socketPath, std::function<void()> onShow, std::string& error) {
  StopServingShowRequests();
  SocketAddress address(socketPath);
  if (!address.ok) {
    error = Errno("Cannot reach the folder of \"" + socketPath + "\"");
    return false;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = Errno("Cannot create a socket for \"" + socketPath + "\"");
    return false;
  }
  // Only the lock holder gets here: a socket left by a launcher that ended is stale.
  ::unlink(address.addr.sun_path);
  if (::bind(fd, address.Get(), address.Length()) != 0 || ::listen(fd, 8) != 0) {
    error = Errno("Cannot listen on \"" + socketPath + "\"");
    ::close(fd);
    return false;
  }
  int stopFd = ::eventfd(0, EFD_CLOEXEC);
  if (stopFd < 0) {
    error = Errno("Cannot serve \"" + socketPath + "\"");
    ::close(fd);
    return false;
  }
  g_server.listenFd = fd;
  g_server.stopFd = stopFd;
  g_server.thread = std::thread(Serve, fd, stopFd, std::move(onShow));
  return true;
}

void StopServingShowRequests() {
  if (!g_server.thread.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(g_server.stopFd, &one, sizeof one);
  g_server.thread.join();
  ::close(g_server.listenFd);
  ::close(g_server.stopFd);
  g_server.listenFd = g_server.stopFd = -1;
}

bool AskLockHolderToShow(const std::string& socketPath, int timeoutMs) {
  SocketAddress address(socketPath);
  if (!address.ok) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  SetTimeouts(fd, timeoutMs);
  bool shown = false;
  if (::connect(fd, address.Get(), address.Length()) == 0 &&
      ::send(fd, kShowRequest, sizeof kShowRequest - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kShowRequest - 1)) {
    char buf[sizeof kShownAnswer] = {};
    std::size_t have = 0;
    while (have < sizeof kShownAnswer - 1) {
      ssize_t n = ::recv(fd, buf + have, sizeof kShownAnswer - 1 - have, 0);
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    shown = have == sizeof kShownAnswer - 1 && std::memcmp(buf, kShownAnswer, have) == 0;
  }
  ::close(fd);
  return shown;
}

}  // namespace platform
