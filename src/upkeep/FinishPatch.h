#pragma once
// Finishes what the patcher left in "Rename.ini" next to the launcher: replaces, deletes
// and runs, backing every replaced or deleted file up into "PatchesUndo" first.
//   bool hadPatch = FinishPatch();
//   if (PatchLockedFatal || (automated && hadPatch)) ...

// True when a command file was found, whether or not its commands succeeded.
// Sets PatchLockedFatal (UpkeepState.h) when the command file could not be moved aside.
bool FinishPatch();
