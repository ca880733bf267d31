// SPDX-License-Identifier: MIT
// The dimension list format.

#include <gtest/gtest.h>

#include "login/LoginTestSupport.h"
#include "dimensions/ServerInfo_c.h"

namespace {

// The smallest complete block: connect, description, version and ports. It has no url or
// displayname, which are therefore optional. The final line end lets copies be joined.
const char kBlock[] = "STARTINFO\r\nconnect=10.0.0.1\r\ndescription=Alpha\r\nversion=15.5.1.3\r\nports=7501\r\nENDINFO\r\n";

// An empty part between or before commas counts as port 0, but a trailing comma adds nothing. Text
// that is no number gives 0, leading blanks are skipped and a minus sign is kept.
TEST(SplitPortsTest, Table) {
  struct Row {
    const char* value;
    std::vector<std::int32_t> ports;
  } rows[] = {{"7501, 7502", {7501, 7502}}, {"7501,,7502", {7501, 0, 7502}}, {"7501,", {7501}},
              {",7501", {0, 7501}},         {"x1", {0}},                     {" -5", {-5}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    EXPECT_EQ(SplitPorts(r.value), r.ports);
  }
}

TEST(ParseEntryTest, KeysValuesAndBlanks) {
  logintest::TestFrontEnd fe;
  // STARTINFO is found in the middle of a line, and what follows it is read as the first key. Keys
  // ignore case and surrounding blanks; values lose leading blanks only. A repeated connect
  // replaces the earlier value, while repeated ports lines add up. Lines without an equals sign
  // and unknown keys are skipped.
  std::string text =
      "garbage\nxSTARTINFOconnect=10.0.0.1\n  Description  =  Alpha  \nVERSION=1.2\nports=7501\nPorts=7502, 7503\n"
      "url=http://x/\ndisplayname=A l p h a\nconnect=10.0.0.2\nno equals sign here\nother=ignored\nENDINFO \nendinfo\n";
  ServerInfo_c e;
  ASSERT_TRUE(e.ParseEntry(text));
  EXPECT_EQ(e.m_strConnect, "10.0.0.2");
  EXPECT_EQ(e.m_strDescription, "Alpha  ");
  EXPECT_EQ(e.m_strVersion, "1.2");
  EXPECT_EQ(e.m_Ports, (std::vector<std::int32_t>{7501, 7502, 7503}));
  EXPECT_EQ(e.m_strUrl, "http://x/");
  EXPECT_EQ(e.m_strDisplayName, "A l p h a");
  EXPECT_TRUE(e.m_bUp);
  // The block is cut from the front of the text, up to and including the ENDINFO line despite its
  // trailing blank.
  EXPECT_EQ(text, "endinfo\n");
  EXPECT_TRUE(fe.messages.empty());
}

// Each successful call removes its block, so repeating the call walks through the list; the text
// between blocks is passed over.
TEST(ParseEntryTest, TwoBlocksThenNothing) {
  std::string text = std::string(kBlock) + "between\n" + kBlock;
  ServerInfo_c e;
  EXPECT_TRUE(e.ParseEntry(text));
  EXPECT_TRUE(e.ParseEntry(text));
  EXPECT_FALSE(e.ParseEntry(text));
}

TEST(ParseEntryTest, MissingVersionShowsTheMessage) {
  logintest::TestFrontEnd fe;
  std::string text = "STARTINFO\nconnect=10.0.0.1\ndescription=Alpha\nports=7501\nENDINFO\n" + std::string(kBlock);
  ServerInfo_c e;
  // An incomplete block gives false with a message, and the call does not move on to the complete
  // block after it.
  EXPECT_FALSE(e.ParseEntry(text));
  ASSERT_EQ(fe.messages.size(), 1u);
  EXPECT_EQ(fe.messages[0], "Missing data from dimensions!");
}

// The start marker must be in capitals, unlike the keys. A list that has simply ended, or is cut
// off before ENDINFO, is no reason to bother the user.
TEST(ParseEntryTest, NoBlockOrNoEndGivesFalseWithoutMessage) {
  logintest::TestFrontEnd fe;
  const char* texts[] = {"startinfo\nconnect=1\ndescription=a\nversion=1\nports=1\nENDINFO\n",
                         "STARTINFO\nconnect=1\ndescription=a\nversion=1\nports=1\n", ""};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    std::string text = t;
    ServerInfo_c e;
    EXPECT_FALSE(e.ParseEntry(text));
  }
  EXPECT_TRUE(fe.messages.empty());
}

TEST(ParseEntryTest, EachCallStartsFromANewEntry) {
  std::string text = "STARTINFO\nconnect=h\ndescription=a\nversion=1\nports=1\nurl=u\nENDINFO\n"
                     "STARTINFO\nconnect=h\ndescription=b\nversion=1\nports=2\nENDINFO\n";
  ServerInfo_c e;
  ASSERT_TRUE(e.ParseEntry(text));
  // Values that differ from a new entry, so the checks below show that the second call resets them
  // as well as the url and the ports.
  e.m_bUp = false;
  e.m_nConnectedPort = 5;
  ASSERT_TRUE(e.ParseEntry(text));
  EXPECT_EQ(e.m_strUrl, "");
  EXPECT_EQ(e.m_Ports, std::vector<std::int32_t>{2});
  EXPECT_TRUE(e.m_bUp);
  EXPECT_EQ(e.m_nConnectedPort, 0);
}

}  // namespace
