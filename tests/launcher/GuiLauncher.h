// SPDX-License-Identifier: MIT
// The real launcher with the wx front end on the test's X server, and what the tests that
// drive its windows with xdotool share.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LoginWorld.h"
#include "support/Wait.h"
#include "support/Xvfb.h"

extern char** environ;

namespace loginflow {

// A loaded machine can take seconds for anything; none of these waits is expected to run out.
inline constexpr auto kPatience = std::chrono::seconds(60);

inline constexpr char kMainTitle[] = "Velmora Online - Local Version: 16.4.1 - Remote version";

// The first visible window whose title starts with prefix, waiting at most timeout.
inline unsigned long WaitForWindow(const std::string& prefix, std::chrono::milliseconds timeout, bool exact = false) {
  unsigned long id = 0;
  test::WaitFor(
      [&] {
        std::string out;
        const std::string pattern = "^" + prefix + (exact ? "$" : "");
        if (test::Run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null", &out) != 0) return false;
        id = std::strtoul(out.c_str(), nullptr, 10);
        return id != 0;
      },
      timeout);
  return id;
}

inline int Type(unsigned long id, const std::string& text) {
  if (!test::FocusWindow(id, kPatience)) return -1;
  return test::Run("xdotool type --delay 30 '" + text + "'");
}

// True while some connection to the local port is established (from either end).
inline bool ConnectedTo(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the heading
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", static_cast<unsigned>(port));
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "01" && remote.size() > 5 && remote.compare(remote.size() - 5, 5, hex) == 0) return true;
  }
  return false;
}

class GuiLauncher {
 public:
  // extraEnv: NAME=value lines on top of the test's environment (less its own VELMORA*); a
  // bare NAME takes that variable away. stderrFile: where the launcher's standard error
  // goes; empty: the test's own.
  GuiLauncher(LoginWorld& w, const std::vector<std::string>& words, const std::vector<std::string>& extraEnv = {},
              const std::string& stderrFile = "") {
    // The demo skin instead of the fixture's placeholders, so the pictures show it.
    test::Run("python3 '" + std::string(VELMORA_SOURCE_DIR) + "/tools/skingen/skingen.py' '" +
              (w.Inst().LauncherData() / "skins").string() + "' >/dev/null");
    std::vector<std::string> env;
    // A name given in extraEnv replaces the test's own (PATH, say).
    auto replaced = [&](const std::string& v) {
      for (const std::string& x : extraEnv) {
        const std::size_t n = std::min(x.find('='), x.size());
        if (v.compare(0, n, x, 0, n) == 0 && v.size() > n && v[n] == '=') return true;
      }
      return false;
    };
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("VELMORA", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0 || replaced(v)) continue;
      env.push_back(v);
    }
    env.push_back("VELMORA_UI=wx");
    for (const std::string& x : extraEnv)
      if (x.find('=') != std::string::npos) env.push_back(x);
    env.push_back("XDG_CONFIG_HOME=" + (w.Inst().Root() / ".scratch/config").string());
    const std::string exe = (w.Inst().Root() / "Velmora.exe").string();
    std::vector<std::string> args{exe};
    args.insert(args.end(), words.begin(), words.end());
    const std::string out = (w.Inst().Root() / ".scratch/gui-stdout.txt").string();
    const std::string cwd = w.Inst().Root().string();
    m_pid = ::fork();
    if (m_pid == 0) {
      std::vector<char*> argv, envp;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      FILE* f = std::freopen(out.c_str(), "w", stdout);
      if (!stderrFile.empty()) f = std::freopen(stderrFile.c_str(), "w", stderr);
      (void)f;
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(exe.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }
  GuiLauncher(const GuiLauncher&) = delete;
  GuiLauncher& operator=(const GuiLauncher&) = delete;
  ~GuiLauncher() {
    if (m_pid > 0 && !Ended(std::chrono::milliseconds(0))) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  // True once the process (the launcher, or the client that replaced it) has ended.
  bool Ended(std::chrono::milliseconds within) {
    if (m_pid <= 0) return true;
    if (!test::WaitFor([&] { return ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, within)) return false;
    m_pid = -1;
    return true;
  }

 private:
  pid_t m_pid = -1;
};

}  // namespace loginflow
