// SPDX-License-Identifier: MIT
#include "common/LauncherFiles.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace {

// The worker logs from its own thread, so the first use may race with the window thread.
std::mutex g_folderMutex;
std::optional<std::string> g_root, g_client;

// _fullpath keeps at most this many characters; a longer root cannot be represented.
constexpr std::size_t kMaxPath = 512;

std::string FindRoot() {
  auto& fs = platform::Fs();
  std::string wd = platform::WorkingFolder();
  if (wd.size() > kMaxPath) wd.clear();
  std::string root;
  if (!wd.empty() && fs.Exists(wd + "/cd_image")) {
    root = wd + "/";
  } else if (!wd.empty() && fs.Exists(wd + "/../cd_image")) {
    root = wd + "/../";
  } else {
    std::optional<std::string> env = platform::GetEnv("VELMORA");
    if (!env) {
      platform::WriteOutputLine("Unable to find the root of the Velmora installation!", platform::Flush::Now);
      std::abort();
    }
    root = *env;
  }
  // A backslash in a folder's name on this system is part of the name, not a separator.
  if (!root.empty()) {
    std::string full = platform::FullPath(root);
    if (!full.empty() && full.size() <= kMaxPath) root = full;
  }
  if (!root.empty() && root.back() != '/') root += '/';
  return root;
}

const std::string& RootLocked() {
  if (!g_root) g_root = FindRoot();
  return *g_root;
}

}  // namespace

std::string RootFolder() {
  std::lock_guard<std::mutex> lock(g_folderMutex);
  return RootLocked();
}

std::string ClientFolder() {
  std::lock_guard<std::mutex> lock(g_folderMutex);
  if (!g_client) {
    const std::string& root = RootLocked();
    g_client = platform::Fs().IsDirectory(root + "client") ? root + "client/" : root;
  }
  return *g_client;
}

std::string PrefsFolder() { return ClientFolder() + "Prefs/"; }

std::string CdImageFolder() { return RootFolder() + "cd_image/"; }

std::string LauncherDataFolder() { return CdImageFolder() + "data/launcher/"; }

std::string LauncherExeFolder() {
  std::string folder = platform::ExecutableFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

void ResetFoldersForTest() {
  std::lock_guard<std::mutex> lock(g_folderMutex);
  g_root.reset();
  g_client.reset();
}
