// SPDX-License-Identifier: MIT
#include <stdlib.h>

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/ScratchFolder.h"

using testing_platform::ScratchFolder;

namespace {

// Checks the per-user registry calls against the text file behind them. The fixture points
// XDG_CONFIG_HOME at a fresh scratch folder before the test body runs, so reads and writes start
// without a store. Tests then go through the registry calls and compare the file's exact text, or
// place a file by hand and read it back through those calls.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1); }
  std::string StoreText() { return platform::RealFiles().ReadFile(m_config / "velmora/registry.ini").value_or("<none>"); }
  ScratchFolder m_config;
};

TEST_F(RegistryTest, RoundTripKeepsOtherValues) {
  const std::string key = "Software\\Tarvex\\ZedIdiv";
  EXPECT_EQ(platform::ReadUserRegistryValue(key, "RdbDsn"), std::nullopt);  // no store yet
  ASSERT_TRUE(platform::WriteUserRegistryValue(key, "RdbDsn", "dsn=live; user = x"));
  ASSERT_TRUE(platform::WriteUserRegistryValue(key, "Other", "1"));
  ASSERT_TRUE(platform::WriteUserRegistryValue("Software\\Elsewhere", "RdbDsn", "elsewhere"));
  ASSERT_TRUE(platform::WriteUserRegistryValue(key, "Empty", ""));
  EXPECT_EQ(platform::ReadUserRegistryValue(key, "RdbDsn"), "dsn=live; user = x");
  // Registry keys and names ignore letter case.
  EXPECT_EQ(platform::ReadUserRegistryValue("software\\tarvex\\zedidiv", "rdbdsn"), "dsn=live; user = x");
  EXPECT_EQ(platform::ReadUserRegistryValue("Software\\Elsewhere", "RdbDsn"), "elsewhere");
  EXPECT_EQ(platform::ReadUserRegistryValue(key, "Empty"), "");
  EXPECT_EQ(platform::ReadUserRegistryValue(key, "Missing"), std::nullopt);
  EXPECT_EQ(platform::ReadUserRegistryValue("Software\\Missing", "RdbDsn"), std::nullopt);

  // The name differs from the stored one in case alone, so this must replace the value instead of
  // adding a second entry.
  ASSERT_TRUE(platform::WriteUserRegistryValue(key, "rdbdsn", "changed"));
  EXPECT_EQ(platform::ReadUserRegistryValue(key, "RdbDsn"), "changed");
  EXPECT_EQ(platform::ReadUserRegistryValue(key, "Other"), "1");
  // The replaced line keeps its place but takes the new spelling. Empty was written after the
  // Elsewhere key, yet lands in its own key's section.
  EXPECT_EQ(StoreText(),
            "[Software\\Tarvex\\ZedIdiv]\nrdbdsn=changed\nOther=1\nEmpty=\n\n[Software\\Elsewhere]\nRdbDsn=elsewhere\n");
}

TEST_F(RegistryTest, ReadsAHandWrittenStore) {
  platform::RealFiles().CreateDirectory(m_config / "velmora");
  platform::RealFiles().WriteFile(m_config / "velmora/registry.ini",
                                  "; written by hand\r\nRdbDsn=outside any key\r\n[Software\\Tarvex\\ZedIdiv]\r\n"
                                  "# comment\r\nRdbDsn=from hand\r\n");
  // The entry above the first section has the same name but belongs to no key, and the carriage
  // return is not part of the value.
  EXPECT_EQ(platform::ReadUserRegistryValue("Software\\Tarvex\\ZedIdiv", "RdbDsn"), "from hand");
  ASSERT_TRUE(platform::WriteUserRegistryValue("Software\\Tarvex\\ZedIdiv", "New", "v"));
  // A rewrite keeps comments and stray lines, turns CRLF into LF and appends the new value to its
  // section.
  EXPECT_EQ(StoreText(),
            "; written by hand\nRdbDsn=outside any key\n[Software\\Tarvex\\ZedIdiv]\n# comment\nRdbDsn=from hand\nNew=v\n");
}

TEST_F(RegistryTest, RefusesWhatTheStoreCannotHold) {
  const std::string key = "Software\\Tarvex\\ZedIdiv";
  // Each refused text would break the line format: a newline splits an entry, "=" ends a name
  // early and "]" ends a section header early.
  EXPECT_FALSE(platform::WriteUserRegistryValue(key, "RdbDsn", "two\nlines"));
  EXPECT_FALSE(platform::WriteUserRegistryValue(key, "Rdb=Dsn", "x"));
  EXPECT_FALSE(platform::WriteUserRegistryValue(key, "", "x"));
  EXPECT_FALSE(platform::WriteUserRegistryValue("", "RdbDsn", "x"));
  EXPECT_FALSE(platform::WriteUserRegistryValue("Bad]Key", "RdbDsn", "x"));
  EXPECT_EQ(StoreText(), "<none>");
}

TEST_F(RegistryTest, FallsBackToHomeConfig) {
  ScratchFolder home;
  const char* oldHome = ::getenv("HOME");
  // The text is copied because a later setenv may invalidate the pointer from getenv; oldHome then
  // serves just as a was-it-set flag.
  std::string saved = oldHome ? oldHome : "";
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", home.Path().c_str(), 1);
  bool wrote = platform::WriteUserRegistryValue("K", "N", "V");
  std::string text = platform::RealFiles().ReadFile(home / ".config/velmora/registry.ini").value_or("");
  if (oldHome) ::setenv("HOME", saved.c_str(), 1);
  EXPECT_TRUE(wrote);
  EXPECT_EQ(text, "[K]\nN=V\n");
}

}  // namespace
