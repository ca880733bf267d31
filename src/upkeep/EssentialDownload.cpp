// SPDX-License-Identifier: MIT
#include "upkeep/EssentialDownload.h"

#include <cctype>
#include <initializer_list>
#include <optional>

#include "common/ErrorLog.h"
#include "common/LauncherFiles.h"
#include "common/Programs.h"
#include "common/SiteSettings.h"
#include "platform/Clock.h"
#include "platform/Download.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "ui/Dialog.h"
#include "ui/FrontEnd.h"
#include "ui/MessageBox.h"
#include "upkeep/DownloadStatus.h"
#include "upkeep/IntegrityCheck.h"
#include "upkeep/PatchPaths.h"
#include "upkeep/SignedList.h"
#include "upkeep/UpkeepState.h"

namespace {

constexpr int kProgressBar = 1052;
constexpr int kProgressLabel = 1053;
constexpr std::size_t kMaxProgressText = 259;
// A patcher is a few megabytes; a body beyond this is no patcher, and would fill the disk.
constexpr std::uint64_t kMaxDownloadBytes = 256ull * 1024 * 1024;
constexpr const char* kRefusedDownload =
    "The following files were downloaded, but they are not the ones this installation's signed checksum list names, "
    "so they were deleted and nothing was started:\n%sYour connection may be going through a login page or a "
    "filter. Please try again on another connection, or contact ";

std::string g_progressText;


using platform::Format;

// The file system a path lives on, as the messages name it.
std::string RootOf(const std::string& path) {
  std::string root = platform::Fs().MountPoint(path);
  return root.empty() ? path : root;
}

}  // namespace

std::string FormatByteSize(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  static const char* const kUnits[] = {" KB", " MB", " GB", " TB", " PB", " EB"};
  using Wide = unsigned __int128;
  // The shell moves to the next unit at 1000 of the current one, so 1000 KB is "0.97 MB".
  int unit = 0;
  Wide divisor = 1024;
  while (unit < 5 && Wide(bytes) >= divisor * 1000) {
    divisor *= 1024;
    ++unit;
  }
  const Wide b = bytes;
  std::string number;
  if (b < divisor * 10) {
    const auto hundredths = static_cast<std::uint64_t>(b * 100 / divisor);
    const std::uint64_t frac = hundredths % 100;
    number = std::to_string(hundredths / 100) + "." + (frac < 10 ? "0" : "") + std::to_string(frac);
  } else if (b < divisor * 100) {
    const auto tenths = static_cast<std::uint64_t>(b * 10 / divisor);
    number = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  } else {
    number = std::to_string(static_cast<std::uint64_t>(b / divisor));
  }
  return number + kUnits[unit];
}

std::pair<std::uint64_t, std::string> SizeInUnits(std::uint64_t bytes) {
  static const char* const kPrefixes[] = {"", "kilo", "Mega", "Giga"};
  int divisions = 0;
  while (divisions < 3 && bytes / 1024 >= 1) {
    bytes /= 1024;
    ++divisions;
  }
  return {bytes, kPrefixes[divisions]};
}

std::string MaintenanceAddress(const std::string& server, const std::string& localVersion, const std::string& name) {
  std::string base = server;
  if (base.empty() || base.back() != '/') base += '/';
  std::string address = base + "Maintenance/" + localVersion + "/" + name;
  // A patch server given as https:// keeps its scheme instead of becoming "http://https://...".
  if (!platform::StartsWithNoCase(address, "http://") && !platform::StartsWithNoCase(address, "https://")) {
    while (address.compare(0, 2, "//") != 0) address.insert(0, "/");
    address.insert(0, "http:");
  }
  return address;
}

const std::string& DownloadProgressText() { return g_progressText; }

