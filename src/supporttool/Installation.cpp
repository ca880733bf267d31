// SPDX-License-Identifier: MIT
#include "supporttool/Installation.h"

namespace support {

namespace {

// A backslash in a folder's name is part of the name, as the launcher takes it.
std::string Normalised(std::string root) {
  std::string full = platform::FullPath(root);
  if (!full.empty()) root = full;
  if (!root.empty() && root.back() != '/') root += '/';
  return root;
}

}  // namespace

std::optional<std::string> FindInstallation(const InstallationSearch& search, platform::Files& fs, std::string& why) {
  std::string root;
  std::string from;
  if (!search.given.empty()) {
    root = search.given;
    from = "the folder given";
  } else if (!search.workingFolder.empty() && fs.IsDirectory(search.workingFolder + "/cd_image")) {
    root = search.workingFolder;
  } else if (!search.workingFolder.empty() && fs.IsDirectory(search.workingFolder + "/../cd_image")) {
    root = search.workingFolder + "/..";
  } else if (search.env && !search.env->empty()) {
    root = *search.env;
    from = "VELMORA";
  } else {
    why = "Unable to find the root of the Velmora installation! Run this in the installation folder or one of "
          "its folders, set VELMORA, or give --installation DIR.";
    return std::nullopt;
  }
  root = Normalised(root);
  // The launcher would take a VELMORA that names no installation and fail later; a
  // report about the wrong folder helps nobody.
  if (!fs.IsDirectory(root + "cd_image")) {
    why = root + " (" + from + ") is not a Velmora installation: it has no cd_image folder.";
    return std::nullopt;
  }
  return root;
}

}  // namespace support
