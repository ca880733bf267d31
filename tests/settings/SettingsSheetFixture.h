// SPDX-License-Identifier: MIT
#pragma once
// The fixture of the settings sheet's tests: the sheet run through the headless front end
// in this process, on the launcher's preferences and two display drivers.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "SettingsTestSupport.h"
#include "common/Timeouts.h"
#include "settings/SettingsSheet_c.h"
#include "support/ProcessState.h"

namespace settingstest {

class SettingsSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    DefineSettingsPreferences(Preferences::Instance());
    testsupport::ResetProcessState();
    testsupport::SetDisplayDevices(TwoDrivers());
  }
  void TearDown() override {
    fs::current_path(oldFolder);
    testsupport::ResetProcessState();
    Preferences::Instance().Clear();
  }
  static Preferences& P() { return Preferences::Instance(); }
  // Runs one sheet on the script; the session stays for the transcript.
  std::unique_ptr<HeadlessSession> Run(const std::string& script, int sheets = 1) {
    auto s = std::make_unique<HeadlessSession>(script);
    for (int i = 0; i < sheets; ++i) RunSettingsSheet(nullptr);
    return s;
  }
  const fs::path oldFolder = fs::current_path();
};

}  // namespace settingstest
