// SPDX-License-Identifier: MIT
#pragma once
// The settings of installation upkeep: where the launcher's folder is and how the
// integrity check hashes.
//   upkeep::Settings().hashThreads = 2;

#include <string>

namespace upkeep {

struct UpkeepSettings {
  // The launcher's own folder, ending with the separator. Empty: LauncherExeFolder().
  std::string launcherFolder;
  // Threads hashing files ahead of the integrity check: 0 one per processor the process
  // may run on (its affinity mask).
  unsigned hashThreads = 0;
  // Files one thread hashes at once: 0 as many as the vector unit takes, 1 one at a time.
  unsigned hashLanes = 0;
  // Hash each file only when its entry comes up, on the calling thread (the plain order
  // that a test compares the parallel run against).
  bool hashInOrder = false;
  // Entries of the checksum list held at once: the window being checked and the next
  // one, hashed ahead, each of at most this many (and a few hundred KiB of text).
  unsigned listWindow = 4096;
};

// Starts from the environment variable VELMORA_HASH_THREADS: unset or "0" one thread
// per usable processor, a number that many threads, "inorder" hashInOrder.
UpkeepSettings& Settings();

// The launcher folder in effect (Settings().launcherFolder or LauncherExeFolder()).
std::string LauncherFolder();

}  // namespace upkeep
