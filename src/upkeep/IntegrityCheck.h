// SPDX-License-Identifier: MIT
#pragma once
// The start-up check of the installation against the signed checksum list, with the
// restore of essential files and the hand-off of repairs to the patcher.
//   IntegrityOutcome check = CheckIntegrity(version);
//   if (!check.passed && !check.downloadNeeded) Shutdown();

#include <string>
#include <string_view>
#include <vector>

struct IntegrityOutcome {
  // The installation passed. When not, the user has been told what is wrong (and the
  // patcher may have been started), unless the patcher must be downloaded.
  bool passed = false;
  // An essential file is missing and could not be restored: the main window downloads it.
  bool downloadNeeded = false;
  // The essential files still missing after the last restore (download candidates).
  std::vector<std::string> essentialFiles;
};

// localVersion goes into the maintenance command.
IntegrityOutcome CheckIntegrity(const std::string& localVersion);

// Copies missing or empty essential files back from "PatchesUndo"; returns those still
// missing afterwards, which have to be downloaded.
std::vector<std::string> RestoreEssentialFiles();

// One checksum list entry, PATH:DIGEST. Logs a file that cannot be read or does not match.
bool VerifyEntry(const std::string& entry);

// Splits an entry at its first ':' (after a drive letter's "X:\" or "X:/").
// False when the entry has no ':' to split at.
bool SplitEntry(const std::string& entry, std::string& path, std::string& digest);
// The same, as views into entry.
bool SplitListEntry(std::string_view entry, std::string_view& path, std::string_view& digest);
// The list's entries (lines not empty and not comments), as views into its text.
std::vector<std::string_view> ChecksumEntries(std::string_view text);

// Deletes every file below folder; the folders themselves stay.
void CleanBackupFolder(const std::string& folder);

// The file names of the check, in LauncherDataFolder().
inline constexpr const char* kKeyFileName = "tarvex.pub";
inline constexpr const char* kChecksumFileName = "checksums.chk";
inline constexpr const char* kSignatureFileName = "checksums.chk.sig";
inline constexpr const char* kMaintenanceFileName = "Maintenance.dat";
inline constexpr const char* kPatcherFileName = "VelmoraPatcher.exe";
