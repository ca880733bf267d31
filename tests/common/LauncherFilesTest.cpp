// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "common/ErrorLog.h"
#include "common/LauncherFiles.h"
#include "common/Programs.h"
#include "common/ProgressColours.h"
#include "common/SiteSettings.h"
#include "common/Timeouts.h"
#include "support/FaultyFiles.h"
#include "platform/Files.h"
#include "support/TestInstall.h"
#include "support/ProcessState.h"

using apptest::ReadText;
using apptest::TempDir;
using apptest::WriteText;
namespace fs = std::filesystem;

namespace {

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

  TempDir m_dir;
  fs::path m_oldCwd;
};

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

TEST_F(InstallTest, LogLinesAreStampedAndContinuationLinesAreNot) {
  fs::current_path(m_dir.Path());
  LogError("first");
  LogError("A\nB");
  std::string log = ReadText(m_dir.Path() / "Velmora.err");
  std::regex want(R"(\[\d\d:\d\d:\d\d\] first\r\n\[\d\d:\d\d:\d\d\] A\r\nB\r\n)");
  EXPECT_TRUE(std::regex_match(log, want)) << log;
  ClearErrorLog();
  EXPECT_FALSE(fs::exists(m_dir.Path() / "Velmora.err"));
  ClearErrorLog();  // a missing log is fine
}

// At each start the last run's log is kept as the one generation before, by a rename.
TEST_F(InstallTest, StartKeepsThePreviousLogAsOneGeneration) {
  fs::current_path(m_dir.Path());
  const fs::path log = m_dir.Path() / "Velmora.err", previous = m_dir.Path() / "Velmora.err.1";
  LogError("first run");
  const std::string first = ReadText(log);
  ClearErrorLog();
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(ReadText(previous), first);
  LogError("second run");
  const std::string second = ReadText(log);
  ClearErrorLog();
  EXPECT_EQ(ReadText(previous), second);  // replaced: no third generation
  EXPECT_FALSE(fs::exists(m_dir.Path() / "Velmora.err.2"));
  ClearErrorLog();  // no log this time: the one before stays
  EXPECT_EQ(ReadText(previous), second);

  // A log that cannot be renamed is still cleared, as before.
  LogError("third run");
  testsupport::FaultyFiles faulty;
  faulty.Fail(testsupport::FileOp::Move, ClientFolder() + "Velmora.err");
  platform::SetFs(&faulty);
  ClearErrorLog();
  platform::SetFs(nullptr);
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(InstallTest, LogFromTwoThreadsKeepsEveryLineWhole) {
  fs::current_path(m_dir.Path());
  ClientFolder();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) LogError("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  std::string log = ReadText(m_dir.Path() / "Velmora.err");
  std::regex line(R"(\[\d\d:\d\d:\d\d\] thread \d line \d+\r\n)");
  std::size_t count = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) ++count;
  EXPECT_EQ(count, 200u);
}

TEST_F(InstallTest, UnwritableLogLosesTheMessageQuietly) {
  fs::current_path(m_dir.Path());
  testsupport::FaultyFiles faulty;
  faulty.Fail(testsupport::FileOp::Append, "*");
  platform::SetFs(&faulty);
  LogError("lost");
  platform::SetFs(nullptr);
  EXPECT_FALSE(fs::exists(m_dir.Path() / "Velmora.err"));
}

TEST_F(InstallTest, StartProgramFailureIsOnlyLogged) {
  fs::current_path(m_dir.Path());
  StartProgram("no-such-program-velmora-test 1 2");
  EXPECT_NE(ReadText(m_dir.Path() / "Velmora.err").find("Could not start program: no-such-program-velmora-test 1 2"),
            std::string::npos);
}

TEST(SiteSettingsTest, ParsesKeysWithoutRegardToCaseAndKeepsDefaults) {
  std::vector<std::string> logged;
  SetErrorLogSink([&](const std::string& line) { logged.push_back(line); });
  SiteSettings defaults = ParseSiteSettings("");
  EXPECT_FALSE(defaults.SupportContact.empty());
  EXPECT_EQ(defaults.LoginModulus.size(), 256u);
  EXPECT_EQ(defaults.LoginServerValue.size(), 256u);
  EXPECT_EQ(defaults.KeyDigest.size(), 32u);

  std::string digest(32, 'a');
  SiteSettings s = ParseSiteSettings("# comment\r\nsupportcontact = help@example.test\r\nPRODUCTSITE=site.test\r\n"
                                     "KeyDigest=" + std::string(32, 'A') + "\r\nnonsense\r\n");
  EXPECT_EQ(s.SupportContact, "help@example.test");
  EXPECT_EQ(s.ProductSite, "site.test");
  EXPECT_EQ(s.KeyDigest, digest);
  EXPECT_EQ(s.LoginKeyProblem, "");
  SetErrorLogSink(nullptr);
  EXPECT_EQ(logged, std::vector<std::string>{"Skipped line 5 of 'Site.ini': 'nonsense'"});
}

// The login values are taken as written and refused when a login with them would give
// the password away (p - 1), give no key (0, 1) or lie outside the group (p and above).
TEST(SiteSettingsTest, LoginValuesOutsideTheGroupAreRefused) {
  const SiteSettings defaults = ParseSiteSettings("");
  const std::string p = defaults.LoginModulus;  // ends in ...ffff
  const std::string pMinus1 = p.substr(0, 255) + "e", pMinus2 = p.substr(0, 255) + "d";
  const std::string zeros(255, '0');
  std::string upper = pMinus2;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const struct {
    const char* name;
    std::string lines;
    const char* problem;  // "": usable
  } rows[] = {
      {"the demo values", "", ""},
      {"2", "LoginServerValue=" + zeros + "2", ""},
      {"p - 2", "LoginServerValue=" + pMinus2, ""},
      {"upper case", "LoginServerValue=" + upper, ""},
      {"an empty value is no value", "LoginModulus=\r\nLoginServerValue=", ""},
      {"0", "LoginServerValue=" + zeros + "0", "LoginServerValue does not lie between 1 and LoginModulus - 1"},
      {"1", "LoginServerValue=" + zeros + "1", "LoginServerValue does not lie between 1 and LoginModulus - 1"},
      {"p - 1", "LoginServerValue=" + pMinus1, "LoginServerValue does not lie between 1 and LoginModulus - 1"},
      {"p", "LoginServerValue=" + p, "LoginServerValue does not lie between 1 and LoginModulus - 1"},
      {"above p", "LoginServerValue=" + std::string(256, 'f'), "LoginServerValue does not lie between 1 and LoginModulus - 1"},
      {"p - 1 of a modulus that borrows", "LoginModulus=8" + zeros.substr(1) + "0\r\nLoginServerValue=7" +
                                              std::string(255, 'f'), "LoginServerValue does not lie between 1 and LoginModulus - 1"},
      {"short value", "LoginServerValue=2", "LoginServerValue is not 256 hexadecimal digits"},
      {"not hex", "LoginServerValue=" + zeros + "g", "LoginServerValue is not 256 hexadecimal digits"},
      {"short modulus", "LoginModulus=12", "LoginModulus is not a 1024-bit number of 256 hexadecimal digits"},
      {"modulus below 1024 bits", "LoginModulus=7" + p.substr(1), "LoginModulus is not a 1024-bit number of 256 hexadecimal digits"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ParseSiteSettings(row.lines + "\r\n").LoginKeyProblem, row.problem);
  }
}

}  // namespace
