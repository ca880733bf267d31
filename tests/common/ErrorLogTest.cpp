// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/ErrorLog.h"
#include "common/InstallTest.h"
#include "support/FaultyFiles.h"

using apptest::ReadText;
using commontest::InstallTest;
namespace fs = std::filesystem;

namespace {

// Drives the error log through real files: each test moves into its own installation, calls
// LogError or ClearErrorLog, then reads Velmora.err back from disk. Failures come from a local
// FaultyFiles object handed to platform::SetFs, which keeps file calls going there until
// SetFs(nullptr). That reset comes before the closing checks and before the object goes out of
// scope.
TEST_F(InstallTest, LogLinesAreStampedAndContinuationLinesAreNot) {
  fs::current_path(m_dir.Path());
  LogError("first");
  LogError("A\nB");
  std::string log = ReadText(m_dir.Path() / "Velmora.err");
  // regex_match has to cover the whole file, so a stamp before B, a bare \n or a missing final
  // \r\n fails the test.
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
  // Only the move of this one path fails, so ClearErrorLog has to get rid of the log by some other
  // operation.
  faulty.Fail(testsupport::FileOp::Move, ClientFolder() + "Velmora.err");
  platform::SetFs(&faulty);
  ClearErrorLog();
  platform::SetFs(nullptr);
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(InstallTest, LogFromTwoThreadsKeepsEveryLineWhole) {
  fs::current_path(m_dir.Path());
  // The folders are fixed at first use, so this call settles them on one thread before the others
  // start logging.
  ClientFolder();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) LogError("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  std::string log = ReadText(m_dir.Path() / "Velmora.err");
  // A line cut into by another thread's text no longer matches and drops out of the count; 4
  // threads of 50 lines must give 200.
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

}  // namespace
