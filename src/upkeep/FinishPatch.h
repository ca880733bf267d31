// SPDX-License-Identifier: MIT
#pragma once
// Finishes what the patcher left in "Rename.ini" next to the launcher: replaces, deletes
// and runs, backing every replaced or deleted file up into "PatchesUndo" first.
//   PatchOutcome patch = FinishPatch();
//   if (patch.lockedFatal || (automated && patch.found)) ...

#include <string>

struct PatchOutcome {
  bool found = false;        // a command file was there, whether or not its commands succeeded
  bool lockedFatal = false;  // it could not be moved aside: the launcher must end
};

PatchOutcome FinishPatch();

// The backup folder holds the record of a patch still to be finished (a launcher was
// ended in the middle of one): it must not be emptied.
bool PatchUnfinished(const std::string& backupFolder);
