// SPDX-License-Identifier: MIT
#pragma once
// velmora-support: reports on an installation without changing it.
//   velmora-support [--installation=DIR] [--json] [--timeout=S] verify [--changed] [PATH...] | diagnose
//                   | bundle [-o FILE] [--without-accounts] | desktop-entry [--remove]
//   return support::RunSupportTool({argv + 1, argv + argc});

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace support {

struct SupportOptions {
  std::string command;
  bool json = false;
  std::string installation;      // empty: search as the launcher does
  std::optional<double> timeout;  // seconds, replacing both of Timeouts.ini
  std::string output;            // bundle -o
  bool withoutAccounts = false;  // bundle --without-accounts
  bool remove = false;           // desktop-entry --remove
  bool changed = false;          // verify --changed
  std::vector<std::string> paths;  // verify PATH...
  bool help = false;
  bool version = false;
};

// False, with a sentence in error, for a command line that does not fit.
bool ParseSupportArgs(const std::vector<std::string>& args, SupportOptions& out, std::string& error);

class Scrubber;

struct SupportContext {
  SupportOptions options;
  std::string root;         // the installation, ending with '/'; also the working folder while a command runs
  std::string startFolder;  // the working folder the tool was started in
  bool progress = false;    // draw progress on standard error
  // Set while a bundle is made: free texts that go into it pass through here first.
  const Scrubber* scrubber = nullptr;
  std::string Safe(const std::string& text) const;
};

// The exit status of a command: 0 all well, 1 problems found, 2 could not run, 64 a
// command line that does not fit (EX_USAGE of sysexits.h).
inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;
inline constexpr int kExitCannotRun = 2;
inline constexpr int kExitUsage = 64;

int RunVerify(const SupportContext& ctx, std::ostream& out, bool json);
int RunDiagnose(const SupportContext& ctx, std::ostream& out, bool json);
int RunBundle(const SupportContext& ctx, std::ostream& out, bool json);
int RunDesktopEntry(const SupportContext& ctx, std::ostream& out, bool json);

// The whole program: finds the installation, keeps the launcher's log lines and message
// boxes away from the installation and the screen, and runs the command.
int RunSupportTool(const std::vector<std::string>& args);

std::string UsageText();
// What --version prints: the program, the product and the version on its first line.
std::string VersionText();
// This build's version ("velmora-support 1.0.0 (git abc1234)").
std::string BuildVersion();

}  // namespace support
