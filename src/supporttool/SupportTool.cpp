// SPDX-License-Identifier: MIT
#include "supporttool/SupportTool.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/ErrorLog.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Options.h"
#include "platform/Process.h"
#include "platform/SystemInfo.h"
#include "supporttool/Installation.h"
#include "supporttool/QuietFrontEnd.h"
#include "supporttool/Scrubber.h"
#include "ui/FrontEnd.h"

namespace support {

// Outside a bundle no scrubber is set and the text comes back unchanged, so callers need not test
// for one.
std::string SupportContext::Safe(const std::string& text) const { return scrubber ? scrubber->Scrub(text) : text; }

std::string BuildVersion() { return std::string("velmora-support ") + VELMORA_VERSION; }

std::string VersionText() { return std::string("velmora-support (Velmora Online) ") + VELMORA_VERSION + "\n"; }

// The text is kept by hand: a change to the option table or the checks in ParseSupportArgs, or to
// the exit codes, has to be made here as well.
std::string UsageText() {
  return "Usage: velmora-support [OPTION]... COMMAND [ARGUMENT]...\n"
         "Report on a Velmora Online installation without changing it.\n"
         "\n"
         "Commands:\n"
         "  verify [--changed] [PATH]...  check the installed files against the signed checksum list\n"
         "                                (only the PATHs given, when there are any)\n"
         "  diagnose                      follow the network path of a login, without logging in\n"
         "  bundle [-o FILE] [--without-accounts]\n"
         "                                write a support bundle (.tar.gz) without passwords or account names\n"
         "  desktop-entry [--remove]      add (or remove) a menu entry that starts this installation\n"
         "\n"
         "Options:\n"
         "      --installation=DIR  the installation (default: the working folder, its parent, then VELMORA)\n"
         "      --json              one JSON object per line instead of the table\n"
         "      --timeout=S         seconds each network check may take (default: Timeouts.ini, at most 15)\n"
         "      --changed           verify: print only the paths of the files that differ, one a line\n"
         "  -o, --output=FILE       bundle: the archive to write (default: velmora-support-DATE-TIME.tar.gz\n"
         "                          in XDG_DOWNLOAD_DIR, else in the home folder)\n"
         "      --without-accounts  bundle: leave out every file that could hold an account name\n"
         "                          (Prefs.xml, the error logs), also when the names cannot be read\n"
         "      --remove            desktop-entry: remove the entry and its icons\n"
         "  -h, --help              show this help and exit\n"
         "      --version           show the version and exit\n"
         "\n"
         "Exit status: 0 all well, 1 problems found, 2 could not run, 64 a command line that does not fit.\n";
}

// The checks run in stages: the form of the line, each option's value, the command, then which
// options go with it. The last stage waits until the command is known, so it does not depend on
// where the options stood. On false, out may be partly filled and should not be used.
bool ParseSupportArgs(const std::vector<std::string>& args, SupportOptions& out, std::string& error) {
  out = SupportOptions{};
  const platform::ParsedCommandLine p = platform::ParseCommandLine(
      args, {{"help", 'h', false},        {"version", 0, false},    {"json", 0, false},
             {"installation", 0, true},   {"timeout", 0, true},     {"output", 'o', true},
             {"remove", 0, false},        {"changed", 0, false},    {"without-accounts", 0, false}});
  // The comma expression, used throughout this method, stores the message and then returns false.
  if (!p.error.empty()) return error = p.error, false;
  for (const platform::ParsedOption& o : p.options) {
    if (o.name == "help") {
      out.help = true;
    } else if (o.name == "version") {
      out.version = true;
    } else if (o.name == "json") {
      out.json = true;
    } else if (o.name == "installation") {
      if (o.value.empty()) return error = "--installation needs a folder", false;
      out.installation = o.value;
    } else if (o.name == "timeout") {
      char* end = nullptr;
      const double s = std::strtod(o.value.c_str(), &end);
      // *end catches text after the number, as in "5s", and text that is no number at all. An
      // empty value has to be tested by itself, since end then points at the terminator. !(s > 0)
      // also refuses NaN, for which s <= 0 would be false, and the upper limit refuses infinity.
      if (o.value.empty() || *end != '\0' || !(s > 0) || s > 3600)
        return error = "--timeout takes seconds, more than 0 and at most 3600", false;
      out.timeout = s;
    } else if (o.name == "output") {
      if (o.value.empty()) return error = "-o needs a file name", false;
      out.output = o.value;
    } else if (o.name == "remove") {
      out.remove = true;
    } else if (o.name == "changed") {
      out.changed = true;
    } else if (o.name == "without-accounts") {
      out.withoutAccounts = true;
    }
  }
  // Help and version need no command, so they leave before one is demanded. A bad option value has
  // already failed by now: "--help --timeout=0" is still an error.
  if (out.help || out.version) return true;
  if (p.operands.empty()) return error = "no command given", false;
  out.command = p.operands[0];
  if (out.command != "verify" && out.command != "diagnose" && out.command != "bundle" && out.command != "desktop-entry")
    return error = "unknown command '" + out.command + "'", false;
  // Only verify takes operands after the command. When it has none, paths stays empty, which
  // RunVerify takes as the whole list.
  if (out.command == "verify")
    out.paths.assign(p.operands.begin() + 1, p.operands.end());
  else if (p.operands.size() > 1)
    return error = "unexpected argument '" + p.operands[1] + "'", false;
  if (!out.output.empty() && out.command != "bundle") return error = "-o belongs to bundle", false;
  if (out.withoutAccounts && out.command != "bundle") return error = "--without-accounts belongs to bundle", false;
  if (out.remove && out.command != "desktop-entry") return error = "--remove belongs to desktop-entry", false;
  if (out.changed && out.command != "verify") return error = "--changed belongs to verify", false;
  if (out.changed && out.json) return error = "--changed prints plain paths; it does not go with --json", false;
  return true;
}

namespace {

// Output that did not arrive (a full disk, a reader that went away) is a failure, not a
// report: the status must say so.
int Finished(int status) {
  // Output can wait in a buffer, so a failed write may show only at the flush. The failure
  // replaces whatever status the command gave, problems found included, and is told on standard
  // error because standard output is what failed.
  std::string reason;
  if (!platform::FlushOutput(reason)) {
    std::cerr << "velmora-support: write error on standard output" << (reason.empty() ? "" : ": " + reason) << "\n";
    return kExitCannotRun;
  }
  return status;
}

// The order matters: help and version are answered before any installation is looked for, so they
// work without one, and the log sink and the front end are in place before the search and the
// commands run.
int Run(const std::vector<std::string>& args) {
  SupportOptions options;
  std::string error;
  if (!ParseSupportArgs(args, options, error)) {
    std::cerr << "velmora-support: " << error << "\nTry 'velmora-support --help' for more information.\n";
    return kExitUsage;
  }
  if (options.help) {
    std::cout << UsageText();
    return kExitOk;
  }
  if (options.version) {
    std::cout << VersionText();
    return kExitOk;
  }

  // Nothing of the launcher's code this tool runs may write the installation's error log
  // or open a window: its log lines are dropped, its message boxes become notes.
  SetErrorLogSink([](const std::string&) {});
  // The front end is registered by its address, so it must outlive this method; static keeps it
  // until the program ends.
  static QuietFrontEnd front;
  ui::SetFrontEnd(&front);

  SupportContext ctx;
  ctx.options = options;
  // This must be read before the change of working folder below, since verify resolves relative
  // paths from the folder the user was in.
  ctx.startFolder = platform::WorkingFolder();
  // Progress depends on standard error alone, so a report redirected into a file can still show
  // its bar on the terminal.
  ctx.progress = platform::StandardErrorIsTerminal();
  InstallationSearch search{ctx.startFolder, platform::GetEnv("VELMORA"), options.installation};
  // When no installation is found, the reason comes back in error and is printed as it stands.
  std::optional<std::string> root = FindInstallation(search, platform::Fs(), error);
  if (!root) {
    std::cerr << "velmora-support: " << error << "\n";
    return kExitCannotRun;
  }
  ctx.root = *root;
  // The launcher runs in its root: the relative names of the checksum list and of its
  // other files are taken from there, and its folders are found from there.
  if (!platform::ChangeWorkingFolder(ctx.root)) {
    std::cerr << "velmora-support: cannot enter " << ctx.root << "\n";
    return kExitCannotRun;
  }

  // The last return needs no test, because ParseSupportArgs lets only these four commands through.
  // A new command has to be added there and here, or it would end up in RunDesktopEntry.
  if (options.command == "verify") return RunVerify(ctx, std::cout, options.json);
  if (options.command == "diagnose") return RunDiagnose(ctx, std::cout, options.json);
  if (options.command == "bundle") return RunBundle(ctx, std::cout, options.json);
  return RunDesktopEntry(ctx, std::cout, options.json);
}

}  // namespace

// Finished runs after Run has returned, so it covers everything written, the help and version
// texts included.
int RunSupportTool(const std::vector<std::string>& args) { return Finished(Run(args)); }

}  // namespace support
