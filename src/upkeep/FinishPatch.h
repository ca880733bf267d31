#pragma once
// Finishes what the patcher left in "Rename.ini" next to the launcher: replaces, deletes
// and runs, backing every replaced or deleted file up into "PatchesUndo" first.
//   PatchOutcome patch = FinishPatch();
//   if (patch.lockedFatal || (automated && patch.found)) ...

struct PatchOutcome {
  bool found = false;        // a command file was there, whether or not its commands succeeded
  bool lockedFatal = false;  // it could not be moved aside: the launcher must end
};

PatchOutcome FinishPatch();
