// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine_c.h"

namespace {

TEST(CommandLineTest, WordsAndSwitches) {
  struct Case {
    std::vector<std::string> words;
    std::string fileName;
    bool automated, backupGiven;
    std::string backupPath;
  };
  const Case cases[] = {
      {{}, "", false, false, ""},
      {{"nonda"}, "nonda", false, false, ""},
      {{"NoLaunch", "second"}, "NoLaunch", false, false, ""},
      {{"D:\\Games\\client2.exe"}, "D:\\Games\\client2.exe", false, false, ""},
      {{"/home/player/client2.exe"}, "/home/player/client2.exe", false, false, ""},
      {{"/BackupPath", "D:\\Backup", "/Automation"}, "", true, true, "D:\\Backup"},
      {{"-BackupPath", "/mnt/backup", "-automation"}, "", true, true, "/mnt/backup"},
      // The switch is case-sensitive: an unknown switch, and the path becomes the plain word.
      {{"/backuppath", "D:\\Backup", "/Automation"}, "D:\\Backup", true, false, ""},
      // The word after the switch is its path, even a switch (without its mark).
      {{"16.4.2", "/BackupPath", "/Automation"}, "16.4.2", false, true, "Automation"},
      {{"/BackupPath"}, "", false, true, ""},
  };
  for (const Case& c : cases) {
    CommandLine_c cmd;
    cmd.ParseCommandLine(c.words);
    std::string row = ::testing::PrintToString(c.words);
    EXPECT_EQ(cmd.m_strFileName, c.fileName) << row;
    EXPECT_EQ(cmd.m_bRunAutomated, c.automated) << row;
    EXPECT_EQ(cmd.m_bBackupPathGiven, c.backupGiven) << row;
    EXPECT_EQ(cmd.m_strBackupPath, c.backupPath) << row;
  }
}

}  // namespace
