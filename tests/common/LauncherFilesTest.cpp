// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/InstallTest.h"
#include "common/LauncherFiles.h"

using apptest::TempDir;
using commontest::InstallTest;
namespace fs = std::filesystem;

namespace {

TEST_F(InstallTest, FoldersFromTheRootOrItsClientSubfolder) {
  fs::create_directories(m_dir.Path() / "client");
  fs::current_path(m_dir.Path() / "client");
  EXPECT_EQ(RootFolder(), Root());
  EXPECT_EQ(ClientFolder(), Root() + "client/");
  EXPECT_EQ(PrefsFolder(), Root() + "client/Prefs/");
  EXPECT_EQ(CdImageFolder(), Root() + "cd_image/");
  EXPECT_EQ(LauncherDataFolder(), Root() + "cd_image/data/launcher/");
}

TEST_F(InstallTest, WithoutClientFolderTheClientFolderIsTheRoot) {
  fs::current_path(m_dir.Path());
  EXPECT_EQ(RootFolder(), Root());
  EXPECT_EQ(ClientFolder(), Root());
  EXPECT_EQ(PrefsFolder(), Root() + "Prefs/");
}

TEST_F(InstallTest, FoldersStayFixedAfterFirstUse) {
  fs::current_path(m_dir.Path());
  EXPECT_EQ(ClientFolder(), Root());
  fs::create_directories(m_dir.Path() / "client");
  TempDir elsewhere;
  fs::current_path(elsewhere.Path());
  EXPECT_EQ(RootFolder(), Root());
  EXPECT_EQ(ClientFolder(), Root());
}

TEST_F(InstallTest, EnvironmentVariableGivesTheRootWhenTheWorkingFolderDoesNot) {
  TempDir elsewhere;
  fs::current_path(elsewhere.Path());
  std::string withDots = m_dir.Str() + "/client/..";
  setenv("VELMORA", withDots.c_str(), 1);
  EXPECT_EQ(RootFolder(), Root());
  unsetenv("VELMORA");
}

}  // namespace
