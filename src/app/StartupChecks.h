// SPDX-License-Identifier: MIT
#pragma once
// The small decisions of start-up, apart from the sequence so each can be tested alone.

#include <cstdint>
#include <string>
#include <vector>

#include "common/InstallationFiles.h"  // version.id, read at the start
#include "platform/InstallationLock.h"
#include "platform/WindowSearch.h"

// --- DirectX -------------------------------------------------------------------------
// True for a DirectXSetupGetVersion result older than 4.08 (low word below 8, high word
// at most 4).
bool IsDirectXTooOld(std::uint32_t version);
std::string DirectXQuestion(std::uint32_t version, std::uint32_t revision);
// The DirectX setup library's version call; false when the library or its export is
// missing or the call fails. There is no such library on this platform.
bool GetDirectXSetupVersion(std::uint32_t& version, std::uint32_t& revision);
// False when the player declined to go on with an old DirectX (logged).
bool CheckDirectX();

// --- web browser control -------------------------------------------------------------
// The browser version rule: a text with a '.', whose number before the first '.' is 4 or more.
bool IsWebBrowserVersionUsable(const std::string& versionText);

// --- other running programs ----------------------------------------------------------
enum class WindowKind { Other, Launcher, ClientOrPatcher };
WindowKind ClassifyWindowTitle(const std::string& title);

// This installation's programs, resolved: only their windows are brought to the front or
// asked to close (a browser tab titled "Velmora" is no business of the launcher's).
struct InstallationPrograms {
  std::vector<std::string> paths;
  bool Owns(const platform::TopLevelWindow& window) const;
};
// The running launcher, Velmora.exe and VelmoraPatcher.exe beside it, and client.exe
// where step 20 of the start looks for it.
InstallationPrograms ThisInstallationPrograms();
inline constexpr const char* kLauncherWindowClass = "online.velmora.Launcher";

// The EnumWindows callback: brings another launcher to the front (sets launcherFound and
// stops), asks a running client or patcher to quit. Windows of other programs are left alone.
bool FindRunningInstance(const platform::TopLevelWindow& window, const InstallationPrograms& ours,
                         bool& launcherFound);
// Goes through the desktop's windows with FindRunningInstance; true when another
// launcher was found (and brought to the front).
bool FindOtherLauncher();
// With the installation lock held no other launcher runs: only the client and patcher
// are asked to quit, and a window of the launcher that restarted this one is left be.
void AskClientAndPatcherToQuit();
// The second launcher's part on X11: this installation's launcher windows found by the
// window search are brought to the front (the lock holder's socket was asked first).
void BringOtherLauncherWindowsToFront();
// Tries the lock again for a few seconds, for a holder that is ending.
platform::LockState WaitForInstallationLock(const std::string& lockPath, std::string& error);