void RemoveUnfinishedDownloads() {
  platform::Files& fs = platform::Fs();
  const std::string folder = upkeep::LauncherFolder();
  const std::string prefix = std::string(".") + kPatcherFileName + ".part";
  std::vector<platform::DirEntry> entries;
  if (!fs.ListDirectory(folder, entries)) return;
  for (const platform::DirEntry& entry : entries) {
    if (entry.isDirectory || entry.name.rfind(prefix, 0) != 0) continue;
    const std::string path = folder + entry.name;
    if (fs.Delete(path))
      LogError("Removed the unfinished download '" + path + "'");
    else
      LogError("Couldn't remove the unfinished download '" + path + "'");
  }
}

bool CheckFreeSpace(const std::string& path, const std::string& note, std::uint64_t bytes) {
  const std::string root = RootOf(path);
  for (;;) {
    std::optional<std::uint64_t> free = platform::Fs().FreeSpace(path);
    if (!free) {
      const std::string text = Format("GetDiskFreeSpace call failed on disk \"%s\".", root.c_str());
      LogError(text);
      ui::AppMessageBox(text, ui::Buttons::Ok, ui::Icon::Stop);
      return true;
    }
    if (*free >= bytes) {
      LogError("Free space check (" + std::to_string(bytes) + " bytes) PASSED on \"" + root + "\".");
      return true;
    }
    auto [amount, prefix] = SizeInUnits(bytes - *free);
    const std::string text =
        Format("There is not enough space on the \"%s\" drive to download the file.\nYou need to free up more than %s "
               "%sbytes on the drive to continue\n%s\nClick RETRY to try again, or CANCEL to abort",
               root.c_str(), std::to_string(amount).c_str(), prefix.c_str(), note.c_str());
    LogError(text);
    if (ui::AppMessageBox(text, ui::Buttons::RetryCancel, ui::Icon::Stop) == ui::Answer::Retry) continue;
    LogError("Free space check (" + std::to_string(bytes) + " bytes) FAILED on \"" + root +
             "\" because user chose CANCEL.");
    return false;
  }
}

bool CheckDownloadSpace(const std::string& folder, std::uint64_t bytes) {
  if (!CheckFreeSpace(platform::TempFolder(), "", bytes)) return false;
  return CheckFreeSpace(folder.empty() ? platform::WorkingFolder() + "/" : folder, "", bytes);
}

long CCallback::OnProgress(std::uint64_t soFar, std::uint64_t total, unsigned long status, const std::string&) {
  if (status == kBeginDownloadData && !CheckDownloadSpace(ClientFolder(), total)) return kAbort;
  g_progressText = total != 0 ? "Downloaded " + FormatByteSize(soFar) + " of " + FormatByteSize(total)
                              : "Downloaded " + FormatByteSize(soFar) + " (total size unknown)";
  if (g_progressText.size() > kMaxProgressText) g_progressText.resize(kMaxProgressText);
  const std::uint64_t now = platform::Clk().TickMs();
  if (m_startMs == 0) m_startMs = now;
  if (m_pWindow) {
    m_pWindow->SetWindowText(g_progressText);
    m_pWindow->SetItemText(kProgressBar, g_progressText);
    const int percent = total != 0 ? static_cast<int>(static_cast<double>(soFar) * 100.0 / static_cast<double>(total)) : 0;
    m_pWindow->SetPos(kProgressBar, percent);
    // The title alone is easy to miss: the bar and the line under it say the same, with
    // the speed and the time still to wait.
    m_pWindow->ShowItem(kProgressBar, true);
    m_pWindow->ShowItem(kProgressLabel, true);
    m_pWindow->SetItemText(kProgressLabel, DownloadStatusLine(soFar, total, now - m_startMs));
  }
  // The download blocks this thread: the window's timers and painting run from here.
  ui::DispatchPending();
  return kOk;
}

