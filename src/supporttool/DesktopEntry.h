#pragma once
// The desktop menu entry of one installation: its file name, id and text.
//   std::string id = DesktopEntryId(root);     // stable for the installation's path
//   std::string text = DesktopEntryText(root, iconPath);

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

// The entry for the installation at root (ending with '/'); nullopt, with the reason,
// when its path cannot stand in a desktop entry (a line break, or not UTF-8).
std::optional<std::string> DesktopEntryText(const std::string& root, const std::string& iconPath, std::string& why);

}  // namespace support
