// The support tool's rules that need no installation: where it looks, what it takes from
// the command line, what it scrubs, how it writes a menu entry and an icon, and how it
// fetches a file the launcher's way.
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ErrorLog.h"
#include "platform/Files.h"
#include "platform/Socket.h"
#include "prefs/Variant.h"
#include "support/Files.h"
#include "support/LoopbackHttp.h"
#include "support/TempFolder.h"
#include "supporttool/DesktopEntry.h"
#include "supporttool/IconImage.h"
#include "supporttool/Installation.h"
#include "supporttool/LauncherHttp.h"
#include "supporttool/Scrubber.h"
#include "supporttool/SupportTool.h"

namespace {

using support::FindInstallation;
using support::InstallationSearch;

TEST(SupportInstallation, FoundAsTheLauncherFindsItOrNamed) {
  testsupport::TempFolder dir("velmora-support-find");
  const std::string a = dir.Path().string() + "/a", b = dir.Path().string() + "/b", none = dir.Path().string() + "/none";
  // A backslash in a folder's name is part of it: it was taken as a separator.
  const std::string back = dir.Path().string() + "/Velmora\\Online";
  for (const std::string& root : {a, b, back}) std::filesystem::create_directories(root + "/cd_image"), std::filesystem::create_directories(root + "/client");
  std::filesystem::create_directories(none);
  struct Row {
    const char* what;
    InstallationSearch search;
    std::string root;  // empty: not found
  } rows[] = {
      {"working folder is the root", {a, std::nullopt, ""}, a + "/"},
      {"working folder is a folder of the root", {a + "/client", std::nullopt, ""}, a + "/"},
      {"the working folder wins over VELMORA", {a, b, ""}, a + "/"},
      {"VELMORA when the working folder has none", {none, b, ""}, b + "/"},
      {"VELMORA with a trailing part to resolve", {none, b + "/client/..", ""}, b + "/"},
      {"the folder given wins over everything", {a, a, b}, b + "/"},
      {"nothing to go by", {none, std::nullopt, ""}, ""},
      {"VELMORA that names no installation", {none, none, ""}, ""},
      {"a given folder that is no installation", {a, std::nullopt, none}, ""},
      {"a backslash in the working folder's name", {back, std::nullopt, ""}, back + "/"},
      {"a backslash in the folder given", {none, std::nullopt, back}, back + "/"},
  };
  for (const Row& row : rows) {
    std::string why;
    std::optional<std::string> root = FindInstallation(row.search, platform::Fs(), why);
    if (row.root.empty()) {
      EXPECT_FALSE(root) << row.what;
      EXPECT_FALSE(why.empty()) << row.what;
    } else {
      EXPECT_EQ(root.value_or("<none>"), row.root) << row.what;
    }
  }
}

TEST(SupportCommandLine, TakesItsCommandsAndRefusesTheRest) {
  struct Row {
    std::vector<std::string> args;
    bool ok;
    std::string command;
  } rows[] = {
      {{"verify"}, true, "verify"},
      {{"--json", "diagnose", "--timeout", "2.5"}, true, "diagnose"},
      {{"bundle", "-o", "x.tar.gz", "--installation", "/opt/vm"}, true, "bundle"},
      {{"desktop-entry", "--remove"}, true, "desktop-entry"},
      {{}, false, ""},
      {{"repair"}, false, ""},
      {{"verify", "diagnose"}, false, ""},
      {{"verify", "-o", "x"}, false, ""},
      {{"bundle", "--remove"}, false, ""},
      {{"diagnose", "--timeout", "0"}, false, ""},
      {{"diagnose", "--timeout", "5s"}, false, ""},
      {{"diagnose", "--timeout"}, false, ""},
      {{"verify", "--installation", ""}, false, ""},
      {{"verify", "--force"}, false, ""},
  };
  for (const Row& row : rows) {
    support::SupportOptions o;
    std::string error;
    std::string line;
    for (const std::string& a : row.args) line += a + " ";
    EXPECT_EQ(support::ParseSupportArgs(row.args, o, error), row.ok) << line << error;
    if (row.ok) {
      EXPECT_EQ(o.command, row.command) << line;
    }
  }
  support::SupportOptions o;
  std::string error;
  ASSERT_TRUE(support::ParseSupportArgs({"--json", "diagnose", "--timeout", "2.5"}, o, error));
  EXPECT_TRUE(o.json);
  EXPECT_DOUBLE_EQ(o.timeout.value_or(0), 2.5);
}

TEST(SupportScrubber, ReplacesEveryMentionInAnyCase) {
  support::Scrubber s;
  EXPECT_EQ(s.AddAccount("Zanthor"), 1);
  EXPECT_EQ(s.AddAccount("kes"), 2);
  EXPECT_EQ(s.AddAccount("zanthor"), 1);  // the same account in another case
  s.AddPassword("hunter2");
  EXPECT_EQ(s.AccountCount(), 2u);
  EXPECT_EQ(s.Scrub("ZANTHOR logged in; Zanthor's password hunter2, HUNTER2; kestrel"),
            "<account 1> logged in; <account 1>'s password <password>, <password>; <account 2>trel");
  EXPECT_EQ(s.Scrub("nothing here"), "nothing here");
  // A name that holds another name goes whole.
  support::Scrubber t;
  t.AddAccount("ann");
  t.AddAccount("joanne");
  EXPECT_EQ(t.Scrub("joanne and ann"), "<account 2> and <account 1>");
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

TEST(SupportDesktopEntry, ExecArgumentsAreQuotedAndEscaped) {
  struct Row {
    const char* arg;
    const char* exec;
  } rows[] = {
      {"/opt/vm/Velmora.exe", "/opt/vm/Velmora.exe"},
      {"/home/me/My Games/Velmora.exe", "\"/home/me/My Games/Velmora.exe\""},
      {"/opt/$HOME/x", "\"/opt/\\\\$HOME/x\""},
      {"/opt/a\"b/x", "\"/opt/a\\\\\"b/x\""},
      {"/opt/a\\b/x", "\"/opt/a\\\\\\\\b/x\""},
      {"/opt/100%/x", "/opt/100%%/x"},
      {"/opt/`id`/x", "\"/opt/\\\\`id\\\\`/x\""},
      {"/opt/a;b/x", "\"/opt/a;b/x\""},
  };
  for (const Row& row : rows) EXPECT_EQ(support::ExecArgument(row.arg), row.exec) << row.arg;
}

TEST(SupportDesktopEntry, IdIsStableForThePathAndTheTextRefusesLineBreaks) {
  EXPECT_EQ(support::DesktopEntryId("/opt/vm/"), support::DesktopEntryId("/opt/vm/"));
  EXPECT_NE(support::DesktopEntryId("/opt/vm/"), support::DesktopEntryId("/opt/vm2/"));
  EXPECT_EQ(support::DesktopEntryId("/opt/vm/").size(), 16u);
  std::string why;
  std::optional<std::string> text = support::DesktopEntryText("/opt/vm/", "/icons/v.png", why);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\nName=Velmora Online\n"), std::string::npos);
  EXPECT_NE(text->find("\nExec=/opt/vm/Velmora.exe\n"), std::string::npos);
  EXPECT_NE(text->find("\nPath=/opt/vm/\n"), std::string::npos);
  EXPECT_NE(text->find("\nIcon=/icons/v.png\n"), std::string::npos);
  EXPECT_FALSE(support::DesktopEntryText("/opt/v\nExec=/bin/evil/", "/icons/v.png", why));
  EXPECT_FALSE(support::DesktopEntryText("/opt/\xff/", "/icons/v.png", why));
}

// An ICO file with one image: a BMP header, the pixels bottom-up, and the 1-bit mask.
std::string Ico(int w, int h, int bpp, const std::string& palette, const std::string& pixels, const std::string& mask) {
  auto u16 = [](unsigned v) { return std::string{static_cast<char>(v & 255), static_cast<char>(v >> 8)}; };
  auto u32 = [&](unsigned v) { return u16(v & 0xFFFF) + u16(v >> 16); };
  std::string dib = u32(40) + u32(w) + u32(2 * h) + u16(1) + u16(bpp) + u32(0) + u32(0) + u32(0) + u32(0) +
                    u32(palette.size() / 4) + u32(0) + palette + pixels + mask;
  return u16(0) + u16(1) + u16(1) + std::string{static_cast<char>(w), static_cast<char>(h), 0, 0} + u16(1) +
         u16(bpp) + u32(dib.size()) + u32(22) + dib;
}

// The pixels back out of a PNG this tool wrote (no filters, one IDAT).
std::vector<std::uint8_t> PngPixels(const std::string& png, int& w, int& h) {
  auto be32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at + 2])) << 8 | static_cast<std::uint8_t>(png[at + 3]);
  };
  std::vector<std::uint8_t> out;
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) return out;
  std::size_t at = 8;
  std::string idat;
  while (at + 12 <= png.size()) {
    const std::uint32_t len = be32(at);
    const std::string type = png.substr(at + 4, 4);
    const std::string data = png.substr(at + 8, len);
    const std::uint32_t crc = be32(at + 8 + len);
    EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), len + 4)) << type;
    if (type == "IHDR") w = static_cast<int>(be32(at + 8)), h = static_cast<int>(be32(at + 12));
    if (type == "IDAT") idat += data;
    at += 12 + len;
  }
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(w * h * 4 + h));
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK) return out;
  for (int y = 0; y < h; ++y) out.insert(out.end(), raw.begin() + y * (w * 4 + 1) + 1, raw.begin() + (y + 1) * (w * 4 + 1));
  return out;
}

