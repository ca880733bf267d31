#pragma once
// The small decisions of start-up, apart from the sequence so each can be tested alone.

#include <cstdint>
#include <string>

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
// The EnumWindows callback: brings another launcher to the front (sets launcherFound and
// stops), asks a running client or patcher to quit.
bool FindRunningInstance(const platform::TopLevelWindow& window, bool& launcherFound);
// Goes through the desktop's windows with FindRunningInstance; true when another
// launcher was found (and brought to the front).
bool FindOtherLauncher();

// --- version.id ----------------------------------------------------------------------
struct LocalVersionInfo {
  std::string version;  // at most 19 characters, "_EP1" removed
  bool largeClient = false;
};
// From the file's whole text: its first line.
LocalVersionInfo ParseVersionId(const std::string& fileText);
