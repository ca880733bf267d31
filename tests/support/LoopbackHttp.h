// SPDX-License-Identifier: MIT
#pragma once
// A small HTTP/1.0 server on 127.0.0.1 with a port chosen at run time, one thread per
// connection. A route writes the whole response itself, so it can also misbehave (no
// length, a body cut short). Requests are counted per path. Routes may outlive the test
// body (a connection ends after the client left), so they hold their data by value.
// Beside it, two ports whose connections fail: one refused, one that never answers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

inline bool SendAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A port on 127.0.0.1 that refuses connections (bound once, then closed).
inline int RefusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  return ntohs(sa.sin_port);
}

// A port on 127.0.0.1 that takes no connection and refuses none: it listens, but its
// queue is full, so every further connect waits as on a network that drops packets.
class SilentPort {
 public:
  SilentPort() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(m_listener, 0) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
      return;
    m_port = ntohs(sa.sin_port);
    // Connect until one stays waiting: from then on the queue is full.
    for (int i = 0; i < 8 && !Full(); ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      m_fillers.push_back(fd);
    }
  }
  ~SilentPort() {
    for (int fd : m_fillers) ::close(fd);
    if (m_listener >= 0) ::close(m_listener);
  }
  int Port() const { return m_port; }
  bool Ok() const { return m_port != 0 && Full(); }

 private:
  // A connect that has not been answered within 300 ms.
  bool Full() const {
    if (m_fillers.empty()) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<std::uint16_t>(m_port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::usleep(300000);
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
    sockaddr_in peer{};
    socklen_t plen = sizeof peer;
    const bool connected = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) == 0;
    ::close(fd);
    return !connected && error == 0;
  }
  int m_listener = -1, m_port = 0;
  std::vector<int> m_fillers;
};

class LoopbackHttp {
 public:
  using Route = std::function<void(int fd)>;

  LoopbackHttp() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 16) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }

  ~LoopbackHttp() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    for (auto& t : m_connections) t.join();
    ::close(m_listen);
  }

  void On(const std::string& path, Route route) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[path] = std::move(route);
  }
  // Answers the paths that have no route of their own (without one: a 404).
  void Otherwise(std::function<void(int fd, const std::string& path)> fallback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fallback = std::move(fallback);
  }
  // A plain 200 answer with a length, the body sent in `pieces` parts `gapMs` apart.
  void File(const std::string& path, const std::string& body, int pieces = 1, int gapMs = 0) {
    On(path, [body, pieces, gapMs](int fd) {
      if (!SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n")) return;
      const std::size_t part = (body.size() + pieces - 1) / pieces;
      for (std::size_t at = 0; at < body.size(); at += part) {
        if (at && gapMs) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        if (!SendAll(fd, body.substr(at, part))) return;
      }
    });
  }
  // Host and port without a scheme, as a patch server list may give it.
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
  int Port() const { return m_port; }
  std::string Url(const std::string& path) const { return "http://" + HostPort() + path; }
  int Requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_requests.find(path);
    return it == m_requests.end() ? 0 : it->second;
  }

 private:
  void Serve() {
    while (!m_stop) {
      pollfd p{m_listen, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      m_connections.emplace_back([this, fd] { Handle(fd); });
    }
  }

  void Handle(int fd) {
    std::string request;
    char buf[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    std::istringstream line(request);
    std::string method, path;
    line >> method >> path;
    Route route;
    std::function<void(int, const std::string&)> fallback;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_requests[path];
      auto it = m_routes.find(path);
      if (it != m_routes.end()) route = it->second;
      fallback = m_fallback;
    }
    if (route) {
      route(fd);
    } else if (fallback) {
      fallback(fd, path);
    } else {
      SendAll(fd, "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
    }
    ::close(fd);
  }

  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::vector<std::thread> m_connections;  // touched by the accept thread only until the join
  mutable std::mutex m_mutex;
  std::map<std::string, Route> m_routes;
  std::function<void(int, const std::string&)> m_fallback;
  std::map<std::string, int> m_requests;
};

}  // namespace testsupport
