// SPDX-License-Identifier: MIT
#pragma once
// The fixture of the tests of common/: an installation of their own for each test.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/LauncherFiles.h"
#include "common/SiteSettings.h"
#include "common/Timeouts.h"
#include "platform/Files.h"
#include "support/TestInstall.h"
#include "support/ProcessState.h"

namespace commontest {

namespace fs = std::filesystem;

// Each test starts in its own installation with fresh folders and defaults.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldCwd = fs::current_path();
    fs::create_directories(m_dir.Path() / "cd_image" / "data" / "launcher");
    testsupport::ResetProcessState();
  }
  void TearDown() override {
    platform::SetFs(nullptr);
    fs::current_path(m_oldCwd);
    testsupport::ResetProcessState();
  }
  std::string Root() const { return m_dir.Str() + "/"; }
  fs::path TimeoutsFile() const { return m_dir.Path() / "cd_image/data/launcher/Timeouts.ini"; }

  apptest::TempDir m_dir;
  fs::path m_oldCwd;
};

}  // namespace commontest
