// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "supporttool/SupportTool.h"

namespace {

// Runs a table of command lines through support::ParseSupportArgs and checks the verdict for each,
// then the command picked or, for a refused line, that some error text came back. A few accepted
// lines are then parsed again to check the values they store, and two refused ones to check that
// the error names the option at fault.
TEST(SupportCommandLine, TakesItsCommandsAndRefusesTheRest) {
  struct Row {
    std::vector<std::string> args;
    bool ok;
    // Empty on the accepted --version and --help rows too, since those select no command. On
    // refused rows it is not compared.
    std::string command;
  } rows[] = {
      {{"verify"}, true, "verify"},
      {{"--json", "diagnose", "--timeout", "2.5"}, true, "diagnose"},
      {{"--json", "diagnose", "--timeout=2.5"}, true, "diagnose"},
      {{"bundle", "-o", "x.tar.gz", "--installation", "/opt/vm"}, true, "bundle"},
      {{"bundle", "--output=x.tar.gz", "--installation=/opt/vm"}, true, "bundle"},
      {{"bundle", "-ox.tar.gz", "--without-accounts"}, true, "bundle"},
      {{"desktop-entry", "--remove"}, true, "desktop-entry"},
      {{"--inst=/opt/vm", "verify"}, true, "verify"},  // a unique prefix, as GNU tools take it
      {{"verify", "--changed", "--", "--odd-name.dat", "client/x.dat"}, true, "verify"},
      {{"--version"}, true, ""},
      {{"--help", "nonsense"}, true, ""},
      {{}, false, ""},
      {{"repair"}, false, ""},
      {{"verify", "--", "--json"}, true, "verify"},  // after "--" it is a path
      {{"diagnose", "x"}, false, ""},
      {{"verify", "-o", "x"}, false, ""},
      {{"bundle", "--remove"}, false, ""},
      {{"diagnose", "--without-accounts"}, false, ""},
      {{"bundle", "--changed"}, false, ""},
      {{"--json", "verify", "--changed"}, false, ""},
      {{"diagnose", "--timeout", "0"}, false, ""},
      {{"diagnose", "--timeout", "5s"}, false, ""},
      {{"diagnose", "--timeout"}, false, ""},
      {{"verify", "--json=yes"}, false, ""},
      {{"verify", "--installation", ""}, false, ""},
      {{"verify", "--force"}, false, ""},
      {{"verify", "-x"}, false, ""},
  };
  for (const Row& row : rows) {
    // Fresh for each row, so a flag stored by one line cannot affect the next.
    support::SupportOptions o;
    std::string error;
    std::string line;
    for (const std::string& a : row.args) line += a + " ";
    EXPECT_EQ(support::ParseSupportArgs(row.args, o, error), row.ok) << line << error;
    if (row.ok) {
      EXPECT_EQ(o.command, row.command) << line;
    } else {
      EXPECT_FALSE(error.empty()) << line;
    }
  }
  // One options object serves all the parses below, so each group of checks looks only at fields
  // that its own line sets.
  support::SupportOptions o;
  std::string error;
  ASSERT_TRUE(support::ParseSupportArgs({"--json", "diagnose", "--timeout=2.5"}, o, error));
  EXPECT_TRUE(o.json);
  // A missing timeout turns into 0 here and fails the comparison, where reading an empty optional
  // would be undefined.
  EXPECT_DOUBLE_EQ(o.timeout.value_or(0), 2.5);
  ASSERT_TRUE(support::ParseSupportArgs({"verify", "--changed", "--", "--odd-name.dat", "client/x.dat"}, o, error));
  EXPECT_TRUE(o.changed);
  EXPECT_EQ(o.paths, (std::vector<std::string>{"--odd-name.dat", "client/x.dat"}));
  ASSERT_TRUE(support::ParseSupportArgs({"bundle", "-ox.tar.gz", "--without-accounts"}, o, error));
  EXPECT_EQ(o.output, "x.tar.gz");
  EXPECT_TRUE(o.withoutAccounts);
  ASSERT_FALSE(support::ParseSupportArgs({"verify", "--force"}, o, error));
  EXPECT_NE(error.find("--force"), std::string::npos) << error;
  ASSERT_FALSE(support::ParseSupportArgs({"diagnose", "--timeout"}, o, error));
  EXPECT_NE(error.find("--timeout"), std::string::npos) << error;
}

}  // namespace
