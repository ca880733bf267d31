// SPDX-License-Identifier: MIT
#pragma once
// What the login tests share: a scratch installation whose error log can be read, a
// front end whose window thread is the test's thread, the demo login server as a child
// process, tiny loopback servers, and a fixed random source.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/ErrorLog.h"
#include "common/LauncherFiles.h"
#include "common/SiteSettings.h"
#include "login/LoginKey.h"
#include "support/DemoLoginServer.h"
#include "support/Files.h"
#include "support/LoopbackHttp.h"
#include "support/StubFrontEnd.h"
#include "support/TempFolder.h"
#include "ui/Dialog.h"
#include "ui/FrontEnd.h"
#include "ui/PropertySheet.h"
#include "support/ProcessState.h"

namespace logintest {

// The demo world's login numbers; the peer holds the matching private exponent.
inline const char* kDemoModulus =
    "ffffffffffffffffc90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b139b22514a08798e3404dd"
    "ef9519b3cd3a431b302b0a6df25f14374fe1356d6d51c245e485b576625e7ec6f44c42e9a637ed6b0bff5cb6f406b7ed"
    "ee386bfb5a899fa5ae9f24117c4b1fe649286651ece65381ffffffffffffffff";
inline const char* kDemoServerValue =
    "e44213971675013422bcbbda868f4001a4d285713762509d2b78c41c32441cb5f5c5a231ab80062a5075c84f46b8e7c1"
    "1441b0e18c3e447afc582489788f021bef2a9e1f923913de0dc1e6c1b7193b967f5ea9085242c85fd22ee945742aeb36"
    "c5782387a7d703375bd48b8ae69229223e93d4db241f37ceae4a07d7f17fc5aa";

using testsupport::ReadText;
using testsupport::WriteText;

// A scratch installation: the error log and Site.ini live here for the whole test binary.
class Installation {
 public:
  static Installation& Get() {
    static Installation inst;
    return inst;
  }
  const std::filesystem::path& Root() const { return m_root; }
  std::string Log() const { return ReadText(m_root / "Velmora.err"); }
  void ClearLog() { ClearErrorLog(); }
  std::filesystem::path Make(const std::string& name) {
    std::filesystem::path p = m_root / ("t" + std::to_string(++m_n) + "-" + name);
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  Installation() {
    std::filesystem::create_directories(m_root / "cd_image" / "data" / "launcher");
    WriteText(m_root / "cd_image" / "data" / "launcher" / "Site.ini",
              std::string("SupportContact=support@demo.test\nLoginModulus=") + kDemoModulus +
                  "\nLoginServerValue=" + kDemoServerValue + "\n");
    ::setenv("VELMORA", m_root.string().c_str(), 1);
    testsupport::ResetProcessState();
  }
  testsupport::TempFolder m_folder{"velmora-login"};
  std::filesystem::path m_root = m_folder.Path();
  int m_n = 0;
};

using testsupport::WaitUntil;

// The test's thread is the window thread: calls from the worker queue up and run when
// the waits dispatch, as with the real front ends.
class TestFrontEnd : public testsupport::StubFrontEnd {
 public:
  TestFrontEnd() : m_thread(std::this_thread::get_id()) { ui::SetFrontEnd(this); }
  ~TestFrontEnd() override { ui::SetFrontEnd(nullptr); }

  std::vector<std::string> messages;  // window thread only
  // Escape is pressed and released once, this long after PressEscapeAfter.
  void PressEscapeAfter(int ms) {
    m_escapeAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    m_escapeArmed = true;
  }
  int dispatches = 0;
  // Runs once, from the next dispatch that finds `when` true (as a window's handler
  // runs from a wait's dispatch); a null `when` is true at once.
  void OnDispatch(std::function<void()> fn, std::function<bool()> when = nullptr) {
    m_onDispatch = std::move(fn);
    m_dispatchWhen = std::move(when);
  }

