// SPDX-License-Identifier: MIT
#pragma once
// Facts about the machine for support reports, and whether standard error is a terminal
// (a progress bar there is drawn only for a person watching).
//   std::string kernel = platform::KernelRelease();
//   if (platform::StandardErrorIsTerminal()) DrawBar(platform::TerminalColumns());

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// PRETTY_NAME of /etc/os-release (or /usr/lib/os-release); empty when neither says.
std::string OsRelease();
// "Linux 6.1.0-18-amd64 x86_64": system name, release and machine.
std::string KernelRelease();

struct MemoryInfo {
  std::uint64_t total = 0;      // bytes
  std::uint64_t available = 0;  // bytes a new program could have without swapping
};
std::optional<MemoryInfo> Memory();

bool StandardErrorIsTerminal();
// Width of the terminal on standard error; 80 when it does not say.
int TerminalColumns();

}  // namespace platform
