#pragma once
// velmora-support: reports on an installation without changing it.
//   velmora-support [--installation DIR] [--json] [--timeout S] verify | diagnose | bundle [-o FILE] | desktop-entry [--remove]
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
  bool remove = false;           // desktop-entry --remove
  bool help = false;
};

// False, with a sentence in error, for a command line that does not fit.
bool ParseSupportArgs(const std::vector<std::string>& args, SupportOptions& out, std::string& error);

struct SupportContext {
  SupportOptions options;
  std::string root;         // the installation, ending with '/'; also the working folder while a command runs
  std::string startFolder;  // the working folder the tool was started in
  bool progress = false;    // draw progress bars on standard error
};

// The exit status of a command: 0 all well, 1 problems found, 2 could not run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;
inline constexpr int kExitCannotRun = 2;

int RunVerify(const SupportContext& ctx, std::ostream& out, bool json);
int RunDiagnose(const SupportContext& ctx, std::ostream& out, bool json);
int RunBundle(const SupportContext& ctx, std::ostream& out, bool json);
int RunDesktopEntry(const SupportContext& ctx, std::ostream& out, bool json);

// The whole program: finds the installation, keeps the launcher's log lines and message
// boxes away from the installation and the screen, and runs the command.
int RunSupportTool(const std::vector<std::string>& args);

std::string UsageText();
// This build's version ("velmora-support 1.0 (git abc1234)").
std::string BuildVersion();

}  // namespace support
