#include "supporttool/SupportTool.h"

#include <cstdlib>
#include <iostream>

#include "common/ErrorLog.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/SystemInfo.h"
#include "supporttool/Installation.h"
#include "supporttool/QuietFrontEnd.h"
#include "ui/FrontEnd.h"

namespace support {

std::string BuildVersion() { return std::string("velmora-support ") + VELMORA_VERSION; }

std::string UsageText() {
  return "Usage: velmora-support [--installation DIR] [--json] [--timeout S] COMMAND\n"
         "Commands:\n"
         "  verify                   check the installed files against the signed checksum list\n"
         "  diagnose                 follow the network path of a login, without logging in\n"
         "  bundle [-o FILE]         write a support bundle (.tar.gz) without passwords or account names\n"
         "  desktop-entry [--remove] add (or remove) a menu entry that starts this installation\n"
         "Options:\n"
         "  --installation DIR  the installation (default: the working folder, its parent, then VELMORA)\n"
         "  --json              one JSON object per line instead of the table\n"
         "  --timeout S         seconds each network check may take (default: Timeouts.ini)\n";
}

bool ParseSupportArgs(const std::vector<std::string>& args, SupportOptions& out, std::string& error) {
  out = SupportOptions{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a == "--json") {
      out.json = true;
    } else if (a == "--installation") {
      if (!value(out.installation)) return false;
      if (out.installation.empty()) return error = "--installation needs a folder", false;
    } else if (a == "--timeout") {
      std::string t;
      if (!value(t)) return false;
      char* end = nullptr;
      const double s = std::strtod(t.c_str(), &end);
      if (t.empty() || *end != '\0' || !(s > 0) || s > 3600) return error = "--timeout takes seconds, more than 0 and at most 3600", false;
      out.timeout = s;
    } else if (a == "-o" || a == "--output") {
      if (!value(out.output)) return false;
      if (out.output.empty()) return error = "-o needs a file name", false;
    } else if (a == "--remove") {
      out.remove = true;
    } else if (!a.empty() && a[0] == '-') {
      return error = "unknown option " + a, false;
    } else if (out.command.empty()) {
      if (a != "verify" && a != "diagnose" && a != "bundle" && a != "desktop-entry")
        return error = "unknown command " + a, false;
      out.command = a;
    } else {
      return error = "unexpected argument " + a, false;
    }
  }
  if (out.help) return true;
  if (out.command.empty()) return error = "no command given", false;
  if (!out.output.empty() && out.command != "bundle") return error = "-o belongs to bundle", false;
  if (out.remove && out.command != "desktop-entry") return error = "--remove belongs to desktop-entry", false;
  return true;
}

int RunSupportTool(const std::vector<std::string>& args) {
  SupportOptions options;
  std::string error;
  if (!ParseSupportArgs(args, options, error)) {
    std::cerr << "velmora-support: " << error << "\n" << UsageText();
    return kExitCannotRun;
  }
  if (options.help) {
    std::cout << UsageText();
    return kExitOk;
  }

  // Nothing of the launcher's code this tool runs may write the installation's error log
  // or open a window: its log lines are dropped, its message boxes become notes.
  SetErrorLogSink([](const std::string&) {});
  static QuietFrontEnd front;
  ui::SetFrontEnd(&front);

  SupportContext ctx;
  ctx.options = options;
  ctx.startFolder = platform::WorkingFolder();
  ctx.progress = platform::StandardErrorIsTerminal();
  InstallationSearch search{ctx.startFolder, platform::GetEnv("VELMORA"), options.installation};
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

  if (options.command == "verify") return RunVerify(ctx, std::cout, options.json);
  if (options.command == "diagnose") return RunDiagnose(ctx, std::cout, options.json);
  if (options.command == "bundle") return RunBundle(ctx, std::cout, options.json);
  return RunDesktopEntry(ctx, std::cout, options.json);
}

}  // namespace support
