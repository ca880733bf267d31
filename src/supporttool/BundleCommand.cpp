// SPDX-License-Identifier: MIT
// bundle: what support needs to see, in one archive, without a password or account name.
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "common/LauncherFiles.h"
#include "platform/Clock.h"
#include "common/SiteSettings.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"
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

// Returns nothing when the file cannot be read, which RunBundle reports as not found. Of a 20 MiB
// file the first 4 MiB are dropped and the last 16 MiB kept, so the text may begin in the middle
// of a line.
std::optional<std::string> ReadBounded(const std::string& path) {
  std::optional<std::string> text = platform::Fs().ReadFile(path);
  if (text && text->size() > kMaxIncluded) *text = text->substr(text->size() - kMaxIncluded);
  return text;
}

// Prefs.xml larger than this is not one the launcher wrote; its names cannot be trusted to be found.
constexpr std::size_t kMaxPrefs = 4u << 20;

// The filters form a chain that owns its links: the source deletes the hash filter, which deletes
// the encoder and the sink, so the bare new expressions do not leak. Passing true pumps all the
// input in the constructor, so hex is filled by the time it returns; false asks for lower-case
// digits.
std::string Sha256Hex(const std::string& bytes) {
  std::string hex;
  CryptoPP::SHA256 hash;
  CryptoPP::StringSource(bytes, true,
                         new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
  return hex;
}

// Any kind other than the two hardware ones is reported as software, unknown values included.
const char* KindText(std::int32_t kind) {
  switch (kind) {
    case kDeviceHardwareTnL: return "hardware transform and lighting";
    case kDeviceHardware: return "hardware";
    default: return "software";
  }
}

// A fact that cannot be found out is written as unknown instead of failing the bundle. The text is
// not scrubbed here; the caller does that to the whole of it.
std::string SystemText(const SupportContext& ctx, const std::vector<std::string>& notFound) {
  std::ostringstream s;
  const std::string os = platform::OsRelease();
  s << "Support tool: " << BuildVersion() << "\n";
  s << "Installation: " << ctx.root << "\n";
  s << "OS release: " << (os.empty() ? "unknown" : os) << "\n";
  s << "Kernel: " << platform::KernelRelease() << "\n";
  // The standard library gives 0 here when the number of cores cannot be determined.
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

// $XDG_DOWNLOAD_DIR, as the environment or the user's user-dirs.dirs sets it (the way
// xdg-user-dir reads it); nothing when neither names a folder that is there.
std::optional<std::string> DownloadFolder(const std::string& home) {
  platform::Files& fs = platform::Fs();
  // An absolute path in the environment settles the matter: if it is not a folder the answer is
  // nothing, and user-dirs.dirs is not consulted. An empty or relative value is ignored as if
  // unset.
  if (std::optional<std::string> x = platform::GetEnv("XDG_DOWNLOAD_DIR"); x && !x->empty() && (*x)[0] == '/')
    return fs.IsDirectory(*x) ? x : std::nullopt;
  std::string config;
  if (std::optional<std::string> c = platform::GetEnv("XDG_CONFIG_HOME"); c && !c->empty() && (*c)[0] == '/')
    config = *c;
  else if (!home.empty())
    config = home + "/.config";
  else
    return std::nullopt;
  std::optional<std::string> dirs = fs.ReadFile(config + "/user-dirs.dirs");
  // More than 65536 bytes is treated like a missing file.
  if (!dirs || dirs->size() > 64 * 1024) return std::nullopt;
  for (const std::string& line : platform::TextLines(*dirs)) {
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    // The key includes the opening quote and is 18 characters long. A line of just those 18 would
    // pass the closing-quote test with its opening quote, and the length computed below would wrap
    // around; the size check keeps it out.
    if (line.compare(0, key.size(), key) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // With home /home/me, the line XDG_DOWNLOAD_DIR="$HOME/Downloads" has 34 characters, so value
    // is the 15 from position 18, and the result is /home/me/Downloads. With no home known, a
    // value starting with $HOME falls to the next branch and is skipped for not starting with a
    // slash.
    if (value.compare(0, 5, "$HOME") == 0 && !home.empty())
      value = home + value.substr(5);
    else if (value.empty() || value[0] != '/')
      continue;
    // The first line that names an existing folder wins; one naming a missing folder does not end
    // the search.
    if (fs.IsDirectory(value)) return value;
  }
  return std::nullopt;
}

// Where the archive goes, or nothing with the reason.
std::optional<std::string> OutputPath(const SupportContext& ctx, const std::string& stamp, std::string& why) {
  // A path given by the user is taken first. Otherwise the download folder is used, then HOME if
  // it is absolute.
  std::string path = ctx.options.output;
  if (path.empty()) {
    const std::string home = platform::GetEnv("HOME").value_or("");
    std::optional<std::string> folder = DownloadFolder(home);
    if (!folder && !home.empty() && home[0] == '/') folder = home;
    if (!folder) return why = "neither XDG_DOWNLOAD_DIR nor HOME names a folder for the bundle; give -o FILE", std::nullopt;
    while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
    path = *folder + "/velmora-support-" + stamp + ".tar.gz";
  } else if (path[0] != '/') {
    // Relative to where the user started the tool, not to the installation it entered.
    path = ctx.startFolder + "/" + path;
  }
  // Written into the installation, the bundle would change what it reports on, and it
  // could be taken along with the installation's files by whoever copies them.
  std::string installation = platform::ResolvedPath(ctx.root);
  while (installation.size() > 1 && installation.back() == '/') installation.pop_back();
  // Both paths go through the same resolution before they are compared. An empty result on either
  // side is refused too, since the bundle could not then be shown to lie outside the installation.
  const std::string target = platform::ResolvedPath(path);
  if (target.empty() || installation.empty() || platform::IsUnder(target, installation))
    return why = path + " lies inside the installation " + ctx.root + "; write the bundle elsewhere (-o FILE)",
           std::nullopt;
  // The resolved path is returned, so the path that was checked is the one written to.
  return target;
}

// The account names the installation stores, into the scrubber. False, with what could
// not be read, when a file that holds names is there but cannot be read: then no name
// can be known and every text the bundle would carry might hold one.
bool GatherNames(Scrubber& scrubber, std::optional<std::string>& scrubbedPrefs, std::vector<std::string>& unreadable) {
  platform::Files& fs = platform::Fs();
  const std::string folder = PrefsFolder();
  std::vector<platform::DirEntry> entries;
  // A folder that does not exist counts as listed: it holds no files and so no names, and the
  // function then returns true.
  const bool listed = !fs.IsDirectory(folder) || fs.ListDirectory(folder, entries);
  int read = 0;
  // Compares without regard to case, so an entry spelled prefs.xml still counts as Prefs.xml.
  auto listedHas = [&](const std::string& name) {
    for (const platform::DirEntry& e : entries)
      if (platform::EqualsNoCase(e.name, name)) return true;
    return false;
  };
  for (const char* name : {"nolaunch.arg", "Prefs.xml"}) {
    const std::string path = folder + name;
    // Either sign is enough. A file that shows up only in the listing then fails to be read and is
    // reported, instead of passing for absent.
    const bool there = fs.Exists(path) || listedHas(name);
    if (!there) continue;
    std::optional<std::string> text = fs.ReadFile(path);
    if (!text) {
      unreadable.push_back(path + " (it cannot be read)");
      continue;
    }
    // Counts files whose contents were obtained, even if they are rejected below. With an
    // unlistable folder and only nolaunch.arg read, the count is 1, and the folder itself is
    // reported because Prefs.xml might be hidden in it.
    ++read;
    // This file only feeds the scrubber; its text is not handed back to the caller, so it does not
    // reach the bundle.
    if (std::string(name) == "nolaunch.arg") {
      AddNoLaunchSecrets(*text, scrubber);
      continue;
    }
    if (text->size() > kMaxPrefs) {
      unreadable.push_back(path + " (larger than " + FormatByteSize(kMaxPrefs) + ")");
      continue;
    }
    scrubbedPrefs = ScrubPrefsXml(*text, scrubber);
    if (!scrubbedPrefs) unreadable.push_back(path + " (it is not XML the launcher reads)");
  }
  // A folder that cannot be listed may hide either file from Exists: only both read
  // by name say that nothing is hidden.
  if (!listed && read < 2) unreadable.push_back(folder + " (the folder cannot be listed)");
  return unreadable.empty();
}

}  // namespace

// Works in a fixed order: choose the target, learn the names to hide, collect and scrub the texts,
// write the archive, then report. The names come before the collecting because the scrubber can
// replace only what it has been told about. Both early refusals leave the disk untouched.
int RunBundle(const SupportContext& ctx, std::ostream& out, bool json) {
  const std::string stamp = platform::FormatLocalTime("%Y%m%d-%H%M%S");
  std::string why;
  const std::optional<std::string> path = OutputPath(ctx, stamp, why);
  if (!path) {
    std::cerr << "velmora-support: " << why << "\n";
    return kExitCannotRun;
  }

  Scrubber scrubber;
  std::optional<std::string> scrubbedPrefs;
  std::vector<std::string> unreadable;
  const bool namesKnown = GatherNames(scrubber, scrubbedPrefs, unreadable);
  const bool withoutAccounts = ctx.options.withoutAccounts;
  // Unknown names stop the run unless the user agreed to go without the files that could hold
  // them. With --without-accounts the run continues and the unreadable files are listed at the end
  // of the plain report.
  if (!namesKnown && !withoutAccounts) {
    for (const std::string& u : unreadable) std::cerr << "velmora-support: " << u << "\n";
    std::cerr << "velmora-support: the stored account names cannot be known, so they cannot be taken out of the "
                 "bundle; nothing was written. Make the file readable, or give --without-accounts to bundle "
                 "without the files that could hold a name (Prefs.xml and the error logs).\n";
    return kExitCannotRun;
  }

  std::vector<std::string> notFound, leftOut;
  std::vector<std::pair<std::string, std::string>> files;
  // The error logs tell of logins, so they carry names; the shipped files do not.
  struct Source {
    const char* name;
    std::string path;
    bool mayHoldNames;
  };
  const Source sources[] = {{"Velmora.err", ClientFolder() + "Velmora.err", true},
                            {"Velmora.err.1", ClientFolder() + "Velmora.err.1", true},
                            {"Timeouts.ini", LauncherDataFolder() + "Timeouts.ini", false},
                            {"version.id", ClientFolder() + "version.id", false}};
  // A source that cannot be read does not stop the bundle; its name goes to notFound. One left out
  // on purpose goes to leftOut, so support can tell the two apart.
  for (const Source& s : sources) {
    if (s.mayHoldNames && withoutAccounts) {
      leftOut.push_back(s.name);
      continue;
    }
    if (std::optional<std::string> text = ReadBounded(s.path))
      files.emplace_back(s.name, s.mayHoldNames ? scrubber.Scrub(*text) : *text);
    else
      notFound.push_back(s.name);
  }
  if (withoutAccounts)
    leftOut.push_back("Prefs.xml");
  else if (scrubbedPrefs)
    files.emplace_back("Prefs.xml", *scrubbedPrefs);
  else
    notFound.push_back("Prefs.xml");

  // A copy of the context carries the scrubber into both checks, leaving the caller's context
  // unchanged. It holds a pointer to a local, so it must not outlive this function.
  SupportContext inner = ctx;
  inner.scrubber = &scrubber;
  std::ostringstream verify, diagnose;
  // Neither status stops the bundle: a broken installation is just what support needs to see. They
  // are kept for the closing report.
  const int verifyStatus = RunVerify(inner, verify, true);
  const int diagnoseStatus = RunDiagnose(inner, diagnose, true);
  files.emplace_back("verify.jsonl", verify.str());
  files.emplace_back("diagnose.jsonl", diagnose.str());
  // Joins both lists for system.txt alone. notFound stays as it was, since the plain report prints
  // it by itself.
  std::vector<std::string> absent = notFound;
  for (const std::string& l : leftOut) absent.push_back(l + " (left out: --without-accounts)");
  // Scrubbed as a whole, because paths such as the installation's root may contain a name.
  files.emplace_back("system.txt", scrubber.Scrub(SystemText(ctx, absent)));

  BundleArchive archive("velmora-support-" + stamp);
  std::uint64_t total = 0;
  // The size is added before the move, which gives the text away. From here on files holds no
  // usable bodies, so the reports read archive.Members() instead.
  for (auto& [name, bytes] : files) {
    total += bytes.size();
    archive.Add(name, std::move(bytes));
  }
  std::string error, written;
  if (!archive.Write(*path, written, error)) {
    std::cerr << "velmora-support: " << error << "\n";
    return kExitCannotRun;
  }
  // Taken over the very bytes handed to the file writer, so it matches a digest computed from the
  // archive on disk.
  const std::string digest = Sha256Hex(written);
  const std::string contact = Site().SupportContact;

  // One object per line for each file, then a summary line. There, bytes is the sum of the
  // uncompressed texts, while archive_bytes is the compressed size: files of 3000 and 5000 bytes
  // give bytes 8000 whatever the archive weighs.
  if (json) {
    for (const auto& [name, bytes] : archive.Members())
      out << JsonLine().Str("file", archive.Folder() + "/" + name).Int("bytes", static_cast<std::int64_t>(bytes.size())).Text()
          << "\n";
    out << JsonLine()
               .Raw("summary", JsonLine()
                                   .Str("archive", *path)
                                   .Int("files", static_cast<std::int64_t>(archive.Members().size()))
                                   .Int("bytes", static_cast<std::int64_t>(total))
                                   .Int("accounts", static_cast<std::int64_t>(scrubber.AccountCount()))
                                   .Int("archive_bytes", static_cast<std::int64_t>(written.size()))
                                   .Str("sha256", digest)
                                   .Str("contact", contact)
                                   .Bool("without_accounts", withoutAccounts)
                                   .Text())
               .Text()
        << "\n";
    return kExitOk;
  }
  out << "Installation: " << ctx.root << "\n";
  TextTable table({"FILE", "SIZE"});
  for (const auto& [name, bytes] : archive.Members()) table.Add({archive.Folder() + "/" + name, FormatByteSize(bytes.size())});
  out << table.Text() << "\n";
  // Only sources that were looked for and not found appear here; those left out on request follow
  // under their own heading.
  for (const std::string& n : notFound) out << "Not found: " << n << "\n";
  if (withoutAccounts) {
    out << "Left out (--without-accounts), as they could hold an account name:";
    for (const std::string& l : leftOut) out << " " << l;
    out << "\n";
    for (const std::string& u : unreadable) out << "Could not be read: " << u << "\n";
  }
  out << scrubber.AccountCount() << " account name" << (scrubber.AccountCount() == 1 ? "" : "s")
      << " replaced by <account N>; passwords and nolaunch.arg are never included.\n";
  // Verify has three outcomes, while any diagnose status other than kExitOk reads as failed
  // checks.
  out << "verify: " << (verifyStatus == kExitOk ? "whole" : verifyStatus == kExitProblems ? "problems found" : "could not run")
      << "; diagnose: " << (diagnoseStatus == kExitOk ? "everything answered" : "some checks failed") << ".\n";
  out << "\nWritten: " << *path << "\n";
  out << "Size:    " << FormatByteSize(written.size()) << " (" << written.size() << " bytes)\n";
  out << "SHA-256: " << digest << "\n";
  out << "Send it to " << contact << ", with the SHA-256 above, so support knows it arrived whole.\n";
  // Success means that the bundle was written, even when verify or diagnose found problems.
  return kExitOk;
}

}  // namespace support