  const char* Name() const override { return "login-test"; }
  ui::Answer ShowMessageBox(const std::string& text, const std::string&, ui::Buttons, ui::Icon,
                            ui::Dialog*) override {
    EXPECT_TRUE(IsWindowThread()) << "a message box outside the window thread: " << text;
    messages.push_back(text);
    return ui::Answer::Ok;
  }
  void DispatchPending() override {
    if (!IsWindowThread()) return;
    ++dispatches;
    std::deque<Call*> calls;
    {
      std::lock_guard<std::mutex> g(m_mutex);
      calls.swap(m_calls);
    }
    for (Call* c : calls) {
      c->fn();
      std::lock_guard<std::mutex> g(m_mutex);
      c->done = true;
    }
    if (m_onDispatch && (!m_dispatchWhen || m_dispatchWhen())) {
      std::function<void()> fn = std::move(m_onDispatch);
      m_onDispatch = nullptr;
      fn();
    }
  }
  bool TakeEscapeReleased() override {
    if (m_escapeArmed && std::chrono::steady_clock::now() >= m_escapeAt) {
      m_escapeArmed = false;
      return true;
    }
    return false;
  }
  void RunOnWindowThread(const std::function<void()>& fn) override {
    if (IsWindowThread()) {
      fn();
      return;
    }
    Call c{fn, false};
    {
      std::lock_guard<std::mutex> g(m_mutex);
      m_calls.push_back(&c);
    }
    for (;;) {
      {
        std::lock_guard<std::mutex> g(m_mutex);
        if (c.done) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  bool IsWindowThread() const override { return std::this_thread::get_id() == m_thread; }

 private:
  struct Call {
    std::function<void()> fn;
    bool done;
  };
  std::thread::id m_thread;
  std::mutex m_mutex;
  std::deque<Call*> m_calls;
  std::function<void()> m_onDispatch;
  std::function<bool()> m_dispatchWhen;
  std::atomic<bool> m_escapeArmed{false};
  std::chrono::steady_clock::time_point m_escapeAt;
};

// Random bytes from a fixed sequence, so exponents and padding are known.
class FixedRandom : public RandomSource {
 public:
  explicit FixedRandom(std::uint8_t start = 0) : m_next(start) { SetLoginRandom(this); }
  ~FixedRandom() override { SetLoginRandom(nullptr); }
  bool Fill(std::uint8_t* out, std::size_t n) override {
    if (fail) return false;
    for (std::size_t i = 0; i < n; ++i) out[i] = m_next++;
    return true;
  }
  void Restart(std::uint8_t start) { m_next = start; }
  bool fail = false;

 private:
  std::uint8_t m_next;
};

using testsupport::Child;

// The demo login server, started for one test with its own accounts, config and record.
class Peer : public testsupport::DemoLoginServer {
 public:
  explicit Peer(const std::string& configJson, const std::string& accounts = "tester:secret\nabc:pw\n")
      : DemoLoginServer(Installation::Get().Make("peer"), "# account:password\n" + accounts, configJson, 10000) {}
};

using testsupport::RefusedPort;

// A loopback server that answers every connection with a canned reply (in pieces, when
// given more than one) and keeps what each request said.
class CannedServer {
 public:
  explicit CannedServer(std::vector<std::string> replyParts, bool closeAfter = true)
      : m_parts(std::move(replyParts)), m_closeAfter(closeAfter) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(m_fd, 8);
    socklen_t len = sizeof sa;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CannedServer() {
    m_stop = true;
    m_thread.join();
    close(m_fd);
  }
  int Port() const { return m_port; }
  std::string Request() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_request;
  }
  int Connections() const { return m_connections; }

 private:
  void Serve() {
    while (!m_stop) {
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++m_connections;
      std::string req;
      char buf[1024];
      while (req.find("\r\n\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 2000) <= 0) break;
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard<std::mutex> g(m_mutex);
        m_request = req;
      }
      for (std::size_t i = 0; i < m_parts.size(); ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        send(c, m_parts[i].data(), m_parts[i].size(), MSG_NOSIGNAL);
      }
      if (!m_closeAfter) {
        while (!m_stop) {
          pollfd q{c, POLLIN, 0};
          if (poll(&q, 1, 20) > 0 && recv(c, buf, sizeof buf, 0) <= 0) break;
        }
      }
      close(c);
    }
  }
  std::vector<std::string> m_parts;
  bool m_closeAfter;
  int m_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::mutex m_mutex;
  std::string m_request;
  std::thread m_thread;
};

inline std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

inline std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace logintest
