// SPDX-License-Identifier: MIT
#include "app/StartupChecks.h"

#include <cctype>
#include <cstdio>

#include "common/ErrorLog.h"
#include "common/LauncherFiles.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/InstallationLock.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "ui/MessageBox.h"
#include "upkeep/IntegrityCheck.h"
#include "upkeep/UpkeepState.h"

// Holds the checks that decide whether start-up may go on: the DirectX and web browser versions,
// other running windows and the installation lock. The window functions share one scheme: the
// title gives the kind, then the program paths tie the window to this installation, so that
// another installation's windows are left alone. Each scan collects our paths once and uses them
// for the windows it visits.
bool IsDirectXTooOld(std::uint32_t version) {
  // The high half is the major number, the low half the minor one: 0x00040007 (4.7) is too old,
  // 0x00040008 (4.8) is not, and 0x00050000 passes by its high half.
  return (version & 0xFFFF) < 8 && (version >> 16) <= 4;
}

std::string DirectXQuestion(std::uint32_t version, std::uint32_t revision) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "You need DirectX version 8 (4.08.xx.xx) or later to play Velmora Online.\n"
                "DirectXSetupGetVersion() reported that your DirectX version is %d.%d.%d.%d\n"
                "Click OK to continue, or Cancel to abort.",
                static_cast<int>(version >> 16), static_cast<int>(version & 0xFFFF), static_cast<int>(revision >> 16),
                static_cast<int>(revision & 0xFFFF));
  return buf;
}

bool GetDirectXSetupVersion(std::uint32_t& version, std::uint32_t& revision) {
  // "dsetup.dll" is a Windows library; it is never there, which skips the check.
  version = revision = 0;
  return false;
}

bool CheckDirectX() {
  std::uint32_t version = 0, revision = 0;
  // An unreadable version counts as passed, so the question appears only for a version known to be
  // too old.
  if (!GetDirectXSetupVersion(version, revision) || !IsDirectXTooOld(version)) return true;
  if (ui::AppMessageBox(DirectXQuestion(version, revision), ui::Buttons::OkCancel) == ui::Answer::Ok) return true;
  LogError("User canceled due to old DirectX version.");
  return false;
}

// Needs a dot: "11.0" gives 11 and is usable, "3.9" is not, and "11" alone is refused.
bool IsWebBrowserVersionUsable(const std::string& versionText) {
  std::size_t dot = versionText.find('.');
  if (dot == std::string::npos) return false;
  // The major number as atoi reads it.
  std::size_t i = 0;
  while (i < dot && std::isspace(static_cast<unsigned char>(versionText[i]))) ++i;
  long major = 0;
  bool negative = false;
  if (i < dot && (versionText[i] == '+' || versionText[i] == '-')) negative = versionText[i++] == '-';
  for (; i < dot && std::isdigit(static_cast<unsigned char>(versionText[i])); ++i) {
    major = major * 10 + (versionText[i] - '0');
    // Stops long digit runs before they overflow; the value is far above 4 by then, so the answer
    // stays the same.
    if (major > 1000000) break;
  }
  return !negative && major >= 4;
}

WindowKind ClassifyWindowTitle(const std::string& title) {
  static const char kMain[] = "Velmora online - Local version";
  static const char kEula[] = "End User License Agreement:";
  // The main window's title may go on after the prefix; the licence title must match whole.
  if (platform::StartsWithNoCase(title, kMain) || platform::EqualsNoCase(title, kEula)) return WindowKind::Launcher;
  // "Velmora" must match whole, since the launcher's own title begins with the same word.
  if (platform::EqualsNoCase(title, "Velmora") || platform::StartsWithNoCase(title, "Velmorapatcher"))
    return WindowKind::ClientOrPatcher;
  return WindowKind::Other;
}

// One matching program is enough. The comparison is exact, so it relies on both sides holding
// resolved paths; a window without programs is never owned.
bool InstallationPrograms::Owns(const platform::TopLevelWindow& window) const {
  for (const std::string& program : window.programs)
    for (const std::string& path : paths)
      if (program == path) return true;
  return false;
}

