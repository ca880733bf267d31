// SPDX-License-Identifier: MIT
#include "settings/MainCfgImport.h"

#include <cstring>

#include "common/LauncherFiles.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "prefs/Preferences.h"
#include "settings/SettingsText.h"
#include "ui/MessageBox.h"

namespace {

// Reads Main.cfg line by line, takes the first word of a line as a key and looks it up in a fixed
// table, which gives the preference to set and the way to convert the rest of the line. Lines with
// other keys change nothing. Deleting the file after reading is what keeps the import from
// happening again; a file that could not be deleted is read anew by the next call.
enum class Kind { Int, Quoted, Flag };

// key is the word in Main.cfg and name the preference it sets; they differ for UseWBuffer and
// FullScreen.
struct Rule {
  const char* key;
  const char* name;
  Kind kind;
};

const Rule kRules[] = {
    {"DisplayBitsPerPixel", "DisplayBitsPerPixel", Kind::Int},
    {"DisplayHeight", "DisplayHeight", Kind::Int},
    {"DisplayWidth", "DisplayWidth", Kind::Int},
    {"ChatFontSize", "ChatFontSize", Kind::Int},
    {"GfxDevice", "GfxDevice", Kind::Quoted},
    {"GUISkin", "GUISkin", Kind::Quoted},
    {"ChatFontStyle", "ChatFontStyle", Kind::Quoted},
    {"ChatFontName", "ChatFontName", Kind::Quoted},
    {"UseWBuffer", "DisplayWBuffer", Kind::Flag},
    {"FullScreen", "DisplayFullscreen", Kind::Flag},
};

void ImportLine(Preferences& table, const std::string& line) {
  // A line without a blank or tab leaves the key empty, which matches no rule, so the line is
  // passed over.
  const size_t blank = line.find_first_of(" \t");
  const std::string key = blank == std::string::npos ? std::string() : line.substr(0, blank);
  const std::string value = blank == std::string::npos ? line : line.substr(blank + 1);
  for (const Rule& r : kRules) {
    if (key != r.key) continue;  // keys compare case-sensitively
    switch (r.kind) {
      case Kind::Int:
        table.Set(r.name, Variant(ReadLeadingInt(value)));
        break;
      // The 9 characters "Verdana" with their quotes become substr(1, 7), the bare name.
      case Kind::Quoted:
        // Without its quotes; a value too short to have both gives an empty text.
        table.Set(r.name, Variant(value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string()));
        break;
      case Kind::Flag:
        table.Set(r.name, Variant(ReadLeadingInt(value) != 0));
        break;
    }
    return;
  }
}

}  // namespace

void ImportMainCfg(Preferences& table, const std::string& prefsFolder, const std::string& launcherDataFolder) {
  auto& fs = platform::Fs();
  const std::string path = prefsFolder + "Main.cfg";
  if (std::optional<std::string> text = fs.ReadFile(path)) {
    // Most of its keys are the game client's, so the lines passed over are not logged.
    for (const std::string& line : platform::TextLines(*text)) ImportLine(table, line);
    if (!fs.Delete(path))
      ui::MessageBox("Could not delete " + path + "! Please try to delete it manually.", "Error", ui::Buttons::Ok);
  }
  // The result is ignored, so a failed deletion passes without a message.
  fs.Delete(launcherDataFolder + "VelmoraLauncher.prefs");
}

void ImportMainCfg() { ImportMainCfg(Preferences::Instance(), PrefsFolder(), LauncherDataFolder()); }
