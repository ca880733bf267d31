// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prefs/Variant.h"
#include "supporttool/Scrubber.h"

namespace {

TEST(SupportScrubber, ReplacesWholeNamesInAnyCaseAndPasswordsEverywhere) {
  support::Scrubber s;
  EXPECT_EQ(s.AddAccount("Zanthor"), 1);
  EXPECT_EQ(s.AddAccount("kes"), 2);
  EXPECT_EQ(s.AddAccount("zanthor"), 1);  // the same account in another case
  s.AddPassword("hunter2");
  EXPECT_EQ(s.AccountCount(), 2u);
  EXPECT_EQ(s.Scrub("ZANTHOR logged in; Zanthor's password hunter2, HUNTER2, xhunter2x; kestrel, kes."),
            "<account 1> logged in; <account 1>'s password <password>, <password>, x<password>x; kestrel, <account 2>.");
  EXPECT_EQ(s.Scrub("nothing here"), "nothing here");
}

// Names that are words of the reports themselves, or that look like patterns: each is
// replaced where it stands alone, and nowhere it is only part of a word or a path.
TEST(SupportScrubber, WholeNamesOnly) {
  struct Row {
    std::vector<std::string> names;
    std::string text, want;
  } rows[] = {
      {{"ok"}, "login ok; okay, token, ok.", "login <account 1>; okay, token, <account 1>."},
      {{"true"}, "\"ok\":true is true; untrue", "\"ok\":<account 1> is <account 1>; untrue"},
      {{"client"}, "clients of client_x: client", "clients of client_x: <account 1>"},
      {{"data"}, "metadata datas data", "metadata datas <account 1>"},
      {{"a"}, "a cd_image has a_b and ab, A.", "<account 1> cd_image has a_b and ab, <account 1>."},
      {{"a.b+c*(d)"}, "axb+c*(d) a.b+c*(d) a.b+c*(d)e", "axb+c*(d) <account 1> a.b+c*(d)e"},
      {{"[x]|^$"}, "name [x]|^$ here", "name <account 1> here"},
      {{"ann", "anna"}, "anna met ann; annabel", "<account 2> met <account 1>; annabel"},
      {{"anna", "ann"}, "ann met anna", "<account 2> met <account 1>"},
      {{"Ærin"}, "Ærin and ÆrinX", "<account 1> and ÆrinX"},
      // A placeholder is never read again: an account called "account" leaves it whole.
      {{"q", "account"}, "q and account", "<account 1> and <account 2>"},
  };
  for (const Row& row : rows) {
    support::Scrubber s;
    for (const std::string& n : row.names) s.AddAccount(n);
    EXPECT_EQ(s.Scrub(row.text), row.want) << row.names[0];
  }
}

TEST(SupportScrubber, PrefsAccountsBecomeNumberedPlaceholders) {
  const std::string xml =
      "<?xml version=\"1.0\" ?>\n<!-- last used by Zanthor -->\n<Root>\n"
      "  <Archive name=\"LauncherConfig\" code=\"0\">\n"
      "    <Int16 name=\"NumAccounts\" value=\"2\" />\n"
      "    <String name=\"Account0\" value=\"&quot;Zanthor&quot;\" />\n"
      "    <String name=\"Account1\" value=\"&quot;a&amp;b&quot;\" />\n"
      "    <String name=\"SelectedDimension\" value=\"&quot;zanthor's world&quot;\" />\n"
      "  </Archive>\n  <Value name=\"Note\" value=\"&quot;A&amp;B was here&quot;\" />\n</Root>\n";
  support::Scrubber s;
  std::optional<std::string> out = support::ScrubPrefsXml(xml, s);
  ASSERT_TRUE(out);
  EXPECT_EQ(s.AccountCount(), 2u);
  EXPECT_EQ(out->find("anthor"), std::string::npos) << *out;
  EXPECT_EQ(out->find("a&amp;b"), std::string::npos) << *out;
  EXPECT_EQ(out->find("A&amp;B"), std::string::npos) << *out;
  // The stored value reads back as the placeholder, so the file still loads.
  support::Scrubber again;
  std::optional<std::string> twice = support::ScrubPrefsXml(*out, again);
  ASSERT_TRUE(twice);
  EXPECT_NE(out->find("&lt;account 1&gt;"), std::string::npos) << *out;
  EXPECT_NE(out->find("&lt;account 2&gt;"), std::string::npos) << *out;
  Variant v;
  ASSERT_TRUE(v.FromText("\"<account 1>\""));
  EXPECT_EQ(v.AsString(), "<account 1>");

  support::Scrubber bad;
  EXPECT_FALSE(support::ScrubPrefsXml("<Root><String name=\"Account0\" value=\"x\"", bad));
  EXPECT_FALSE(support::ScrubPrefsXml("", bad));
  // TinyXML reads past the end of this unless it is given room (the memcheck run sees it).
  EXPECT_FALSE(support::ScrubPrefsXml("<?xml version=\"1.0\"?><R>\xf4", bad));
  // Nested 40,000 deep it ended the tool (TinyXML's recursion): now it is left out.
  std::string deep = "<Root>";
  for (int i = 0; i < 40000; ++i) deep += "<Archive name=\"x\">";
  EXPECT_FALSE(support::ScrubPrefsXml(deep, bad));
}

TEST(SupportScrubber, NoLaunchLoginIsScrubbed) {
  support::Scrubber s;
  support::AddNoLaunchSecrets("UNplayer1\r\nPWs3cret!\r\nID42\r\nIA2130706433\r\n", s);
  EXPECT_EQ(s.Scrub("player1 s3cret! 42"), "<account 1> <password> 42");
}

}  // namespace
