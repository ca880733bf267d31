// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "dimensions/ServerInfo_c.h"
#include "windows/FallbackPage.h"
#include "windows/MainWindowFiles.h"
#include "windows/MainWindowTexts.h"

namespace {

// Keys match in any case, and both CRLF and LF end a line without leaving anything in the value.
// The # line and the unknown key change nothing.
TEST(UrlFile, Keys) {
  UrlSettings urls;
  // Set beforehand to show that a text without an ERRORURL line leaves the caller's base as it
  // was.
  urls.errorBase = "http://www.velmora-online.test/errors/";
  std::string key;
  ParseUrlFile("showurl=http://a/news\r\nACCOUNTURL=http://a/acc\nLOGINURL=http://a/login\n#x\nOTHER=1\n", "/opt/g/",
               key, urls);
  EXPECT_EQ(urls.showUrl, "http://a/news");
  EXPECT_EQ(urls.accountUrl, "http://a/acc");
  EXPECT_EQ(urls.loginUrl, "http://a/login");
  EXPECT_EQ(urls.errorBase, "http://www.velmora-online.test/errors/");
  EXPECT_EQ(urls.errorNumber, 0);
}

TEST(UrlFile, ErrorBase) {
  const struct {
    const char* line;
    const char* folder;
    const char* want;
  } cases[] = {
      {"ERRORURL=http://e/err/", "/opt/g/", "http://e/err/"},
      {"errorurl=HTTPS://e/err/", "/opt/g/", "HTTPS://e/err/"},
      {"ERRORURL=errors\\", "C:\\Game", "C:\\Game/errors\\"},
      {"ERRORURL=errors/", "C:\\Game\\", "C:\\Game\\errors/"},
      {"ERRORURL=errors/", "/opt/g/", "/opt/g/errors/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    UrlSettings urls;
    std::string key;
    ParseUrlFile(c.line, c.folder, key, urls);
    EXPECT_EQ(urls.errorBase, c.want);
  }
}

// The key is looked for at the start of a line in any case, and the number is read after the one
// character that follows it, be it =, : or x. An empty key looks up nothing.
TEST(UrlFile, ErrorKey) {
  const struct {
    const char* text;
    const char* key;
    int number;
    // The key is passed by reference and emptied once its line is found, even if that line holds
    // no number, as with "E12". Without a match it keeps its value.
    bool keyCleared;
  } cases[] = {
      {"E12=7\n", "E12", 7, true},
      {"e12:9\nE12=7\n", "E12", 9, true},  // only the first matching line counts
      {"E13=7\n", "E12", 0, false},
      {"E12\n", "E12", 0, true},
      {"E12=7\n", "", 0, true},
      {"ERRORURL=E12x5\n", "E12", 5, true},  // the test sees the line after ERRORURL= was taken off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    UrlSettings urls;
    std::string key = c.key;
    ParseUrlFile(c.text, "/g/", key, urls);
    EXPECT_EQ(urls.errorNumber, c.number);
    EXPECT_EQ(key.empty(), c.keyCleared);
  }
}

// The number before the equals sign is the place in the table, and places skipped on the way are
// filled with empty names: "3=Doctor" makes four entries. Negative and very large indexes are
// dropped, so a bad line cannot make the table grow without bound.
TEST(Professions, Table) {
  const struct {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"3=Doctor\n", {"", "", "", "Doctor"}},
      {"# comment=1\nnoequals\n\n1=Soldier\r\n", {"", "Soldier"}},
      {"0=A\n1=B\n0=C\n", {"C", "A", "B"}},  // an index inside the table shifts the later names
      {"-1=Neg\n", {}},
      {"999999999=Huge\n", {}},
      {"x=Named\n", {"Named"}},  // no digits is index 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new table for each case, because an existing index inserts instead of replacing and names
    // left from an earlier case would shift.
    std::vector<std::string> prof;
    ParseProfessions(c.text, prof);
    EXPECT_EQ(prof, c.want);
  }
}

// The upper end of a range is not included: "5-8" names 5, 6 and 7, and "5-5" names nothing. A
// range beyond the limit is dropped whole, not shortened. Only the first semicolon separates, so a
// name may contain more of them, and a later line replaces an earlier name for the same number.
TEST(Playfields, Table) {
  using Map = std::map<std::string, std::string>;
  const struct {
    const char* text;
    Map want;
  } cases[] = {
      {"5;Alpha\n", {{"5", "Alpha"}}},
      {"5-8;Beta\n", {{"5", "Beta"}, {"6", "Beta"}, {"7", "Beta"}}},
      {"5-5;Gamma\n", {}},
      {"8-5;Back\n", {}},
      {"no separator\n", {}},
      {"5;Old\r\n5;New\r\n", {{"5", "New"}}},
      {"0-4000000000;Flood\n", {}},
      {"7;a;b\n", {{"7", "a;b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Map pf;
    ParsePlayfields(c.text, pf);
    EXPECT_EQ(pf, c.want);
  }
}

TEST(Playfields, ManyWideLinesStopAtTheFileLimit) {
  // Each line is within the range limit; together they would name 64 times the limit.
  std::string text;
  // Each range starts where the one before ends. As the upper end is left out they do not overlap,
  // so every line would add kMaxPlayfieldRange new entries.
  for (unsigned i = 0; i < 64; ++i)
    text += std::to_string(i * kMaxPlayfieldRange) + "-" + std::to_string((i + 1) * kMaxPlayfieldRange) + ";Wide\n";
  // Names a number the first line already holds. Below the limit this line would replace "Wide",
  // as "5;New" does in the table above.
  text += "5;Late\n";
  std::map<std::string, std::string> pf;
  ParsePlayfields(text, pf);
  EXPECT_EQ(pf.size(), kMaxPlayfieldEntries);
  // The last number of the first line is present and the first number of the second is not, so the
  // entries kept are those read first.
  EXPECT_EQ(pf.count(std::to_string(kMaxPlayfieldRange - 1)), 1u);
  EXPECT_EQ(pf.count(std::to_string(kMaxPlayfieldRange)), 0u);
  EXPECT_EQ(pf["5"], "Wide");  // the last line comes past the limit
}

// The name is counted again for every entry that stores it, so a single line within the range
// limit can still use up the byte limit. The entries made before that point stay, with the name
// uncut.
TEST(Playfields, ALongNameOverAWideRangeStopsAtTheNameLimit) {
  const std::string name(1024, 'n');
  std::map<std::string, std::string> pf;
  ParsePlayfields("0-" + std::to_string(kMaxPlayfieldRange) + ";" + name + "\n", pf);
  EXPECT_EQ(pf.size(), kMaxPlayfieldNameBytes / name.size());
  // Looked up after the size check, because operator[] would add a missing entry.
  EXPECT_EQ(pf["0"], name);
}

// Both sides are compared in any case and without the marks at their end, so "Alpha (Down)" finds
// "alpha (Need patch) (Locked)". "(open" has no closing bracket and stays part of the name, which
// is why plain "Beta" finds nothing. Of two entries with the same name the first wins, here index
// 2 for "gamma".
TEST(FindComboEntry, Table) {
  const std::vector<std::string> box = {"Beta (open", "alpha (Need patch) (Locked)", "Gamma", "Gamma (Down)"};
  const struct {
    const char* text;
    int want;
  } cases[] = {
      {"Alpha (Down)", 1},
      {"ALPHA", 1},
      {"Beta (open", 0},
      {"Beta", -1},
      {"gamma (Old server)", 2},
      {"", -1},
      {"Delta", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MainWindowTexts::FindComboEntry(box, c.text), c.want);
  }
  EXPECT_EQ(MainWindowTexts::FindComboEntry(std::vector<std::string>{}, "Alpha"), -1);
}

// The decision is the entry's flags (D down, L locked, P needs a patch, O older than the
// client); the box's text is only the name the message shows. A list's own name may hold
// a mark's words: the text-based decision refused "Dusk (Old server)" and "Cinder (Down)"
// although both answered and matched the client.
TEST(DimensionMessage, NamesTheDimensionThatCannotBePlayed) {
  // The marks taken off the shown name are those the flags account for: "Ash (Need patch) (Down)"
  // with only D is reported as "Ash (Need patch)". An empty message means the dimension can be
  // played.
  const struct {
    const char* shown;
    const char* flags;
    // Entries in the list. With a single one there is no other dimension to choose, so the text
    // asks the player to try later instead.
    int entries;
    const char* message;
  } rows[] = {
      {"Aurora", "", 3, ""},
      {"Aurora (Need patch)", "P", 3, ""},
      {"Cinder (Down)", "D", 3, "The Dimension you selected Cinder is down at the moment.\nPlease select a valid Dimension."},
      {"Dusk (Old server)", "O", 3,
       "The Dimension you selected Dusk has an older version than you have.\nPlease select a valid Dimension."},
      {"Alpha (Locked)", "L", 2, "The Dimension you selected Alpha is locked.\nPlease select a valid Dimension."},
      // Down wins over a patch and over a lock.
      {"Elm (Down) (Need patch)", "DP", 2, "The Dimension you selected Elm is down at the moment.\nPlease select a valid Dimension."},
      {"Fir (Down) (Locked)", "DL", 2, "The Dimension you selected Fir is down at the moment.\nPlease select a valid Dimension."},
      {"Old Town (Old server)", "O", 2,
       "The Dimension you selected Old Town has an older version than you have.\nPlease select a valid Dimension."},
      // A dimension to be patched is never shown as older as well, nor refused as older.
      {"Oak (Need patch)", "PO", 3, ""},
      {"Cinder (Down)", "D", 1, "The Dimension you want to play on is down at the moment, Please try to connect later."},
      // Names of the list's own that hold the marks' words.
      {"Dusk (Old server)", "", 3, ""},
      {"Cinder (Down)", "", 3, ""},
      {"Gate (Locked) (Need patch)", "P", 3, ""},
      {"Ash (Need patch) (Down)", "D", 3,
       "The Dimension you selected Ash (Need patch) is down at the moment.\nPlease select a valid Dimension."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.shown) + " / " + r.flags + " / " + std::to_string(r.entries));
    ServerInfo_c d;
    d.m_strDisplayName = r.shown;
    const std::string flags = r.flags;
    d.m_bConnectionDown = flags.find('D') != std::string::npos;
    d.m_bLocked = flags.find('L') != std::string::npos;
    d.m_bNeedsPatch = flags.find('P') != std::string::npos;
    d.m_bOldServer = flags.find('O') != std::string::npos;
    EXPECT_EQ(MainWindowTexts::UnplayableDimensionMessage(&d, r.entries), r.message);
    // This is not the same question as the message. A lock alone gives a message but is not
    // counted here, while a needed patch is counted here but gives no message.
    EXPECT_EQ(MainWindowTexts::ShownAsUnplayable(d), d.m_bConnectionDown || d.m_bNeedsPatch || d.m_bOldServer);
  }
  // No selection and an entry without a name are answered alike.
  EXPECT_EQ(MainWindowTexts::UnplayableDimensionMessage(nullptr, 3), "You must select a valid Dimension before logging in.");
  ServerInfo_c unnamed;
  EXPECT_EQ(MainWindowTexts::UnplayableDimensionMessage(&unnamed, 3), "You must select a valid Dimension before logging in.");
}

TEST(FallbackPage, TextBecomesParagraphsAndNothingBecomesMarkup) {
  // A blank line starts a new paragraph and a single line break becomes <br>. The markup
  // characters in the text have to come out as entities.
  const std::string html = FallbackPageHtml(
      "An error occurred (Error 7).\r\n\r\nCan not connect to <b>site</b> & co \"x\".\r\nPlease check.");
  EXPECT_NE(html.find("<p>An error occurred (Error 7).</p>\n<p>Can not connect to &lt;b&gt;site&lt;/b&gt; &amp; co "
                      "&quot;x&quot;.<br>Please check.</p>"),
            std::string::npos)
      << html;
  // Searches for the exact tag, so the <br> the page adds itself does not match.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("background:#101830"), std::string::npos);  // the news page's colours
  EXPECT_EQ(FallbackPageHtml("").find("<p>"), std::string::npos);
}

// A second number of -1 is left out of the file name. A slash is added unless the base already
// ends in a forward one; a backslash does not count here, which gives "errors\/7.html".
TEST(ErrorPage, Address) {
  EXPECT_EQ(MainWindowTexts::ErrorPageAddress("http://w/errors/", 7, -1), "http://w/errors/7.html");
  EXPECT_EQ(MainWindowTexts::ErrorPageAddress("http://w/errors/", 7, 3), "http://w/errors/7-3.html");
  EXPECT_EQ(MainWindowTexts::ErrorPageAddress("http://w/errors", 33, 5), "http://w/errors/33-5.html");
  EXPECT_EQ(MainWindowTexts::ErrorPageAddress("C:\\Game\\errors\\", 7, -1), "C:\\Game\\errors\\/7.html");
}

}  // namespace
