// SPDX-License-Identifier: MIT
#include "app/UserPreferences.h"

#include "common/ErrorLog.h"
#include "platform/Files.h"
#include "prefs/Preferences.h"
#include "ui/MessageBox.h"

bool LoadUserPreferences(const std::string& path) {
  if (LoadPreferences(path, false)) return true;
  auto& fs = platform::Fs();
  // A failed load with no file present counts as success, so the exit's save may create the file.
  if (!fs.Exists(path)) return true;  // a first run

  // The first free name: an earlier unreadable file stays as it was kept.
  std::string kept;
  // With a path of "p", the names tried are "p.unreadable", "p.unreadable.2", "p.unreadable.3" and
  // so on.
  for (int n = 1; n <= 1000 && kept.empty(); ++n) {
    const std::string name = path + ".unreadable" + (n == 1 ? std::string() : "." + std::to_string(n));
    if (fs.Exists(name)) continue;
    // A copy is the fallback when the move fails. It leaves the original in place, but the
    // contents are then kept under the new name, so a later save may replace the original.
    if (fs.Move(path, name) || fs.Copy(path, name, false)) kept = name;
    else break;
  }
  const std::string lost =
      "Your settings could not be read from " + path + ", so Velmora Online starts with its default settings.\n";
  // An empty name means that the only copy is still at path, hence the false result that keeps the
  // exit from saving there.
  if (kept.empty()) {
    LogError("Unreadable settings file " + path + " could not be kept aside; settings will not be saved over it");
    ui::AppMessageBox(lost + "The file could not be set aside, so it is left as it is, and the settings of this "
                             "session will not be saved.",
                      ui::Buttons::Ok, ui::Icon::Exclamation);
    return false;
  }
  LogError("Unreadable settings file " + path + " kept as " + kept);
  ui::AppMessageBox(lost + "The unreadable file is kept as " + kept + ".", ui::Buttons::Ok, ui::Icon::Exclamation);
  return true;
}