InstallationPrograms ThisInstallationPrograms() {
  InstallationPrograms ours;
  const std::string e = upkeep::LauncherFolder();
  for (const std::string& p : {platform::ExecutablePath(), e + "Velmora.exe", e + kPatcherFileName,
                               platform::WorkingFolder() + "/client.exe", ClientFolder() + "client.exe"}) {
    const std::string resolved = platform::ResolvedPath(platform::NativePath(p));
    // A path that does not resolve is left out, so no empty entry can match.
    if (!resolved.empty()) ours.paths.push_back(resolved);
  }
  return ours;
}

namespace {

// A launcher window of this installation: its process is one of ours, or, where the
// window names no process, it carries the launcher's window class.
bool IsOurLauncher(const platform::TopLevelWindow& window, const InstallationPrograms& ours) {
  // Named programs decide alone; the window class counts only when there are none.
  if (!window.programs.empty()) return ours.Owns(window);
  return window.windowClass == kLauncherWindowClass;
}

}  // namespace

// Visits one window. False ends the search, and comes only with launcherFound set and that
// launcher brought to the front; a launcher of another installation is passed over.
bool FindRunningInstance(const platform::TopLevelWindow& window, const InstallationPrograms& ours,
                         bool& launcherFound) {
  switch (ClassifyWindowTitle(window.title)) {
    case WindowKind::Launcher:
      if (!IsOurLauncher(window, ours)) return true;
      platform::BringWindowToFront(window.handle);
      launcherFound = true;
      return false;
    case WindowKind::ClientOrPatcher:
      // Only a request to quit; the search goes on without waiting for the window to close.
      if (ours.Owns(window)) platform::AskWindowToQuit(window.handle);
      return true;
    case WindowKind::Other:
      return true;
  }
  return true;
}

// Besides looking for a launcher, this asks our client and patcher windows met on the way to quit.
// Those behind the launcher found are not reached.
bool FindOtherLauncher() {
  bool found = false;
  const InstallationPrograms ours = ThisInstallationPrograms();
  platform::EnumTopLevelWindows(
      [&](const platform::TopLevelWindow& w) { return FindRunningInstance(w, ours, found); });
  return found;
}

// Covers all the windows, as no launcher ends this scan early, and leaves launcher windows
// untouched.
void AskClientAndPatcherToQuit() {
  const InstallationPrograms ours = ThisInstallationPrograms();
  platform::EnumTopLevelWindows([&](const platform::TopLevelWindow& w) {
    if (ClassifyWindowTitle(w.title) == WindowKind::ClientOrPatcher && ours.Owns(w)) platform::AskWindowToQuit(w.handle);
    return true;
  });
}

platform::LockState WaitForInstallationLock(const std::string& lockPath, std::string& error) {
  constexpr unsigned kWaitMs = 5000, kPauseMs = 50;
  platform::LockState state = platform::LockState::HeldElsewhere;
  // At most 5000 / 50 = 100 tries, each after a pause, the first included. Any state but
  // HeldElsewhere, a failure too, ends the wait at once.
  for (unsigned waited = 0; waited < kWaitMs && state == platform::LockState::HeldElsewhere; waited += kPauseMs) {
    platform::Clk().Sleep(kPauseMs);
    state = platform::TakeInstallationLock(lockPath, error);
  }
  return state;
}

// Unlike FindOtherLauncher, does not stop at the first launcher and asks no window to quit.
void BringOtherLauncherWindowsToFront() {
  const InstallationPrograms ours = ThisInstallationPrograms();
  platform::EnumTopLevelWindows([&](const platform::TopLevelWindow& w) {
    if (ClassifyWindowTitle(w.title) == WindowKind::Launcher && IsOurLauncher(w, ours))
      platform::BringWindowToFront(w.handle);
    return true;
  });
}