bool DownloadFile(ui::Dialog* window, const std::string& address, const std::string& localPath, bool executable,
                  std::string* refused) {
  // The file as it was asked for: the folder it goes to says nothing the log needs.
  const std::string name = upkeep::PathName(localPath);
  LogError("Starting download of \"" + address + "\" to local file \"" + name + "\"");
  CCallback callback(window);
  bool bodyStarted = false;
  platform::DownloadOptions options;
  options.executable = executable;
  options.pollMs = 20;
  options.maxBytes = kMaxDownloadBytes;
  // A program from a server is put in place only when the signed list vouches for it:
  // the address is plain HTTP, and anyone on the way may answer it.
  if (executable) options.accept = [&](const std::string& temp) { return CheckAgainstSignedList(temp, name); };
  platform::DownloadResult result = platform::DownloadToFile(
      address, localPath,
      [&](const platform::DownloadProgress& p) {
        unsigned long status = CCallback::kConnecting;
        if (p.beginData) {
          status = CCallback::kBeginDownloadData;
          bodyStarted = true;
        } else if (bodyStarted) {
          status = CCallback::kDownloadingData;
        }
        return callback.OnProgress(p.soFar, p.total, status, "") == CCallback::kOk;
      },
      options);
  if (!result.ok) {
    if (result.refused) {
      LogError(result.error);
      if (refused) *refused = result.error;
    }
    return false;
  }
  LogError("\"" + name + "\" was downloaded successfully.");
  return true;
}

void DownloadEssentialFiles(EssentialDownloadWindow& window) {
  ui::Dialog& dlg = window.Window();
  window.DownloadPatchServers();

  const std::string title = dlg.GetWindowText();
  dlg.SetWindowText("Downloading new patcher, please wait...");
  window.StartProgress("Downloading essential files...");
  dlg.SetRange(kProgressBar, 0, 100);

  // The integrity check looks for the files beside the launcher, not in whatever folder
  // it was started from: saved anywhere else, every restart would download them again.
  const std::string folder = upkeep::LauncherFolder();
  const std::string version = window.LocalVersion();
  std::vector<std::string>& list = window.EssentialFiles();
  std::string missing, refusedNames;
  for (std::size_t i = list.size(); i-- > 0;) {
    const std::string name = list[i];
    std::string address;
    bool done = false, refused = false;
    for (int s = 0; s < window.GetPatchServerCount() && !done; ++s) {
      const std::string server = window.GetPatchServer(s);
      if (server.empty()) continue;  // an empty line of the list names no server
      address = MaintenanceAddress(server, version, name);
      dlg.SetItemText(kProgressLabel, "Downloading " + name);
      // Only the patcher is a program; the next start checks it against the signed list
      // before anything runs it.
      const bool program = upkeep::EqualsNoCase(name, kPatcherFileName);
      std::string why;
      if (DownloadFile(&dlg, address, folder + name, program, &why)) {
        platform::Clk().Sleep(1000);
        done = true;
      } else if (!why.empty()) {
        refused = true;
      }
    }
    if (!done && refused) {
      // Told once, after the list: the other servers were tried as well.
      refusedNames += name + "\n";
    } else if (!done) {
      LogError("Couldn't find the following file on the server: " + address);
      missing += name + "\n";
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  }
  window.DownloadDone();

  if (!missing.empty())
    ui::AppMessageBox(Format("The following files are missing from the \\%s\\Maintenance\\ area:\n%sPlease contact ",
                             version.c_str(), missing.c_str()) +
                      Site().SupportContact);

  if (!refusedNames.empty())
    ui::AppMessageBox(Format(kRefusedDownload, refusedNames.c_str()) + Site().SupportContact + ".", ui::Buttons::Ok,
                      ui::Icon::Stop);

  window.StopProgress();
  dlg.SetWindowText(title);
  // A new launcher would find the same files missing and come straight back here; only
  // a complete download is worth a restart. A refused one is not: a captive portal
  // answers every attempt with the same wrong file.
  if (missing.empty() && refusedNames.empty()) RequestLauncherRestart("Velmora.exe");
  dlg.PostClose();
}
