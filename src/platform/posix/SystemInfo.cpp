// SPDX-License-Identifier: MIT
#include "platform/SystemInfo.h"

#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace platform {

namespace {

// The value of KEY=value or KEY="value" in an os-release file.
std::string OsReleaseValue(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The key has to start the line and be followed by the equals sign, so NAME matches neither
    // PRETTY_NAME= nor NAMES=.
    if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
    std::string value = line.substr(key.size() + 1);
    // The length test keeps a lone quote from counting as both ends. Escapes inside the quotes are
    // kept as written.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

}  // namespace

std::string OsRelease() {
  // The second path serves when the first is absent or has no such key.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::string name = OsReleaseValue(path, "PRETTY_NAME");
    if (!name.empty()) return name;
  }
  return {};
}

std::string KernelRelease() {
  struct utsname u {};
  if (::uname(&u) != 0) return {};
  return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

std::optional<MemoryInfo> Memory() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  MemoryInfo info;
  bool total = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    std::uint64_t kib = 0;
    // The unit after the number is not read: "MemTotal: 16384 kB" gives 16384, stored as 16777216
    // bytes. Lines without a number in second place are skipped.
    if (!(fields >> key >> kib)) continue;
    if (key == "MemTotal:") info.total = kib * 1024, total = true;
    if (key == "MemAvailable:") info.available = kib * 1024;
  }
  // The total is required; without MemAvailable, available keeps its initial value.
  if (!total) return std::nullopt;
  return info;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int TerminalColumns() {
  struct winsize ws {};
  // The call fails when standard error is not a terminal, which leads to the default of 80.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace platform
