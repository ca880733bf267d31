// SPDX-License-Identifier: MIT
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "support/TempFolder.h"
#include "supporttool/Installation.h"

using support::FindInstallation;
using support::InstallationSearch;

namespace {

TEST(SupportInstallation, FoundAsTheLauncherFindsItOrNamed) {
  testsupport::TempFolder dir("velmora-support-find");
  const std::string a = dir.Path().string() + "/a", b = dir.Path().string() + "/b", none = dir.Path().string() + "/none";
  // A backslash in a folder's name is part of it: it was taken as a separator.
  const std::string back = dir.Path().string() + "/Velmora\\Online";
  for (const std::string& root : {a, b, back}) std::filesystem::create_directories(root + "/cd_image"), std::filesystem::create_directories(root + "/client");
  std::filesystem::create_directories(none);
  struct Row {
    const char* what;
    InstallationSearch search;
    std::string root;  // empty: not found
  } rows[] = {
      {"working folder is the root", {a, std::nullopt, ""}, a + "/"},
      {"working folder is a folder of the root", {a + "/client", std::nullopt, ""}, a + "/"},
      {"the working folder wins over VELMORA", {a, b, ""}, a + "/"},
      {"VELMORA when the working folder has none", {none, b, ""}, b + "/"},
      {"VELMORA with a trailing part to resolve", {none, b + "/client/..", ""}, b + "/"},
      {"the folder given wins over everything", {a, a, b}, b + "/"},
      {"nothing to go by", {none, std::nullopt, ""}, ""},
      {"VELMORA that names no installation", {none, none, ""}, ""},
      {"a given folder that is no installation", {a, std::nullopt, none}, ""},
      {"a backslash in the working folder's name", {back, std::nullopt, ""}, back + "/"},
      {"a backslash in the folder given", {none, std::nullopt, back}, back + "/"},
  };
  for (const Row& row : rows) {
    std::string why;
    std::optional<std::string> root = FindInstallation(row.search, platform::Fs(), why);
    if (row.root.empty()) {
      EXPECT_FALSE(root) << row.what;
      EXPECT_FALSE(why.empty()) << row.what;
    } else {
      EXPECT_EQ(root.value_or("<none>"), row.root) << row.what;
    }
  }
}

}  // namespace
