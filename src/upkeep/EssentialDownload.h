// SPDX-License-Identifier: MIT
#pragma once
// Downloads the essential files that the integrity check could not restore (the patcher)
// from the patch servers' maintenance area while the main window runs, then starts a
// fresh launcher and closes the window.
//   DownloadEssentialFiles(window);   // window: an EssentialDownloadWindow
//   DownloadFile(&dlg, "http://host/Maintenance/16.4.1/VelmoraPatcher.exe", path);

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ui {
class Dialog;
}

// What the download needs of the main window. The window binds to it in
// windows/EssentialDownloadAdapter.h, so installation upkeep knows nothing of the window.
class EssentialDownloadWindow {
 public:
  virtual ~EssentialDownloadWindow() = default;
  virtual ui::Dialog& Window() = 0;
  virtual void DownloadPatchServers() = 0;
  virtual int GetPatchServerCount() = 0;
  virtual std::string GetPatchServer(int index) = 0;  // empty outside the list
  virtual void StartProgress(const std::string& text) = 0;
  virtual void StopProgress() = 0;
  // The window's copy of the list; names are removed as they are dealt with.
  virtual std::vector<std::string>& EssentialFiles() = 0;
  virtual std::string LocalVersion() = 0;
  // The list has been dealt with (the window's pending flag).
  virtual void DownloadDone() {}
};

// The whole procedure: patch server list, each name from the last to the first tried on
// every server, then a posted close: with a new launcher when every name came, after the
// missing-files message otherwise.
void DownloadEssentialFiles(EssentialDownloadWindow& window);

// One download with progress into localPath (temporary name, renamed when complete).
// window (may be null) gets the progress text in its title and bar 1052. executable
// marks a program: it is put in place, runnable, only when its MD5 digest is the one the
// signed checksum list gives its name. Bodies over 256 MiB are refused. True when the
// download succeeded; when it was refused, refused (may be null) gets the reason.
bool DownloadFile(ui::Dialog* window, const std::string& address, const std::string& localPath,
                  bool executable = false, std::string* refused = nullptr);

// The progress listener of one download, with the URL download's status codes.
class CCallback {
 public:
  static constexpr unsigned long kConnecting = 2;
  static constexpr unsigned long kBeginDownloadData = 4;
  static constexpr unsigned long kDownloadingData = 5;
  static constexpr long kOk = 0;                                  // S_OK: go on
  static constexpr long kAbort = static_cast<long>(0x80004004L);  // E_ABORT: cancel

  explicit CCallback(ui::Dialog* window) : m_pWindow(window) {}
  long OnProgress(std::uint64_t soFar, std::uint64_t total, unsigned long status, const std::string& statusText);

 private:
  ui::Dialog* m_pWindow;
  std::uint64_t m_startMs = 0;  // the first call's time: the speed is measured from it
};

// The last progress text ("Downloaded %s of %s" or "Downloaded %s (total size unknown)").
const std::string& DownloadProgressText();

// Space for a download of bytes: the temporary folder's file system, then folder's
// (the working folder when empty). False when the player cancelled.
bool CheckDownloadSpace(const std::string& folder, std::uint64_t bytes);
// One file system, shown by its mount point; Retry asks again. False on Cancel.
bool CheckFreeSpace(const std::string& path, const std::string& note, std::uint64_t bytes);

// A download broken off by a kill leaves its temporary file ("." + name + ".part..."):
// removed, and logged, at the next start.
void RemoveUnfinishedDownloads();

// The maintenance address of a file on a patch server.
std::string MaintenanceAddress(const std::string& server, const std::string& localVersion, const std::string& name);

// A size as the shell shows it: "532 bytes", "1.30 KB", "22.9 KB", "2.28 MB" (three
// significant digits, cut, not rounded).
std::string FormatByteSize(std::uint64_t bytes);

// The shortfall of the free-space message: the whole number and its unit prefix ("",
// "kilo", "Mega", "Giga"), dividing by 1024 while at least 1 is left, at most three times.
std::pair<std::uint64_t, std::string> SizeInUnits(std::uint64_t bytes);
