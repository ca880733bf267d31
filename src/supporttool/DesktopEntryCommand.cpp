// SPDX-License-Identifier: MIT
// desktop-entry: a menu entry that starts this installation's launcher.
#include <algorithm>
#include <iostream>
#include <optional>
#include <ostream>

#include "common/LauncherFiles.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "supporttool/DesktopEntry.h"
#include "supporttool/IconImage.h"
#include "supporttool/JsonLine.h"
#include "supporttool/SupportTool.h"
#include "ui/FrontEnd.h"

namespace support {

namespace {

// $XDG_DATA_HOME, or ~/.local/share; a relative XDG_DATA_HOME is to be ignored.
std::optional<std::string> DataHome() {
  // An empty or relative value falls through to HOME, which must be absolute too, so a returned
  // path starts with '/'. With XDG_DATA_HOME=/data the entry goes to /data/applications.
  if (std::optional<std::string> x = platform::GetEnv("XDG_DATA_HOME"); x && !x->empty() && (*x)[0] == '/')
    return *x;
  if (std::optional<std::string> home = platform::GetEnv("HOME"); home && !home->empty() && (*home)[0] == '/')
    return *home + "/.local/share";
  return std::nullopt;
}

// Creates each missing level from the top down. "/a/b" yields the prefixes "", "/a" and "/a/b";
// the empty one in front of the leading '/' is skipped. After the last part, from is one past the
// end and the loop stops.
bool MakeFolders(const std::string& path) {
  platform::Files& fs = platform::Fs();
  std::string made;
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    made = path.substr(0, slash);
    if (!made.empty() && !fs.CreateDirectory(made)) return false;
    from = slash + 1;
  }
  // The answer rests on the folder being there at the end, not only on the calls above having
  // succeeded.
  return fs.IsDirectory(path);
}

// The icon the entry names, when it is one this tool made for the same installation.
std::optional<std::string> OwnIcon(const std::string& entryText, const std::string& iconsFolder, const std::string& id) {
  for (const std::string& line : platform::TextLines(entryText)) {
    if (line.compare(0, 5, "Icon=") != 0) continue;
    const std::string icon = line.substr(5);
    const std::string name = "/velmora-" + id + ".png";
    // The caller deletes the path returned here, and it comes from a file anyone may edit. So it
    // must lie under the icons folder, end in this installation's own file name and not climb out
    // through "/../". The size test comes before the subtraction, which would wrap around on a
    // shorter value. A bare theme name fails the first test and gives nothing.
    if (icon.compare(0, iconsFolder.size(), iconsFolder) == 0 && icon.size() > name.size() &&
        icon.compare(icon.size() - name.size(), name.size(), name) == 0 && icon.find("/../") == std::string::npos)
      return icon;
  }
  return std::nullopt;
}

void Report(std::ostream& out, bool json, const std::string& action, const std::string& entry,
            const std::vector<std::string>& icons) {
  // Plain text is left to the callers; without json this writes nothing.
  if (json) {
    JsonLine line;
    line.Str("action", action).Str("entry", entry);
    // "icon" holds the last path of the list and "icons" the whole list. After a write at the
    // theme's sizes, the last path is the 256 pixel one.
    if (icons.empty())
      line.Null("icon");
    else
      line.Str("icon", icons.back());
    // The list starts as "[", one character long, so only from the second path on does a comma go
    // in front.
    std::string list = "[";
    for (const std::string& i : icons) list += (list.size() > 1 ? ",\"" : "\"") + ui::JsonEscape(i) + "\"";
    line.Raw("icons", list + "]");
    out << line.Text() << "\n";
  }
}

// The installation's icon files in the theme, one a size.
std::vector<std::string> IconFiles(const std::string& iconsFolder, const std::string& iconName) {
  std::vector<std::string> files;
  // The paths keep the order of kIconSides; RunDesktopEntry pairs paths[i] with kIconSides[i] and
  // relies on it.
  for (int side : kIconSides)
    files.push_back(iconsFolder + "hicolor/" + std::to_string(side) + "x" + std::to_string(side) + "/apps/" + iconName + ".png");
  return files;
}

}  // namespace

