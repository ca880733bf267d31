// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "dimensions/DimensionText.h"

// Checks the functions that turn server lists, version strings, HTML pages and addresses into
// values or display text; they work on strings alone, so no test needs files or a network. Most
// tests are tables whose rows run independently, with SCOPED_TRACE naming the row that failed.
// This printer makes gtest show a server as host:port and path, and it stands outside the unnamed
// namespace so that argument-dependent lookup can find it.
void PrintTo(const DimensionServer& s, std::ostream* os) { *os << s.host << ":" << s.port << s.path; }

namespace {

// want lists the servers in the order of their lines; patch is passed on as the second argument
// and selects patchservers.txt as the file name.
struct ServerLinesCase {
  const char* name;
  const char* text;
  bool patch;
  std::vector<DimensionServer> want;
};

TEST(DimensionServerLines, Table) {
  // The file name starts as dimensions.txt, and a line that names another changes it for the lines
  // after it: live.txt from the first line turns /other into /other/live.txt. A semicolon ends the
  // address, and a port without digits becomes 0.
  const ServerLinesCase cases[] = {
      {"comments and empty lines", "# servers\n\n10.0.0.5:8080/dim/\n", false, {{"10.0.0.5", 8080, "/dim/dimensions.txt"}}},
      {"file name carries over", "http://10.0.0.5:8080/lists/live.txt\n10.0.0.6:80/other\n", false,
       {{"10.0.0.5", 8080, "/lists/live.txt"}, {"10.0.0.6", 80, "/other/live.txt"}}},
      {"comment after path", "10.0.0.5:8080/dim;main", false, {{"10.0.0.5", 8080, "/dim/dimensions.txt"}}},
      {"no path", "10.0.0.5:8080", false, {{"10.0.0.5", 8080, "/dimensions.txt"}}},
      {"scheme in capitals, CRLF", "HTTP://a.test:81/x/\r\n", false, {{"a.test", 81, "/x/dimensions.txt"}}},
      {"line without colon skipped", "localhost\n10.0.0.5:1/\n", false, {{"10.0.0.5", 1, "/dimensions.txt"}}},
      {"no port digits", "h:/p/", false, {{"h", 0, "/p/dimensions.txt"}}},
      {"backslash splits the file name", "h:1\\a\\b.TXT", false, {{"h", 1, "\\a/b.TXT"}}},
      {"patch servers drop the file name", "10.0.0.5:8080/dim/list.txt\n", true,
       {{"10.0.0.5", 8080, "/dim/patchservers.txt"}}},
      {"patch servers without path", "10.0.0.5:8080;x\n", true, {{"10.0.0.5", 8080, "/patchservers.txt"}}},
      {"nothing usable", "# only\n\n", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseDimensionServerLines(c.text, c.patch), c.want);
  }
}

// The two flags are not opposites: both are false for equal versions, and both can be true when
// the shapes differ.
struct VersionCase {
  const char* local;
  const char* remote;
  bool needsPatch;
  bool oldServer;
};

TEST(VersionComparison, Table) {
  // The first differing part decides: 1 against 2 needs a patch, 5 against 4 means an old server.
  // In the row with 4000000000 the difference 3999999999 wraps to -294967297 as a signed 32-bit
  // value, so the local side counts as the lower one.
  const VersionCase cases[] = {
      {"15.5.1.3", "15.5.1.3", false, false},
      {"15.5.1.3", "15.5.2.0", true, false},
      {"15.5.1.3", "15.4.9.9", false, true},
      {"15.5.1.3", "15.5.1", true, true},   // shape differs; the suffix shows Need patch
      {"15.5", "15.4.0.0", true, false},    // two-part local client patches to a longer one
      {"15.5", "15.4", false, true},
      {"15.5.1.3", "TESTCLIENT", true, true},
      {"1.0.0.4000000000", "1.0.0.1", true, false},  // the difference is a signed 32-bit value
      {"", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.local) + " vs " + c.remote);
    VersionVerdict v = CompareVersions(c.local, c.remote);
    EXPECT_EQ(v.needsPatch, c.needsPatch);
    EXPECT_EQ(v.oldServer, c.oldServer);
  }
}

TEST(VersionComparison, PartsCounted) {
  EXPECT_EQ(ParseVersion("15.5.1").count, 3);
  EXPECT_EQ(ParseVersion("").count, 0);
  // The suffix adds no part, and its digit does not run into the third number, which stays 1.
  EXPECT_EQ(ParseVersion("16.4.1_EP1").count, 3);
  EXPECT_EQ(ParseVersion("16.4.1_EP1").part[2], 1u);
}

