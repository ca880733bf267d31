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

namespace support {

namespace {

// $XDG_DATA_HOME, or ~/.local/share; a relative XDG_DATA_HOME is to be ignored.
std::optional<std::string> DataHome() {
  if (std::optional<std::string> x = platform::GetEnv("XDG_DATA_HOME"); x && !x->empty() && (*x)[0] == '/')
    return *x;
  if (std::optional<std::string> home = platform::GetEnv("HOME"); home && !home->empty() && (*home)[0] == '/')
    return *home + "/.local/share";
  return std::nullopt;
}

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
  return fs.IsDirectory(path);
}

// The icon the entry names, when it is one this tool made for the same installation.
std::optional<std::string> OwnIcon(const std::string& entryText, const std::string& iconsFolder, const std::string& id) {
  for (const std::string& line : platform::TextLines(entryText)) {
    if (line.compare(0, 5, "Icon=") != 0) continue;
    const std::string icon = line.substr(5);
    const std::string name = "/velmora-" + id + ".png";
    if (icon.compare(0, iconsFolder.size(), iconsFolder) == 0 && icon.size() > name.size() &&
        icon.compare(icon.size() - name.size(), name.size(), name) == 0 && icon.find("/../") == std::string::npos)
      return icon;
  }
  return std::nullopt;
}

void Report(std::ostream& out, bool json, const std::string& action, const std::string& entry, const std::string& icon) {
  if (json) {
    JsonLine line;
    line.Str("action", action).Str("entry", entry);
    if (icon.empty())
      line.Null("icon");
    else
      line.Str("icon", icon);
    out << line.Text() << "\n";
  }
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

  if (ctx.options.remove) {
    std::string icon;
    if (std::optional<std::string> text = fs.ReadFile(entryPath))
      if (std::optional<std::string> own = OwnIcon(*text, iconsFolder, id)) icon = *own;
    const bool hadEntry = fs.Exists(entryPath);
    const bool hadIcon = !icon.empty() && fs.Exists(icon);
    if ((hadEntry && !fs.Delete(entryPath)) || (hadIcon && !fs.Delete(icon))) {
      std::cerr << "velmora-support: cannot remove " << (fs.Exists(entryPath) ? entryPath : icon) << "\n";
      return kExitCannotRun;
    }
    Report(out, json, hadEntry ? "removed" : "absent", entryPath, hadIcon ? icon : "");
    if (!json) {
      if (hadEntry)
        out << "Removed the menu entry " << entryPath << (hadIcon ? "\nand its icon " + icon : "") << "\n";
      else
        out << "There was no menu entry for " << ctx.root << " (" << entryPath << ").\n";
    }
    return kExitOk;
  }

  const std::string iconSource = LauncherDataFolder() + "skins/btn.ico";
  std::optional<std::string> iconBytes = fs.ReadFile(iconSource);
  std::string why = "it cannot be read";
  std::optional<IconImage> icon = iconBytes ? DecodeIcon(*iconBytes, why) : std::nullopt;
  if (!icon) {
    std::cerr << "velmora-support: the skin's button icon " << iconSource << " gives no icon: " << why << "\n";
    return kExitCannotRun;
  }
  const int side = std::max(icon->width, icon->height);
  const std::string iconFolder = iconsFolder + "hicolor/" + std::to_string(side) + "x" + std::to_string(side) + "/apps";
  const std::string iconPath = iconFolder + "/velmora-" + id + ".png";
  std::optional<std::string> text = DesktopEntryText(ctx.root, iconPath, why);
  if (!text) {
    std::cerr << "velmora-support: no menu entry can start this installation: " << why << "\n";
    return kExitCannotRun;
  }
  // A new icon size leaves no stale picture behind under the old one.
  if (std::optional<std::string> old = fs.ReadFile(entryPath))
    if (std::optional<std::string> oldIcon = OwnIcon(*old, iconsFolder, id); oldIcon && *oldIcon != iconPath)
      fs.Delete(*oldIcon);
  if (!MakeFolders(iconFolder) || !fs.WriteFileAtomic(iconPath, icon->png.empty() ? EncodePng(*icon) : icon->png)) {
    std::cerr << "velmora-support: cannot write " << iconPath << "\n";
    return kExitCannotRun;
  }
  if (!MakeFolders(entryFolder) || !fs.WriteFileAtomic(entryPath, *text)) {
    std::cerr << "velmora-support: cannot write " << entryPath << "\n";
    return kExitCannotRun;
  }
  Report(out, json, "written", entryPath, iconPath);
  if (!json)
    out << "Menu entry: " << entryPath << "\n"
        << "Starts:     " << ctx.root << "Velmora.exe (in " << ctx.root << ")\n"
        << "Icon:       " << iconPath << " (" << icon->width << "x" << icon->height << ", from " << iconSource << ")\n";
  return kExitOk;
}

}  // namespace support
