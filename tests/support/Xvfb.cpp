// SPDX-License-Identifier: MIT
#include "support/Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace test {

// Starts display servers as child processes and drives the X server through command line tools. A
// session forks Xvfb, learns its display number over a pipe and exports it as DISPLAY, which the
// tools started later inherit; so a live session, or another DISPLAY, must come before
// screenshots, window searches and keys. Those helpers build a shell command, pass it to Run and
// judge success by its exit status, parsing the output where they need a value.
pid_t StartServer(std::vector<std::string> args, const std::function<void()>& inChild) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // A test that aborts must not leave its server behind: the server dies with us.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died between fork and prctl, in which case no death signal would come
    // any more; a changed parent id shows that.
    if (getppid() != parent) _exit(127);
    inChild();
    execvp(argv[0], argv.data());
    // Reached when execvp failed. _exit skips the exit handlers and stdio buffers copied from the
    // parent, which would otherwise run or be written twice.
    _exit(127);
  }
  return pid;
}

XvfbSession::XvfbSession(int width, int height) {
  if (const char* d = std::getenv("DISPLAY")) m_oldDisplay = d;
  int fds[2];
  if (pipe(fds) != 0) {
    m_error = "pipe failed";
    return;
  }
  const std::string fd = std::to_string(fds[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  m_pid = StartServer({"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, [&] {
    close(fds[0]);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
  });
  // The parent must drop its copy of the write end: only then does read return 0 when Xvfb exits
  // early, instead of the loop waiting out its 20 seconds.
  close(fds[1]);
  if (m_pid < 0) {
    m_pid = -1;
    close(fds[0]);
    m_error = "cannot start Xvfb";
    return;
  }
  // Xvfb writes the display number it took, then a newline, once it accepts clients.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // The short poll lets the loop look at the deadline again even when Xvfb writes nothing.
    if (poll(&p, 1, 200) <= 0) continue;
    char c;
    const ssize_t n = read(fds[0], &c, 1);
    if (n <= 0) break;
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    m_error = "Xvfb reported no display";
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return;
  }
  m_display = ":" + number;
  setenv("DISPLAY", m_display.c_str(), 1);
}

XvfbSession::~XvfbSession() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    int status = 0;
    if (!WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) != 0; }, std::chrono::seconds(5),
                 std::chrono::milliseconds(10))) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
    }
  }
  if (m_oldDisplay) setenv("DISPLAY", m_oldDisplay->c_str(), 1);
  else unsetenv("DISPLAY");
}

int Run(const std::string& command, std::string* output) {
  FILE* f = popen(command.c_str(), "r");
  if (!f) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    if (output) output->append(buf, n);
  const int status = pclose(f);
  // A shell ended by a signal has no exit status and counts as -1, like a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ScreenshotFolder() {
  std::string folder = std::string(VELMORA_BINARY_DIR) + "/screenshots";
  mkdir(folder.c_str(), 0755);
  // A run under another font set keeps its pictures apart: screenshots/<set>/.
  if (const char* set = std::getenv("VELMORA_FONT_SET"); set && *set) {
    const std::string name = set;
    // The allowed characters leave out the slash and the dot, so the value stays a single folder
    // below screenshots; with other characters it is ignored.
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos) {
      folder += "/" + name;
      mkdir(folder.c_str(), 0755);
    }
  }
  return folder;
}

namespace {
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote
    // added and the text opened again: it's becomes 'it'\''s'.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}
}  // namespace

std::string SaveScreenshot(const std::string& name, unsigned long window) {
  const std::string path = ScreenshotFolder() + "/" + name + ".png";
  const std::string target = window ? std::to_string(window) : std::string("root");
  const std::string cmd = "import -display " + Quote(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") +
                          " -window " + target + " " + Quote(path) + " 2>/dev/null";
  if (Run(cmd) != 0) return {};
  return path;
}

Pixels ReadPixels(const std::string& path) {
  Pixels px;
  std::string size;
  if (Run("identify -format '%w %h' " + Quote(path) + " 2>/dev/null", &size) != 0) return px;
  if (std::sscanf(size.c_str(), "%d %d", &px.width, &px.height) != 2) return {};
  std::string raw;
  // The byte count must fit the size read before, as At indexes without a check: 2 by 2 pixels
  // need 12 bytes. Returning a fresh Pixels also drops the width and height already filled in, so
  // Ok() is false.
  if (Run("convert " + Quote(path) + " -depth 8 rgb:- 2>/dev/null", &raw) != 0 ||
      raw.size() != static_cast<size_t>(px.width) * px.height * 3)
    return {};
  px.rgb.assign(raw.begin(), raw.end());
  return px;
}

unsigned long FindWindow(const std::string& title) {
  std::string out;
  // xdotool takes the name as a regular expression; the anchors keep it from matching a longer
  // title that contains this one.
  if (Run("xdotool search --onlyvisible --name " + Quote("^" + title + "$") + " 2>/dev/null", &out) != 0) return 0;
  return std::strtoul(out.c_str(), nullptr, 10);
}

bool FocusWindow(unsigned long window, std::chrono::milliseconds timeout) {
  const std::string id = std::to_string(window);
  return WaitFor(
      [&] {
        // The focus request is repeated until the server names this window. WaitFor cannot
        // interrupt a running command, so the 10 second limit keeps a hanging --sync from blocking
        // it for good.
        Run("timeout 10 xdotool windowfocus --sync " + id + " 2>/dev/null");
        std::string out;
        return Run("xdotool getwindowfocus 2>/dev/null", &out) == 0 && std::strtoul(out.c_str(), nullptr, 10) == window;
      },
      timeout);
}

int SendKeys(unsigned long window, const std::string& keys) {
  if (!FocusWindow(window, std::chrono::seconds(30))) return -1;
  // X hands the keys over in order: one after the other, nothing to wait for in between.
  return Run("xdotool key " + keys);
}

}  // namespace test
