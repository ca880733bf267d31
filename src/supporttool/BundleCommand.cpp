// bundle: what support needs to see, in one archive, without a password or account name.
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "common/LauncherFiles.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/SystemInfo.h"
#include "settings/DisplayDeviceList.h"
#include "supporttool/BundleArchive.h"
#include "supporttool/JsonLine.h"
#include "supporttool/Scrubber.h"
#include "supporttool/SupportTool.h"
#include "supporttool/TextTable.h"
#include "upkeep/EssentialDownload.h"

namespace support {

namespace {

// Of a longer file only its end goes in: the error log's last lines are the ones that matter.
constexpr std::size_t kMaxIncluded = 16u << 20;

std::optional<std::string> ReadBounded(const std::string& path) {
  std::optional<std::string> text = platform::Fs().ReadFile(path);
  if (text && text->size() > kMaxIncluded) *text = text->substr(text->size() - kMaxIncluded);
  return text;
}

const char* KindText(std::int32_t kind) {
  switch (kind) {
    case kDeviceHardwareTnL: return "hardware transform and lighting";
    case kDeviceHardware: return "hardware";
    default: return "software";
  }
}

std::string SystemText(const SupportContext& ctx, const std::vector<std::string>& notFound) {
  std::ostringstream s;
  const std::string os = platform::OsRelease();
  s << "Support tool: " << BuildVersion() << "\n";
  s << "Installation: " << ctx.root << "\n";
  s << "OS release: " << (os.empty() ? "unknown" : os) << "\n";
  s << "Kernel: " << platform::KernelRelease() << "\n";
  s << "Cores: " << std::thread::hardware_concurrency() << "\n";
  if (std::optional<platform::MemoryInfo> m = platform::Memory())
    s << "Memory: " << FormatByteSize(m->total) << " (" << m->total << " bytes), " << FormatByteSize(m->available)
      << " available\n";
  else
    s << "Memory: unknown\n";
  platform::Files& fs = platform::Fs();
  if (std::optional<std::uint64_t> free = fs.FreeSpace(ctx.root))
    s << "Free space on " << fs.MountPoint(ctx.root) << " (the installation's file system): " << FormatByteSize(*free)
      << " (" << *free << " bytes)\n";
  else
    s << "Free space on the installation's file system: unknown\n";
  s << "Display devices (as the launcher lists them):\n";
  for (const DisplayDriver& d : DisplayDevices()) {
    s << "  driver " << GuidToText(d.guid) << " " << d.name << " - " << d.description << "\n";
    s << "    modes:";
    for (const DriverMode& m : d.modes) s << " " << m.width << "x" << m.height << "x" << m.bitsPerPixel;
    s << "\n";
    for (const Device3D& dev : d.devices)
      s << "    3D device " << GuidToText(dev.guid) << " " << dev.name << " (" << KindText(dev.kind) << ")\n";
  }
  if (!notFound.empty()) {
    s << "Not in the installation:";
    for (const std::string& n : notFound) s << " " << n;
    s << "\n";
  }
  return s.str();
}

std::string OutputPath(const SupportContext& ctx) {
  std::string path = ctx.options.output;
  if (path.empty()) path = "velmora-support-" + platform::FormatLocalTime("%Y%m%d-%H%M%S") + ".tar.gz";
  // Relative to where the user started the tool, not to the installation it entered.
  if (path[0] != '/') path = ctx.startFolder + "/" + path;
  return path;
}

}  // namespace

int RunBundle(const SupportContext& ctx, std::ostream& out, bool json) {
  platform::Files& fs = platform::Fs();
  Scrubber scrubber;
  // nolaunch.arg holds the last login in the clear: it is read for its secrets only.
  if (std::optional<std::string> noLaunch = fs.ReadFile(PrefsFolder() + "nolaunch.arg"))
    AddNoLaunchSecrets(*noLaunch, scrubber);

  std::vector<std::string> notFound;
  std::vector<std::pair<std::string, std::string>> files;
  std::optional<std::string> prefs = ReadBounded(PrefsFolder() + "Prefs.xml");
  std::optional<std::string> scrubbedPrefs;
  if (prefs) {
    scrubbedPrefs = ScrubPrefsXml(*prefs, scrubber);
    if (!scrubbedPrefs) notFound.push_back("Prefs.xml (not readable as XML, so left out: its account names cannot be found)");
  } else {
    notFound.push_back("Prefs.xml");
  }
  const std::pair<const char*, std::string> plain[] = {{"Velmora.err", ClientFolder() + "Velmora.err"},
                                                       {"Timeouts.ini", LauncherDataFolder() + "Timeouts.ini"},
                                                       {"version.id", ClientFolder() + "version.id"}};
  for (const auto& [name, path] : plain) {
    if (std::optional<std::string> text = ReadBounded(path))
      files.emplace_back(name, *text);
    else
      notFound.push_back(name);
  }
  if (scrubbedPrefs) files.emplace_back("Prefs.xml", *scrubbedPrefs);

  std::ostringstream verify, diagnose;
  const int verifyStatus = RunVerify(ctx, verify, true);
  const int diagnoseStatus = RunDiagnose(ctx, diagnose, true);
  files.emplace_back("verify.jsonl", verify.str());
  files.emplace_back("diagnose.jsonl", diagnose.str());
  files.emplace_back("system.txt", SystemText(ctx, notFound));

  BundleArchive archive;
  std::uint64_t total = 0;
  for (auto& [name, bytes] : files) {
    std::string safe = scrubber.Scrub(bytes);
    total += safe.size();
    archive.Add(name, std::move(safe));
  }
  const std::string path = OutputPath(ctx);
  std::string error;
  if (!archive.Write(path, error)) {
    std::cerr << "velmora-support: " << error << "\n";
    return kExitCannotRun;
  }

  if (json) {
    for (const auto& [name, bytes] : archive.Members())
      out << JsonLine().Str("file", name).Int("bytes", static_cast<std::int64_t>(bytes.size())).Text() << "\n";
    out << JsonLine()
               .Raw("summary", JsonLine()
                                   .Str("archive", path)
                                   .Int("files", static_cast<std::int64_t>(archive.Members().size()))
                                   .Int("bytes", static_cast<std::int64_t>(total))
                                   .Int("accounts", static_cast<std::int64_t>(scrubber.AccountCount()))
                                   .Text())
               .Text()
        << "\n";
    return kExitOk;
  }
  out << "Installation: " << ctx.root << "\n";
  TextTable table({"FILE", "SIZE"});
  for (const auto& [name, bytes] : archive.Members()) table.Add({name, FormatByteSize(bytes.size())});
  out << table.Text() << "\n";
  for (const std::string& n : notFound) out << "Not found: " << n << "\n";
  out << scrubber.AccountCount() << " account name" << (scrubber.AccountCount() == 1 ? "" : "s")
      << " replaced by <account N>; passwords and nolaunch.arg are never included.\n";
  out << "verify: " << (verifyStatus == kExitOk ? "whole" : verifyStatus == kExitProblems ? "problems found" : "could not run")
      << "; diagnose: " << (diagnoseStatus == kExitOk ? "everything answered" : "some checks failed") << ".\n";
  out << "Written: " << path << "\n";
  return kExitOk;
}

}  // namespace support