TEST(SupportIcon, PalettedAndAlphaIconsBecomeThePngOfTheirPixels) {
  // 2 x 2, 4 bits: red, green on the top row, blue and a masked-out pixel below.
  const std::string palette = std::string("\0\0\xff\0", 4) + std::string("\0\xff\0\0", 4) + std::string("\xff\0\0\0", 4);
  const std::string rows4 = std::string("\x20\0\0\0", 4) + std::string("\x01\0\0\0", 4);  // bottom row first
  const std::string mask = std::string("\x40\0\0\0", 4) + std::string("\0\0\0\0", 4);      // bottom right masked
  std::string why;
  std::optional<support::IconImage> icon = support::DecodeIcon(Ico(2, 2, 4, palette, rows4, mask), why);
  ASSERT_TRUE(icon) << why;
  int w = 0, h = 0;
  const std::vector<std::uint8_t> px = PngPixels(support::EncodePng(*icon), w, h);
  ASSERT_EQ(w, 2);
  ASSERT_EQ(h, 2);
  // The masked pixel keeps its colour; only its alpha says it is not there.
  const std::vector<std::uint8_t> want = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0};
  EXPECT_EQ(px, want);

  // 32 bits with alpha: the alpha is kept, the mask does not matter.
  const std::string rows32 = std::string("\x10\x20\x30\x80", 4) + std::string("\0\0\0\0", 4);
  icon = support::DecodeIcon(Ico(1, 2, 32, "", rows32, std::string(8, '\xff')), why);
  ASSERT_TRUE(icon) << why;
  EXPECT_EQ(icon->rgba, (std::vector<std::uint8_t>{0, 0, 0, 0, 0x30, 0x20, 0x10, 0x80}));
}

