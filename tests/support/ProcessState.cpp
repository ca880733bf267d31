// SPDX-License-Identifier: MIT
#include "support/ProcessState.h"

#include <cstdint>
#include <mutex>
#include <utility>

#include "common/LauncherFiles.h"
#include "common/ProgressColours.h"
#include "common/SiteSettings.h"
#include "common/Timeouts.h"
#include "settings/DisplayDeviceList.h"
#include "upkeep/UpkeepState.h"
#include "windows/DimensionListFetch.h"

namespace testsupport {

// Puts process-wide values back by assigning through what their accessors return. The folders and
// the site settings are cleared under their own mutexes, in separate scopes so the two locks are
// never held together; the rest is written here without a lock.
void ResetProcessState() {
  {
    FixedFolders& folders = TheFixedFolders();
    std::lock_guard<std::mutex> lock(folders.mutex);
    folders.root.reset();
    folders.client.reset();
  }
  {
    SiteSettingsCache& cache = TheSiteSettingsCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.site.reset();
  }
  GeneralTimeout = kDefaultGeneralTimeout;
  DimensionTimeout = kDefaultDimensionTimeout;
  ProgressBackColour = kDefaultProgressBackColour;
  ProgressBarColour = kDefaultProgressBarColour;
  TheDisplayDeviceList().reset();
  upkeep::Settings() = upkeep::UpkeepSettings{};
  TheDimensionListFetch() = DimensionListFetch{};
}

// Even an empty vector leaves the list set, whereas the reset above leaves it without a value.
void SetDisplayDevices(std::vector<DisplayDriver> drivers) { TheDisplayDeviceList() = std::move(drivers); }

}  // namespace testsupport
