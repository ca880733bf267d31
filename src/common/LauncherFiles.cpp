// SPDX-License-Identifier: MIT
#include "common/LauncherFiles.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace {

// _fullpath keeps at most this many characters; a longer root cannot be represented.
constexpr std::size_t kMaxPath = 512;

// The working folder is tried before its parent, and VELMORA only when neither holds "cd_image".
// The variable's value is taken without looking for that folder in it.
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
      // Flushed at once because abort ends the process without flushing buffered output.
      platform::WriteOutputLine("Unable to find the root of the Velmora installation!", platform::Flush::Now);
      std::abort();
    }
    root = *env;
  }
  // A backslash in a folder's name on this system is part of the name, not a separator.
  if (!root.empty()) {
    // Resolves the "/../" of the parent case. If that fails or the result is too long, the
    // unresolved path stays in use.
    std::string full = platform::FullPath(root);
    if (!full.empty() && full.size() <= kMaxPath) root = full;
  }
  // An empty root stays empty: adding the slash would turn it into the file system's root.
  if (!root.empty() && root.back() != '/') root += '/';
  return root;
}

// The caller must hold the folders' mutex. It is not recursive, so ClientFolder calls this
// function and not RootFolder, which would lock it a second time.
const std::string& RootLocked() {
  std::optional<std::string>& root = TheFixedFolders().root;
  if (!root) root = FindRoot();
  return *root;
}

}  // namespace

FixedFolders& TheFixedFolders() {
  static FixedFolders folders;
  return folders;
}

std::string RootFolder() {
  std::lock_guard<std::mutex> lock(TheFixedFolders().mutex);
  return RootLocked();
}

std::string ClientFolder() {
  std::lock_guard<std::mutex> lock(TheFixedFolders().mutex);
  std::optional<std::string>& client = TheFixedFolders().client;
  if (!client) {
    const std::string& root = RootLocked();
    // An installation without a "client" folder uses the root itself. The answer is kept, so a
    // folder created later goes unnoticed until the stored value is emptied.
    client = platform::Fs().IsDirectory(root + "client") ? root + "client/" : root;
  }
  return *client;
}

std::string PrefsFolder() { return ClientFolder() + "Prefs/"; }

std::string CdImageFolder() { return RootFolder() + "cd_image/"; }

std::string LauncherDataFolder() { return CdImageFolder() + "data/launcher/"; }

// Asked anew on each call and not stored, so it needs no lock.
std::string LauncherExeFolder() {
  std::string folder = platform::ExecutableFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}