TEST(SupportIcon, BrokenIconsAreRefused) {
  std::string why;
  const std::string good = Ico(1, 1, 24, "", std::string("\1\2\3\0", 4), std::string(4, '\0'));
  ASSERT_TRUE(support::DecodeIcon(good, why)) << why;
  std::string outside = good;
  outside[18] = '\x7f';  // image offset far past the end
  for (const std::string& bad : {std::string(), std::string("BM\0\0\0\0", 6), good.substr(0, 30), outside,
                                 Ico(1, 1, 16, "", std::string(4, '\0'), std::string(4, '\0'))}) {
    why.clear();
    EXPECT_FALSE(support::DecodeIcon(bad, why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(SupportLauncherHttp, JudgesAnswersAsTheLauncherDoes) {
  // The launcher's header reader logs a refused answer; this test has no installation.
  std::vector<std::string> logged;
  SetErrorLogSink([&](const std::string& text) { logged.push_back(text); });
  testsupport::LoopbackHttp http;
  http.File("/dim/dimensions.txt", "STARTINFO\r\nENDINFO\r\n");
  http.On("/nolength", [](int fd) { testsupport::SendAll(fd, "HTTP/1.0 200 OK\r\n\r\nbody"); });
  http.On("/long", [](int fd) { testsupport::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"); });
  http.On("/short", [](int fd) { testsupport::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabcd"); });
  struct Row {
    const char* path;
    bool accepted;
    int status;
    std::string body;
  } rows[] = {
      {"/dim/dimensions.txt", true, 200, "STARTINFO\r\nENDINFO\r\n"},
      {"/long", true, 200, "abc"},
      {"/nolength", false, 200, ""},
      {"/short", false, 200, ""},
      {"/missing", false, 404, ""},
  };
  for (const Row& row : rows) {
    support::LauncherHttpResult r = support::LauncherHttpGet("127.0.0.1", http.Port(), row.path, 5000);
    EXPECT_TRUE(r.connected) << row.path;
    EXPECT_EQ(r.accepted, row.accepted) << row.path << " " << r.failure;
    EXPECT_EQ(r.status, row.status) << row.path;
    if (row.accepted) {
      EXPECT_EQ(r.body, row.body) << row.path;
    } else {
      EXPECT_FALSE(r.failure.empty()) << row.path;
    }
  }
  support::LauncherHttpResult refused =
      support::LauncherHttpGet("127.0.0.1", testsupport::RefusedPort(), "/dim/dimensions.txt", 5000);
  EXPECT_FALSE(refused.connected);
  EXPECT_EQ(refused.error, platform::kSockRefused);
  SetErrorLogSink(nullptr);
}

}  // namespace