TEST(HtmlToText, Table) {
  // Tag names are matched in lower case only, so <BR> is removed without giving a line break. Line
  // breaks in the source vanish, while those made from tags stay. A tag in parentheses is kept,
  // and so are the tags after a > that comes before any <.
  const std::pair<const char*, const char*> cases[] = {
      {"Hello<br>World", "Hello\r\nWorld"},
      {"x<b>y</b>z", "xyz"},
      {"x (<b>) y", "x (<b>) y"},
      {"3 > 2 <i>x</i>", "3 > 2 <i>x</i>"},
      {"a&nbsp;&nbsp;b", "a b"},
      {"a    b", "a b"},
      {"line\r\none\n", "lineone"},
      {"<p>para", "\r\n\r\n para"},
      {"a<hr>b", "a\r\n---\r\nb"},
      {"A<BR>B", "AB"},
      {"<b><i>x</i></b>", "x"},
      {"<a <b> c>d", "d"},
      {"<unclosed", "<unclosed"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    // HtmlToText changes its argument in place, so each row needs a string of its own.
    std::string t = in;
    HtmlToText(t);
    EXPECT_EQ(t, want);
  }
}

TEST(MessagePage, BlockBetweenMarkers) {
  // Only the text between the markers is shown, without the line break or space that follows the
  // first one. A page without markers is converted whole and put below a notice.
  const std::pair<const char*, const char*> cases[] = {
      {"<html><!--VMMSG.begin -->\nHello<br>World<!--VMMSG.end --></html>", "Hello\r\nWorld"},
      {"<!--VMMSG.begin -->\r\nHello<!--VMMSG.end -->", "Hello"},
      {"<!--VMMSG.begin --> Hello<!--VMMSG.end -->", "Hello"},
      // Text right after the marker loses nothing.
      {"<body><!--VMMSG.begin -->page /news.html<!--VMMSG.end --></body>", "page /news.html"},
      {"<!--VMMSG.begin -->x<!--VMMSG.end -->", "x"},
      {"<!--VMMSG.begin --><!--VMMSG.end -->", ""},
      {"<!--VMMSG.begin -->\n<!--VMMSG.end -->", ""},
      {"<html>\n<b>News</b>\n</html>", "Parser-tags missing! Dumping page:\r\nNews"},
  };
  for (const auto& [page, want] : cases) {
    SCOPED_TRACE(page);
    EXPECT_EQ(MessageTextFromPage(page), want);
  }
}

TEST(MessagePage, UnavailableSiteIsOneLine) {
  EXPECT_EQ(UnavailableSiteText("host", "support@x.test"),
            "The site 'host' is not available at the moment.If the problem persists, please contact support: "
            "support@x.test");
  EXPECT_EQ(UnavailableSiteText("", "s"),
            "The site '' is not available at the moment.If the problem persists, please contact support: s");
}

TEST(MessagePage, SplitAddress) {
  // The host keeps its port. Without a scheme, or without a slash after the host, the host comes
  // back empty and the whole address is the path.
  const struct {
    const char* address;
    const char* host;
    const char* path;
  } cases[] = {
      {"http://10.0.0.9/news/index.html", "10.0.0.9", "/news/index.html"},
      {"http://127.0.0.1:8080/a", "127.0.0.1:8080", "/a"},
      {"news/index.html", "", "news/index.html"},
      {"http://hostonly", "", "http://hostonly"},
      {"http://", "", "http://"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // Declared inside the loop so that no row can pass on what an earlier one left behind.
    std::string host, path;
    SplitPageAddress(c.address, host, path);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(path, c.path);
  }
}

TEST(PatchServerText, Lines) {
  // Only the first line is cut down to the text after its last semicolon; later lines keep theirs.
  EXPECT_EQ(ParsePatchServerText("one;two;first-address\nthree;second-address"),
            (std::vector<std::string>{"first-address", "three;second-address"}));
  // An empty line in the middle stays as an entry, but the final line break adds none.
  EXPECT_EQ(ParsePatchServerText("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(ParsePatchServerText("").empty());
}

TEST(HostLookup, ErrorTextsAndDottedHosts) {
  EXPECT_EQ(HostLookupErrorText(11001), "Host not found");
  EXPECT_EQ(HostLookupErrorText(4242), "Unknown error 4242");
  EXPECT_TRUE(IsDottedHost("127.0.0.1"));
  // The check does not ask for a valid address: an empty part between two dots still passes.
  EXPECT_TRUE(IsDottedHost("1..2"));
  EXPECT_FALSE(IsDottedHost("localhost"));
}

}  // namespace
