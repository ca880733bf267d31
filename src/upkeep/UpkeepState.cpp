#include "upkeep/UpkeepState.h"

#include "app/LauncherFiles.h"

bool PatchLockedFatal = false;
bool EssentialDownloadNeeded = false;
std::vector<std::string> EssentialFiles;

namespace upkeep {

UpkeepSettings& Settings() {
  static UpkeepSettings settings;
  return settings;
}

std::string LauncherFolder() {
  const std::string& set = Settings().launcherFolder;
  if (set.empty()) return LauncherExeFolder();
  if (set.back() == '/') return set;
  return set + "/";
}

void ResetUpkeepForTest() {
  PatchLockedFatal = false;
  EssentialDownloadNeeded = false;
  EssentialFiles.clear();
  Settings() = UpkeepSettings{};
}

}  // namespace upkeep
