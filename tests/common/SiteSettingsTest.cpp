// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ErrorLog.h"
#include "common/SiteSettings.h"

namespace {

// Both tests hand text straight to ParseSiteSettings and check the struct it returns, so they need
// no installation folder. The first covers key matching, defaults and the logging of unusable
// lines, which it catches with a log sink. The second lays single login values over the built-in
// defaults and compares LoginKeyProblem, which stays empty when the pair can be used.
TEST(SiteSettingsTest, ParsesKeysWithoutRegardToCaseAndKeepsDefaults) {
  std::vector<std::string> logged;
  // The sink holds a reference to the local vector, so it has to be taken out before this test
  // returns.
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
  // Comparing the whole vector also proves that the empty text and the comment line logged
  // nothing.
  EXPECT_EQ(logged, std::vector<std::string>{"Skipped line 5 of 'Site.ini': 'nonsense'"});
}

// The login values are taken as written and refused when a login with them would give
// the password away (p - 1), give no key (0, 1) or lie outside the group (p and above).
TEST(SiteSettingsTest, LoginValuesOutsideTheGroupAreRefused) {
  const SiteSettings defaults = ParseSiteSettings("");
  const std::string p = defaults.LoginModulus;  // ends in ...ffff
  // p ends in f, so changing its last digit to e or d subtracts 1 or 2 without a borrow.
  const std::string pMinus1 = p.substr(0, 255) + "e", pMinus2 = p.substr(0, 255) + "d";
  // 255 zeros and one more digit make a value of the full 256 digits, so those rows test the range
  // and not the length.
  const std::string zeros(255, '0');
  std::string upper = pMinus2;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // In the borrowing row the modulus is 8 followed by 255 zeros, so p - 1 is 7 followed by 255 f:
  // every digit differs from p. A leading 7 leaves the top bit clear, which makes a modulus of
  // 1023 bits.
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
