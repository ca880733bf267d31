// SPDX-License-Identifier: MIT
#pragma once
// Finding the installation the way the launcher does: the working folder, its parent,
// then the environment variable VELMORA; or the folder the user names. Unlike the
// launcher, a miss is an answer, not the end of the process.
//   std::string why;
//   std::optional<std::string> root = support::FindInstallation({wd, env, given}, platform::Fs(), why);

#include <optional>
#include <string>

#include "platform/Files.h"

namespace support {

struct InstallationSearch {
  std::string workingFolder;       // no trailing separator
  std::optional<std::string> env;  // VELMORA
  std::string given;               // --installation; empty: search
};

// The root, absolute, normalised and ending with '/'; nullopt with the reason in why.
std::optional<std::string> FindInstallation(const InstallationSearch& search, platform::Files& fs, std::string& why);

}  // namespace support
