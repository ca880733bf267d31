// SPDX-License-Identifier: MIT
#include "upkeep/UpkeepState.h"

#include <optional>

#include "common/LauncherFiles.h"
#include "platform/Process.h"

namespace upkeep {

namespace {

// VELMORA_HASH_THREADS: unset or 0 one per usable processor, N that many, "inorder" each
// file when its entry comes up. For comparing and timing runs of the real launcher.
UpkeepSettings FromEnvironment() {
  UpkeepSettings s;
  std::optional<std::string> v = platform::GetEnv("VELMORA_HASH_THREADS");
  if (!v || v->empty()) return s;
  if (*v == "inorder") {
    s.hashInOrder = true;
  } else if (v->find_first_not_of("0123456789") == std::string::npos && v->size() < 4) {
    s.hashThreads = static_cast<unsigned>(std::stoul(*v));
  }
  return s;
}

}  // namespace

UpkeepSettings& Settings() {
  static UpkeepSettings settings = FromEnvironment();
  return settings;
}

std::string LauncherFolder() {
  const std::string& set = Settings().launcherFolder;
  if (set.empty()) return LauncherExeFolder();
  if (set.back() == '/') return set;
  return set + "/";
}

}  // namespace upkeep
