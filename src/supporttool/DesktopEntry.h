// SPDX-License-Identifier: MIT
#pragma once
// The desktop menu entry of one installation: its file name, id and text.
//   std::string id = DesktopEntryId(root);     // stable for the installation's path
//   std::string text = DesktopEntryText(root, "velmora-" + id, InstallationLabel(root, home), why);

#include <optional>
#include <string>

namespace support {

// 16 hex digits from the installation's path; the same path always gives the same id.
std::string DesktopEntryId(const std::string& root);

// One argument of an Exec line, quoted when it must be, then escaped as a desktop
// entry's string value ("\\" for a backslash, "%%" for a percent sign).
std::string ExecArgument(const std::string& arg);
// A string value of a desktop entry ("\\", "\n", "\t", "\r" escaped).
std::string DesktopString(const std::string& value);

// The window class the launcher's windows carry, so a dock groups them with the entry.
inline constexpr const char* kWindowClass = "online.velmora.Launcher";
// The icon sizes written into the hicolor theme.
inline constexpr int kIconSides[] = {48, 64, 128, 256};

// What tells one installation from another in a menu: its folder relative to the home
// folder ("Games/Velmora"), or its whole path outside it ("/opt/velmora").
std::string InstallationLabel(const std::string& root, const std::string& home);

// The entry for the installation at root (ending with '/'), with the icon of that name
// in the icon theme; nullopt, with the reason, when its path cannot stand in a desktop
// entry (a line break, or not UTF-8).
std::optional<std::string> DesktopEntryText(const std::string& root, const std::string& iconName, const std::string& label,
                                            std::string& why);

}  // namespace support
