// SPDX-License-Identifier: MIT
#include "support/Weston.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/Wait.h"
#include "support/Xvfb.h"

namespace test {

// Runs a private weston process and points this process's environment at it for the life of the
// session. The constructor makes a runtime folder, starts the server through StartServer, waits
// for its socket and only then changes XDG_RUNTIME_DIR and WAYLAND_DISPLAY; a failure leaves a
// text in m_error and m_pid at -1. The destructor stops the process first, then puts the
// environment back and removes the folder.
WestonSession::WestonSession(Backend backend, int width, int height) {
  char folder[] = "/tmp/velmora-weston-XXXXXX";
  if (!mkdtemp(folder)) {
    m_error = "cannot make a runtime folder";
    return;
  }
  m_runtime = folder;
  chmod(folder, 0700);
  m_socket = "velmora-" + std::to_string(getpid());
  m_log = m_runtime + "/weston.log";
  m_pid = StartServer({"weston", backend == Backend::X11 ? "--backend=x11-backend.so" : "--backend=headless-backend.so",
                       "--socket=" + m_socket, "--width=" + std::to_string(width), "--height=" + std::to_string(height),
                       "--idle-time=0", "--log=" + m_log},
                      [&] {
                        // Set in the child alone, so weston puts its socket in the new folder
                        // while the parent's environment stays as it was until the start has
                        // succeeded.
                        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
                        unsetenv("WAYLAND_DISPLAY");
                        const int devnull = open("/dev/null", O_WRONLY);
                        if (devnull >= 0) {
                          dup2(devnull, 1);
                          dup2(devnull, 2);
                        }
                      });
  if (m_pid < 0) {
    m_pid = -1;
    m_error = "cannot start weston";
    return;
  }
  // The socket appears once weston accepts clients; the shell's panel comes later and
  // does not matter to a client.
  const std::string socket = m_runtime + "/" + m_socket;
  const bool up = WaitFor(
      [&] {
        struct stat st {};
        return stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
      },
      std::chrono::seconds(30));
  // A socket file does not prove a running server, so waitpid with WNOHANG also asks, without
  // blocking, whether the process has already exited.
  if (!up || waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
    std::ifstream log(m_log);
    std::stringstream text;
    text << log.rdbuf();
    m_error = "weston did not open its socket: " + text.str();
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return;
  }
  if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
    m_hadRuntime = true;
    m_oldRuntime = old;
  }
  setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
  setenv("WAYLAND_DISPLAY", m_socket.c_str(), 1);
}

WestonSession::~WestonSession() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    // waitpid gives 0 while weston still runs, so another result ends the wait. After SIGKILL the
    // blocking waitpid collects the process, so no zombie stays behind.
    if (!WaitFor([&] { return waitpid(m_pid, nullptr, WNOHANG) != 0; }, std::chrono::seconds(5))) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  unsetenv("WAYLAND_DISPLAY");
  if (m_hadRuntime)
    setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
  else if (Ok())
    unsetenv("XDG_RUNTIME_DIR");
  if (!m_runtime.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(m_runtime, ec);
  }
}

unsigned long WestonSession::OutputWindow() const {
  std::string out;
  if (Run("xdotool search --class 'Weston Compositor' 2>/dev/null", &out) != 0) return 0;
  // xdotool prints one id a line; strtoul stops at the first newline and so takes the first match.
  return std::strtoul(out.c_str(), nullptr, 10);
}

}  // namespace test
