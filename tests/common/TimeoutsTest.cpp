// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/InstallTest.h"
#include "common/ProgressColours.h"
#include "common/Timeouts.h"
#include "support/FaultyFiles.h"
#include "support/ProcessState.h"

using apptest::ReadText;
using apptest::WriteText;
using commontest::InstallTest;
namespace fs = std::filesystem;

namespace {

TEST_F(InstallTest, TimeoutFileLines) {
  struct Case {
    const char* text;
    int general, dimension;
    RgbColour bg, fg;
  };
  const RgbColour bg0 = MakeRgb(0, 0, 0), fg0 = MakeRgb(0, 128, 128);
  const Case cases[] = {
      {"general=3\n", 5, 30, bg0, fg0},
      {"Dimension=abc\n", 90, 2, bg0, fg0},
      {"General=-40\r\nDimension=-1\r\n", 5, 2, bg0, fg0},
      {"GENERAL=120\nDIMENSION=45\n", 120, 45, bg0, fg0},
      {"General=10\nGeneral=20\n", 20, 30, bg0, fg0},
      {"# General=10\n\n General=10\nGeneralTimeout=10\n", 90, 30, bg0, fg0},
      {"Progressbg=255,0\n", 90, 30, bg0, fg0},
      {"Progressfg=300,0,0\n", 90, 30, bg0, MakeRgb(44, 0, 0)},
      {"Progressbg=1,2,3\r\nProgressfg=4, 5 ,6", 90, 30, MakeRgb(1, 2, 3), MakeRgb(4, 5, 6)},
      // At most a day: larger values overflowed as milliseconds and progress ticks.
      {"General=99999999999999\n", 86400, 30, bg0, fg0},
      {"General=2147483647\nDimension=2147483647\n", 86400, 86400, bg0, fg0},
      {"General=86400\nDimension=86401\n", 86400, 86400, bg0, fg0},
      // As editors write it: a byte-order mark switched off the first line, CR alone
      // made the whole file one line.
      {"\xef\xbb\xbfGeneral=40\rDimension=45\r", 40, 45, bg0, fg0},
      {"\xef\xbb\xbfGeneral=40\r\nProgressbg=1,2,3", 40, 30, MakeRgb(1, 2, 3), fg0},
  };
  for (const Case& c : cases) {
    testsupport::ResetProcessState();
    fs::current_path(m_dir.Path());
    WriteText(TimeoutsFile(), c.text);
    ReadTimeouts();
    EXPECT_EQ(GeneralTimeout, c.general) << c.text;
    EXPECT_EQ(DimensionTimeout, c.dimension) << c.text;
    EXPECT_EQ(ProgressBackColour, c.bg) << c.text;
    EXPECT_EQ(ProgressBarColour, c.fg) << c.text;
  }
  // The lines that hold no key are logged; comments and empty lines are not.
  const std::string log = ReadText(m_dir.Path() / "Velmora.err");
  const std::string file = TimeoutsFile().string();
  EXPECT_NE(log.find("Skipped line 3 of '" + file + "': ' General=10'"), std::string::npos) << log;
  EXPECT_NE(log.find("Skipped line 4 of '" + file + "': 'GeneralTimeout=10'"), std::string::npos) << log;
  EXPECT_EQ(log.find("line 1 of"), std::string::npos) << log;
}

TEST_F(InstallTest, MissingTimeoutFileKeepsDefaultsWithMinimums) {
  fs::current_path(m_dir.Path());
  GeneralTimeout = 1;
  ReadTimeouts();
  EXPECT_EQ(GeneralTimeout, 5);
  EXPECT_EQ(DimensionTimeout, 30);
}

TEST_F(InstallTest, WrittenTimeoutFileHasTheEightLinesAndReadsBack) {
  fs::current_path(m_dir.Path());
  GeneralTimeout = 61;
  DimensionTimeout = 7;
  ProgressBackColour = MakeRgb(1, 2, 3);
  ProgressBarColour = MakeRgb(250, 128, 0);
  WriteTimeouts();
  EXPECT_EQ(ReadText(TimeoutsFile()),
            "# This file specifies the communication timeouts for Velmora.exe\r\n"
            "# Do not edit it by hand, click 'Settings' in Velmora.exe instead.\r\n"
            "#\r\n"
            "\r\n"
            "General=61\r\nDimension=7\r\nProgressbg=1,2,3\r\nProgressfg=250,128,0\r\n");
  testsupport::ResetProcessState();
  ReadTimeouts();
  EXPECT_EQ(GeneralTimeout, 61);
  EXPECT_EQ(DimensionTimeout, 7);
  EXPECT_EQ(ProgressBackColour, MakeRgb(1, 2, 3));
  EXPECT_EQ(ProgressBarColour, MakeRgb(250, 128, 0));
}

TEST_F(InstallTest, FailedTimeoutWriteKeepsThePreviousFile) {
  fs::current_path(m_dir.Path());
  WriteText(TimeoutsFile(), "General=44\r\n");
  testsupport::FaultyFiles faulty;
  faulty.Fail(testsupport::FileOp::Write, TimeoutsFile().string());
  platform::SetFs(&faulty);
  WriteTimeouts();
  platform::SetFs(nullptr);
  EXPECT_EQ(ReadText(TimeoutsFile()), "General=44\r\n");
}

}  // namespace
