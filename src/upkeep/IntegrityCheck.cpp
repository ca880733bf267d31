// SPDX-License-Identifier: MIT
#include "upkeep/IntegrityCheck.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ErrorLog.h"
#include "common/LauncherFiles.h"
#include "common/Programs.h"
#include "common/SiteSettings.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "skin/D3DProgress_t.h"
#include "ui/MessageBox.h"
#include "upkeep/ChecksumList.h"
#include "upkeep/DigestPool.h"
#include "upkeep/FileDigest.h"
#include "upkeep/PatchPaths.h"
#include "upkeep/SignatureCheck.h"
#include "upkeep/UpkeepState.h"

namespace {

constexpr const char* kChangedMessage =
    "Your installation files have been changed. Click OK to fix it, or Cancel to quit.";
constexpr const char* kCorruptedMessage =
    "One or more files seem to be corrupted or missing. Click OK to restore the file(s), or Cancel to Quit.";

using platform::Format;

void StartMaintenance(const std::string& localVersion) {
  StartProgram(std::string(kPatcherFileName) + " " + platform::QuoteCommandWord("MAINTENANCE:" + localVersion));
}

void WriteMaintenanceList(const std::string& items) {
  // Not reported when it fails: the patcher still repairs what it can find itself.
  platform::Fs().WriteFile(kMaintenanceFileName, items);
}

bool Repair(const std::string& items, const std::string& localVersion) {
  LogError(kChangedMessage);
  if (ui::AppMessageBox(kChangedMessage, ui::Buttons::OkCancel) == ui::Answer::Ok) {
    WriteMaintenanceList(items);
    StartMaintenance(localVersion);
  }
  return false;
}

// Split as SplitEntry, without copies: the list may hold a hundred thousand entries.
bool SplitView(std::string_view entry, std::string_view& path, std::string_view& digest) {
  std::size_t from = 0;
  if (entry.size() >= 3 && entry[1] == ':' && (entry[2] == '\\' || entry[2] == '/')) from = 3;
  const std::size_t colon = entry.find(':', from);
  if (colon == std::string_view::npos) {
    path = entry;
    digest = {};
    return false;
  }
  path = entry.substr(0, colon);
  digest = entry.substr(colon + 1);
  return true;
}

// The digest's lower-case hex text is exactly expected.
bool DigestIs(const unsigned char digest[16], std::string_view expected) {
  static const char kHex[] = "0123456789abcdef";
  if (expected.size() != 2 * kDigestSize) return false;
  for (std::size_t i = 0; i < kDigestSize; ++i)
    if (expected[2 * i] != kHex[digest[i] >> 4] || expected[2 * i + 1] != kHex[digest[i] & 15]) return false;
  return true;
}

// The outcome of one file against its expected digest, with the log lines of a failure.
bool JudgeFile(std::string_view path, std::string_view expected, bool digestOk, const unsigned char digest[16]) {
  const bool pass = digestOk && DigestIs(digest, expected);
  if (pass) return true;
  const std::string p(path);
  if (!digestOk) LogError(Format("Error checksumming file '%s'", p.c_str()));
  LogError(Format("Checksum for file '%s' failed", p.c_str()));
  return false;
}

bool VerifyFile(std::string_view path, std::string_view expected) {
  unsigned char digest[16];
  const bool ok = FileDigest(std::string(path), digest);
  return JudgeFile(path, expected, ok, digest);
}

// A name from the list is built with '\\'; the log shows it as listed.
bool VerifyListedFile(std::string_view listed, std::string_view expected) {
  unsigned char digest[16];
  const bool ok = FileDigest(platform::NativePath(std::string(listed)), digest);
  return JudgeFile(listed, expected, ok, digest);
}


// Hands out the list's entries and their digests in list order, a window of entries at
// a time, so the list is never held whole: the digests are computed on the spot when the
// check runs in order, or taken from the window's pool when the files are hashed ahead on
// all cores. The next window is read and hashed while the current one is checked.
class EntryWindows {
 public:
  explicit EntryWindows(ChecksumList& list) : m_list(list), m_count(list.EntryCount()) { TopUp(); }

  ~EntryWindows() {
    // The last window first: its turns wait behind those of the windows before it.
    while (!m_windows.empty()) m_windows.pop_back();
  }

  // False when the list changed on disk since it was verified: entry i is not to be trusted.
  bool Entry(std::size_t i, std::string_view& entry) {
    while (m_windows.empty() || i >= m_windows.front()->End()) {
      if (m_windows.size() < 2) return false;  // no window beyond: the list changed
      m_windows.pop_front();
      TopUp();
    }
    entry = m_windows.front()->entries[i - m_windows.front()->first];
    return true;
  }

