// SPDX-License-Identifier: MIT
// Rename.ini, the patcher's command file: replace, delete ("nul=") and run ("run=") lines,
// carried out on an installation in memory. Nothing may land outside it. An input whose
// first byte is odd is the record of a patch a killed launcher left unfinished instead,
// beside a Rename.ini that may or may not be the one it came from.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "upkeep/FinishPatch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::Sandbox::Get();
  box.files.Reset();
  const std::string inst = box.Root();
  box.files.AddFolder(inst + "bin");
  box.files.AddFolder(inst + "PatchesUndo");
  box.files.Put(inst + "client.exe", "old client");
  box.files.Put(inst + "client.exe.new", "new client");
  box.files.Put(inst + "bin/keep.txt", "keep");
  box.files.Put(inst + "PatchesUndo/client.exe", "older backup");
  box.files.Put("/outside/victim.txt", "not the launcher's");
  box.files.AddFolder("/outside");
  const bool resume = size > 0 && (data[0] & 1);
  if (resume) {
    box.files.Put(inst + "PatchesUndo/Rename.ini.pending", fuzz::Text(data + 1, size - 1));
    box.files.Put(inst + "Rename.ini", "client.exe=client.exe.new\r\n");
  } else {
    box.files.Put(inst + "Rename.ini", fuzz::Text(data, size));
  }

  const PatchOutcome patch = FinishPatch();
  fuzz::Check(!PatchUnfinished(inst + "PatchesUndo"), "a finished run leaves no record of commands still to run");
  fuzz::Check(patch.found, "a command file that is there is carried out");
  fuzz::Check(!patch.lockedFatal, "a command file that could be moved aside is not locked");
  const std::string* victim = box.files.Get("/outside/victim.txt");
  fuzz::Check(victim && *victim == "not the launcher's", "a file outside the installation stays as it was");
  return 0;
}
