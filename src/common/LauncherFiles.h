// SPDX-License-Identifier: MIT
#pragma once
// The installation's folders, fixed at first use. Texts use '/' and end with '/'.

#include <mutex>
#include <optional>
#include <string>

std::string RootFolder();
std::string ClientFolder();
std::string PrefsFolder();
std::string CdImageFolder();
// CdImageFolder() + "data/launcher/"
std::string LauncherDataFolder();
// The launcher executable's own folder, ending with the separator.
std::string LauncherExeFolder();

// The folders once fixed. The worker logs from its own thread, so the first use may race
// with the window thread: taken under the mutex. Emptied, they are found again at the
// next use (the test support does so between cases).
struct FixedFolders {
  std::mutex mutex;
  std::optional<std::string> root, client;
};
FixedFolders& TheFixedFolders();