  bool Verify(std::size_t i, std::string_view entry) {
    std::string_view path, digest;
    SplitView(entry, path, digest);
    const Window& w = *m_windows.front();
    if (!w.pool) return VerifyListedFile(path, digest);
    DigestPool::Result r = path.empty() ? DigestPool::Result{} : w.pool->Take(i - w.first);
    // A file a worker could not read is tried once more here, when its entry comes up,
    // so nothing short of what the plain order would see (a descriptor shortage, say)
    // marks it as broken.
    if (r.status != DigestStatus::Ok) return VerifyListedFile(path, digest);
    return JudgeFile(path, digest, true, r.digest);
  }

  void SetWaitPump(std::function<void()> pump) {
    m_pump = std::move(pump);
    for (const std::unique_ptr<Window>& w : m_windows)
      if (w->pool) w->pool->SetWaitPump(m_pump);
  }

  void FilesChangedAfter(std::size_t i) {
    for (const std::unique_ptr<Window>& w : m_windows)
      if (w->pool) w->pool->RestartFrom(i < w->first ? 0 : i + 1 - w->first);
  }

 private:
  // Held by pointer: the views point into its text, which must not move.
  struct Window {
    std::size_t first = 0;
    std::string text;
    std::vector<std::string_view> entries;
    std::unique_ptr<DigestPool> pool;
    std::size_t End() const { return first + entries.size(); }
  };

  // The entries from first on, up to a window's worth; false when the list changed.
  bool Load(Window& w, std::size_t first) {
    constexpr std::size_t kWindowText = 256 * 1024;
    const std::size_t most = std::max(1u, upkeep::Settings().listWindow);
    w.first = first;
    std::vector<std::size_t> ends;
    while (first + ends.size() < m_count && ends.size() < most && w.text.size() < kWindowText) {
      std::string_view e;
      // Fewer entries than were counted can only be a list changed since.
      if (m_list.Next(e) != ChecksumList::Step::Entry) return false;
      w.text.append(e);
      ends.push_back(w.text.size());
    }
    w.entries.reserve(ends.size());
    std::size_t from = 0;
    for (std::size_t end : ends) {
      w.entries.push_back(std::string_view(w.text).substr(from, end - from));
      from = end;
    }
    if (upkeep::Settings().hashInOrder || w.entries.empty()) return true;
    std::vector<std::string_view> paths;
    paths.reserve(w.entries.size());
    for (std::string_view e : w.entries) {
      std::string_view path, digest;
      paths.push_back(SplitView(e, path, digest) ? path : std::string_view());
    }
    if (!m_crew) m_crew = std::make_unique<DigestPool::Crew>(upkeep::Settings().hashThreads);
    w.pool = std::make_unique<DigestPool>(std::move(paths), *m_crew, upkeep::Settings().hashLanes,
                                          DigestPool::Spelling::Listed);
    if (m_pump) w.pool->SetWaitPump(m_pump);
    return true;
  }

  // The current window and the ones hashed ahead, read while there are entries left.
  void TopUp() {
    while (!m_broken && m_windows.size() < 1 + kWindowsAhead) {
      const std::size_t first = m_windows.empty() ? 0 : m_windows.back()->End();
      if (!m_windows.empty() && first >= m_count) return;
      auto w = std::make_unique<Window>();
      if (!Load(*w, first)) {
        m_broken = true;
        return;
      }
      m_windows.push_back(std::move(w));
    }
  }

  // Windows hashed ahead of the one being checked: enough that the workers need not wait
  // for the check to reach the next window before they go on.
  static constexpr std::size_t kWindowsAhead = 2;
  ChecksumList& m_list;
  const std::size_t m_count;
  std::function<void()> m_pump;
  std::unique_ptr<DigestPool::Crew> m_crew;       // made with the first pool, ends after the last
  std::deque<std::unique_ptr<Window>> m_windows;  // front: the window being checked
  bool m_broken = false;
};

}  // namespace

std::vector<std::string_view> ChecksumEntries(std::string_view text) {
  std::vector<std::string_view> entries = platform::TextLineViews(text);
  std::erase_if(entries, [](std::string_view line) { return line.empty() || line[0] == '#'; });
  return entries;
}

bool SplitListEntry(std::string_view entry, std::string_view& path, std::string_view& digest) {
  return SplitView(entry, path, digest);
}

bool SplitEntry(const std::string& entry, std::string& path, std::string& digest) {
  std::string_view p, d;
  const bool split = SplitView(entry, p, d);
  path = p;
  digest = d;
  return split;
}

bool VerifyEntry(const std::string& entry) {
  std::string_view path, digest;
  SplitView(entry, path, digest);
  return VerifyListedFile(path, digest);
}

