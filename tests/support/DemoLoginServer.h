// SPDX-License-Identifier: MIT
#pragma once
// Child processes for tests: a program with its standard input and output on pipes, and
// the demo login server run as one.
//   testsupport::DemoLoginServer peer(dir, "tester:secret\n", R"({"characters": []})", 10000);
//   ... connect to 127.0.0.1:peer.Port() ...; peer.Records() lists what it was sent.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "support/Files.h"
#include "support/Wait.h"

namespace testsupport {

// test::WaitFor in milliseconds, asked often: the socket tests wait for states that last
// only a moment.
inline bool WaitUntil(const std::function<bool()>& cond, int ms) {
  return test::WaitFor(cond, std::chrono::milliseconds(ms), std::chrono::milliseconds(2));
}

// A child process with its standard input and output on pipes. Closing its input
// tells the peer to stop; a child that does not is killed.
class Child {
 public:
  // terminate: the child does not watch its input, so Stop sends SIGTERM at once.
  explicit Child(const std::vector<std::string>& argv, bool terminate = false) : m_terminate(terminate) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of the child's output, waiting at most ms.
  std::string ReadLine(int ms) {
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (m_out >= 0) {
      std::size_t nl = m_buffered.find('\n');
      if (nl != std::string::npos) {
        line = m_buffered.substr(0, nl);
        m_buffered.erase(0, nl + 1);
        return line;
      }
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
      if (left <= 0) break;
      pollfd p{m_out, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      char buf[256];
      ssize_t n = read(m_out, buf, sizeof buf);
      if (n <= 0) break;
      m_buffered.append(buf, static_cast<std::size_t>(n));
    }
    return line;
  }

  void Stop() {
    if (m_in >= 0) close(m_in);
    m_in = -1;
    if (m_pid > 0) {
      int status = 0;
      if (m_terminate) kill(m_pid, SIGTERM);
      bool gone = WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 3000);
      if (!gone) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
      }
      m_pid = -1;
    }
    if (m_out >= 0) close(m_out);
    m_out = -1;
  }

 private:
  bool m_terminate = false;
  pid_t m_pid = -1;
  int m_in = -1, m_out = -1;
  std::string m_buffered;
};

// The demo login server in `dir`, with its accounts and config (JSON, "" for none); it
// records each request it gets. startMs bounds the wait for it to say its port.
class DemoLoginServer {
 public:
  DemoLoginServer(const std::filesystem::path& dir, const std::string& accounts, const std::string& config,
                  int startMs)
      : m_dir(dir) {
    std::filesystem::create_directories(dir);
    WriteText(dir / "accounts.txt", accounts);
    WriteText(dir / "config.json", config.empty() ? "{}" : config);
    m_child = std::make_unique<Child>(std::vector<std::string>{
        "python3", std::string(VELMORA_SOURCE_DIR) + "/tools/loginserver/loginserver.py", "--accounts",
        (dir / "accounts.txt").string(), "--config", (dir / "config.json").string(), "--record",
        (dir / "record.jsonl").string()});
    std::string line = m_child->ReadLine(startMs);
    if (line.rfind("PORT ", 0) == 0) m_port = std::atoi(line.c_str() + 5);
  }
  int Port() const { return m_port; }
  // The requests received so far, one JSON object a line.
  std::vector<std::string> Records() const { return platform::TextLines(ReadText(m_dir / "record.jsonl")); }

 private:
  std::filesystem::path m_dir;
  std::unique_ptr<Child> m_child;
  int m_port = 0;
};

}  // namespace testsupport
