// SPDX-License-Identifier: MIT
// Every text file the launcher reads, as editors write it: a UTF-8 byte-order mark at the
// start switched off the first line, and lines ended by CR alone made one long line of
// the whole file. Each reader must give what it gives for plain LF lines, and log the
// lines it passes over, under the same numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/StartupChecks.h"
#include "common/ErrorLog.h"
#include "common/SiteSettings.h"
#include "dimensions/DimensionText.h"
#include "prefs/Preferences.h"
#include "settings/MainCfgImport.h"
#include "upkeep/IntegrityCheck.h"
#include "support/TestInstall.h"
#include "windows/MainWindowFiles.h"

using apptest::TempDir;
using apptest::WriteText;

namespace {

// The bar comes after each part and not just between parts, so an empty last part still shows and
// an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += p + "|";
  return s;
}

// Replaces each LF with the given line end and leaves the other characters alone, so the text must
// come in with LF lines.
std::string WithLineEnds(const std::string& lfText, const std::string& end) {
  std::string out;
  for (char c : lfText) out += c == '\n' ? end : std::string(1, c);
  return out;
}

// One kind of text file with its parser. read turns the parsed result into a string, so that
// parsers with quite different results can be compared in one loop. file only labels a failure;
// the name in a log line comes from the parser or from read.
struct Reader {
  const char* file;
  std::string text;  // LF lines
  std::function<std::string(const std::string&)> read;
  std::string expected;  // what read gives for the LF text, skipped lines included
};

TEST(TextFiles, ByteOrderMarkAndEveryLineEndReadAlike) {
  TempDir dir;
  const std::vector<Reader> readers = {
      {"Site.ini", "SupportContact=help@example.test\n# note\nno equals sign\nProductSite=site.test\n",
       [](const std::string& t) {
         SiteSettings s = ParseSiteSettings(t);
         return s.SupportContact + " " + s.ProductSite;
       },
       "help@example.test site.test|Skipped line 3 of 'Site.ini': 'no equals sign'|"},
      {"DimensionServer.url", "10.0.0.5:8080/dim/\nnot a server\n10.0.0.6:80/lists/live.txt\n",
       [](const std::string& t) {
         // Made anew for each reading and gone before the log is compared, so nothing carries over
         // from one line ending to the next.
         SkippedLines skipped("DimensionServer.url");
         std::string s;
         // A path that ends in a slash gets dimensions.txt added, so /dim/ becomes
         // /dim/dimensions.txt; a path that names a file stays as it is.
         for (const DimensionServer& d : ParseDimensionServerLines(t, false, &skipped))
           s += d.host + ":" + std::to_string(d.port) + d.path + " ";
         return s;
       },
       "10.0.0.5:8080/dim/dimensions.txt 10.0.0.6:80/lists/live.txt |"
       "Skipped line 2 of 'DimensionServer.url': 'not a server'|"},
      {"patchservers.txt", "one;two;first-address\nthree;second-address\n",
       [](const std::string& t) { return Joined(ParsePatchServerText(t)); }, "first-address|three;second-address||"},
      {"velmoralauncher.url", "SHOWURL=http://news.test/\nstray words\nERRORURL=http://errors.test/\n",
       [](const std::string& t) {
         SkippedLines skipped("velmoralauncher.url");
         std::string key;
         UrlSettings urls;
         ParseUrlFile(t, "/opt/vm/", key, urls, &skipped);
         return urls.showUrl + " " + urls.errorBase;
       },
       "http://news.test/ http://errors.test/|Skipped line 2 of 'velmoralauncher.url': 'stray words'|"},
      {"professions.txt", "0=Soldier\n1=Trader\nTrader again\n",
       [](const std::string& t) {
         SkippedLines skipped("professions.txt");
         std::vector<std::string> p;
         ParseProfessions(t, p, &skipped);
         return Joined(p);
       },
       "Soldier|Trader||Skipped line 3 of 'professions.txt': 'Trader again'|"},
      {"pfnrmap.dat", "100;Harbour\nno semicolon\n200-202;Fields\n",
       [](const std::string& t) {
         SkippedLines skipped("pfnrmap.dat");
         // A range is spread over single keys and stops before its upper end: 200-202 gives 200
         // and 201.
         std::map<std::string, std::string> m;
         ParsePlayfields(t, m, &skipped);
         std::string s;
         for (const auto& [k, v] : m) s += k + "=" + v + " ";
         return s;
       },
       "100=Harbour 200=Fields 201=Fields |Skipped line 2 of 'pfnrmap.dat': 'no semicolon'|"},
      {"version.id", "16.4.1.0_EP1\nsecond line\n",
       [](const std::string& t) {
         // The lines after the first are ignored without a log entry, so nothing follows the last
         // bar in expected.
         LocalVersionInfo v = ParseVersionId(t);
         return v.version + (v.largeClient ? " large" : "");
       },
       "16.4.1.0 large|"},
      {"checksums.chk", "# made by the signer\nVelmora.exe:0123abcd\ncd_image\\data\\a.dat:4567ef01\n",
       [](const std::string& t) {
         std::string s;
         for (std::string_view e : ChecksumEntries(t)) s += std::string(e) + " ";
         return s;
       },
       "Velmora.exe:0123abcd cd_image\\data\\a.dat:4567ef01 |"},
      {"Main.cfg", "DisplayWidth 1024\nDisplayHeight 768\n",
       [&dir](const std::string& t) {
         // Joining an empty name adds the separator at the end, as the import takes its folders as
         // plain strings.
         const std::string prefs = (dir.Path() / "").string();
         WriteText(dir.Path() / "Main.cfg", t);
         Preferences table;
         for (const char* name : {"DisplayWidth", "DisplayHeight"}) {
           // The import needs entries to fill, so both are defined as 32-bit numbers first. They
           // start at 0, so 1024x768 can only have come from the file.
           PrefEntry e(name);
           e.value = Variant(std::int32_t{0});
           table.Define(e);
         }
         ImportMainCfg(table, prefs, prefs);
         return std::to_string(table.Get("DisplayWidth").AsInt32()) + "x" +
                std::to_string(table.Get("DisplayHeight").AsInt32());
       },
       "1024x768|"},
  };
  std::vector<std::string> logged;
  SetErrorLogSink([&](const std::string& line) { logged.push_back(line); });
  // Clears the log, reads, and only then joins the logged lines, so the outcome holds this one
  // reading and nothing earlier.
  const auto read = [&](const Reader& r, const std::string& text) {
    logged.clear();
    const std::string result = r.read(text);
    return result + "|" + Joined(logged);
  };
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.file);
    // The plain LF text is checked first: if this fails, the expectation or the parser is wrong,
    // not the handling of line ends.
    EXPECT_EQ(read(r, r.text), r.expected);
    // Two line ends, each with and without the byte-order mark, make four readings; with the LF
    // text before and the marked LF text after, each file is read six times.
    for (const char* end : {"\r\n", "\r"})
      for (const char* head : {"", "\xef\xbb\xbf"}) {
        // end[1] is the LF of a CR LF pair, or the closing zero when the end is CR alone.
        SCOPED_TRACE(testing::Message() << (*head ? "byte-order mark, " : "") << (end[1] ? "CR LF" : "CR alone"));
        EXPECT_EQ(read(r, head + WithLineEnds(r.text, end)), r.expected);
      }
    EXPECT_EQ(read(r, "\xef\xbb\xbf" + r.text), r.expected) << "byte-order mark, LF";
  }
  // The sink refers to the local list of logged lines, so it must be taken out before the test
  // returns.
  SetErrorLogSink(nullptr);
}

}  // namespace