std::vector<std::string> RestoreEssentialFiles() {
  platform::Files& fs = platform::Fs();
  const std::string e = upkeep::LauncherFolder();
  std::vector<std::string> missing(1, kPatcherFileName);
  for (std::size_t i = missing.size(); i-- > 0;) {
    const std::string name = missing[i];
    const std::string p = e + name;
    std::optional<std::uint64_t> size = fs.Exists(p) ? fs.Size(p) : std::nullopt;
    if (size && *size != 0) {
      missing.erase(missing.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    LogError(Format("The file %s is missing. Trying to copy from PatchesUndo.", p.c_str()));
    if (fs.Copy(e + "PatchesUndo/" + name, p, true)) {
      LogError(Format("%s was copied from PatchesUndo.", p.c_str()));
      missing.erase(missing.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      LogError(Format("Couldn't find '%s' ; it has to be downloaded.", p.c_str()));
    }
  }
  return missing;
}

namespace {

// The check after the essential files were found; essentialFiles is what the restore
// after a broken patcher left missing.
bool CheckListedFiles(const std::string& localVersion, std::vector<std::string>& essentialFiles) {
  platform::Files& fs = platform::Fs();

  const std::string k = LauncherDataFolder();
  const std::string keyFile = k + kKeyFileName;
  const std::string listFile = k + kChecksumFileName;
  const std::string sigFile = k + kSignatureFileName;
  // The key's path is not split at a ':' of its folder's name, unlike a list entry.
  if (!VerifyFile(keyFile, Site().KeyDigest)) return Repair(kKeyFileName, localVersion);

  const std::string listItems = std::string(kChecksumFileName) + " " + kSignatureFileName;
  if (!fs.Exists(listFile) || !fs.Exists(sigFile)) return Repair(listItems, localVersion);
  ChecksumList list(listFile);
  {
    SignatureVerifier verifier(sigFile, keyFile);
    if (!list.Verify(verifier)) return Repair(listItems, localVersion);
  }

  D3DProgress_t progress;
  if (!progress.Create()) {
    ui::AppMessageBox("Memory error! Please free up memory and try again.", ui::Buttons::Ok);
    return false;
  }
  const unsigned count = static_cast<unsigned>(list.EntryCount());
  progress.Start(static_cast<int>(count));
  LogError("Checking integrity of files:");

  EntryWindows digests(list);
  // The popup keeps painting while a big file is hashed.
  digests.SetWaitPump([&progress] { progress.KeepPainting(); });
  std::string failed;
  std::string title;
  for (unsigned i = 0; i < count; ++i) {
    std::string_view entry;
    if (!digests.Entry(i, entry)) {
      progress.Finish();
      return Repair(listItems, localVersion);
    }
    char text[96];
    title.assign(text, static_cast<std::size_t>(std::snprintf(text, sizeof text, "Checking integrity ( %u / %u )", i + 1, count)));
    progress.SetCaption(title);
    if (entry.find(':') == std::string_view::npos) {
      const std::string mangled = "Error in checksumfile: Entry for " + std::string(entry) + " is mangled.";
      ui::AppMessageBox(mangled, ui::Buttons::Ok);
      LogError(mangled);
    } else if (!digests.Verify(i, entry)) {
      std::string_view path, digest;
      SplitView(entry, path, digest);
      if (upkeep::EqualsNoCase(entry.substr(0, entry.find(':')), kPatcherFileName)) {
        fs.Delete(kPatcherFileName);
        essentialFiles = RestoreEssentialFiles();
        digests.FilesChangedAfter(i);
        if (!essentialFiles.empty()) {
          progress.Finish();
          return false;
        }
      }
      failed.append(path).push_back(' ');
    }
    progress.StepIt();
  }
  progress.Finish();

  if (!failed.empty()) {
    failed.pop_back();
    WriteMaintenanceList(failed);
    if (ui::AppMessageBox(kCorruptedMessage, ui::Buttons::OkCancel) == ui::Answer::Ok) StartMaintenance(localVersion);
    return false;
  }
  LogError("No problems found.\n");
  return true;
}

}  // namespace

IntegrityOutcome CheckIntegrity(const std::string& localVersion) {
  IntegrityOutcome outcome;
  outcome.essentialFiles = RestoreEssentialFiles();
  if (outcome.essentialFiles.empty()) outcome.passed = CheckListedFiles(localVersion, outcome.essentialFiles);
  outcome.downloadNeeded = !outcome.essentialFiles.empty();
  return outcome;
}

void CleanBackupFolder(const std::string& folder) {
  platform::Files& fs = platform::Fs();
  LogError("Cleaning folder '" + folder + "/*.*'");
  std::vector<platform::DirEntry> entries;
  if (!fs.ListDirectory(folder, entries)) return;
  for (const platform::DirEntry& entry : entries) {
    const std::string full = folder + "/" + entry.name;
    if (entry.isDirectory) {
      // A link to a folder elsewhere is not part of the backups: cleaning through it
      // would delete files outside "PatchesUndo".
      if (!fs.IsSymbolicLink(full)) CleanBackupFolder(full);
      continue;
    }
    if (!fs.Exists(full)) continue;
    fs.ClearReadOnly(full);
    if (fs.Delete(full)) LogError("Removed backed up file (obsolete): " + full);
  }
}