int RunDesktopEntry(const SupportContext& ctx, std::ostream& out, bool json) {
  platform::Files& fs = platform::Fs();
  const std::optional<std::string> dataHome = DataHome();
  if (!dataHome) {
    std::cerr << "velmora-support: neither XDG_DATA_HOME nor HOME names a folder for the menu entry\n";
    return kExitCannotRun;
  }
  const std::string id = DesktopEntryId(ctx.root);
  const std::string entryFolder = *dataHome + "/applications";
  const std::string entryPath = entryFolder + "/velmora-" + id + ".desktop";
  const std::string iconsFolder = *dataHome + "/icons/";
  // The installation's own icon name: its skin's icon may differ from the packaged
  // launcher's (online.velmora.Launcher), and removing it must not take that one along.
  const std::string iconName = "velmora-" + id;
  // What an older version of this tool wrote: one icon named by its path.
  std::optional<std::string> oldIcon;
  // This must happen before the entry is deleted or overwritten, since the old icon's path is
  // written nowhere else.
  if (std::optional<std::string> text = fs.ReadFile(entryPath)) oldIcon = OwnIcon(*text, iconsFolder, id);

  if (ctx.options.remove) {
    std::vector<std::string> icons;
    // Only files that exist are collected, so a failed delete below is a real failure and the
    // report names what was there.
    for (const std::string& f : IconFiles(iconsFolder, iconName))
      if (fs.Exists(f)) icons.push_back(f);
    if (oldIcon && fs.Exists(*oldIcon)) icons.push_back(*oldIcon);
    const bool hadEntry = fs.Exists(entryPath);
    // The entry goes before its icons, so a failure in between leaves no menu entry that points at
    // a missing icon. A second run still finds the theme icons, because they are looked up by name
    // and not through the entry.
    if (hadEntry && !fs.Delete(entryPath)) {
      std::cerr << "velmora-support: cannot remove " << entryPath << "\n";
      return kExitCannotRun;
    }
    for (const std::string& icon : icons)
      if (!fs.Delete(icon)) {
        std::cerr << "velmora-support: cannot remove " << icon << "\n";
        return kExitCannotRun;
      }
    Report(out, json, hadEntry ? "removed" : "absent", entryPath, icons);
    if (!json) {
      if (hadEntry)
        out << "Removed the menu entry " << entryPath << "\n";
      else
        out << "There was no menu entry for " << ctx.root << " (" << entryPath << ").\n";
      for (const std::string& icon : icons) out << "Removed the icon " << icon << "\n";
    }
    return kExitOk;
  }

  const std::string iconSource = LauncherDataFolder() + "skins/btn.ico";
  // When the file cannot be read, DecodeIcon is not called and the text set in why below stands as
  // the reason.
  std::optional<std::string> iconBytes = fs.ReadFile(iconSource);
  std::string why = "it cannot be read";
  std::optional<IconImage> icon = iconBytes ? DecodeIcon(*iconBytes, why) : std::nullopt;
  if (!icon) {
    std::cerr << "velmora-support: the skin's button icon " << iconSource << " gives no icon: " << why << "\n";
    return kExitCannotRun;
  }
  // The icon and the text are both ready before the first write, so a bad icon or path leaves the
  // existing entry and icons as they were.
  std::optional<std::string> text =
      DesktopEntryText(ctx.root, iconName, InstallationLabel(ctx.root, platform::GetEnv("HOME").value_or("")), why);
  if (!text) {
    std::cerr << "velmora-support: no menu entry can start this installation: " << why << "\n";
    return kExitCannotRun;
  }
  // The theme's sizes, drawn from the icon's pixels; an icon that holds a PNG goes in as
  // it is, at its own size.
  std::vector<std::pair<std::string, std::string>> files;
  if (icon->png.empty()) {
    const std::vector<std::string> paths = IconFiles(iconsFolder, iconName);
    for (std::size_t i = 0; i < paths.size(); ++i) files.emplace_back(paths[i], EncodePng(ScaleIcon(*icon, kIconSides[i])));
  } else {
    const std::string side = std::to_string(icon->width) + "x" + std::to_string(icon->height);
    files.emplace_back(iconsFolder + "hicolor/" + side + "/apps/" + iconName + ".png", icon->png);
  }
  // The icons are written before the entry that names them. A failure ends the command at once;
  // files written up to then stay.
  for (const auto& [path, png] : files) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!MakeFolders(folder) || !fs.WriteFileAtomic(path, png)) {
      std::cerr << "velmora-support: cannot write " << path << "\n";
      return kExitCannotRun;
    }
  }
  // The result is not checked: a leftover icon file is no reason to withhold the new entry.
  if (oldIcon) fs.Delete(*oldIcon);
  if (!MakeFolders(entryFolder) || !fs.WriteFileAtomic(entryPath, *text)) {
    std::cerr << "velmora-support: cannot write " << entryPath << "\n";
    return kExitCannotRun;
  }
  std::vector<std::string> icons;
  for (const auto& f : files) icons.push_back(f.first);
  Report(out, json, "written", entryPath, icons);
  if (!json) {
    out << "Menu entry: " << entryPath << "\n"
        << "Starts:     " << ctx.root << "Velmora.exe (in " << ctx.root << ")\n"
        << "Icon:       " << iconName << " (from " << iconSource << ", " << icon->width << "x" << icon->height << ")\n";
    for (const auto& f : files) out << "            " << f.first << "\n";
  }
  return kExitOk;
}

}  // namespace support
