// SPDX-License-Identifier: MIT
// The support tool's rules that need no installation: where it looks, what it takes from
// the command line, what it scrubs, how it writes a menu entry and an icon, and how it
// fetches a file the launcher's way.
#include <zlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ErrorLog.h"
#include "common/LauncherFiles.h"
#include "support/FaultyFiles.h"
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

// Builds real folders under a temporary one and checks which root FindInstallation settles on. The
// order of preference is the folder given, then the working folder or the folder above it, then
// VELMORA. The tests that follow work in the same way: a table or a hand-built input goes through
// one piece of the support tool, and both the result and the reason given for a refusal are
// checked.
TEST(SupportInstallation, FoundAsTheLauncherFindsItOrNamed) {
  testsupport::TempFolder dir("velmora-support-find");
  const std::string a = dir.Path().string() + "/a", b = dir.Path().string() + "/b", none = dir.Path().string() + "/none";
  // A backslash in a folder's name is part of it: it was taken as a separator.
  const std::string back = dir.Path().string() + "/Velmora\\Online";
  // Having both cd_image and client is what makes these three folders installations. The folder
  // called none is created without them, so it exists but does not qualify.
  for (const std::string& root : {a, b, back}) std::filesystem::create_directories(root + "/cd_image"), std::filesystem::create_directories(root + "/client");
  std::filesystem::create_directories(none);
  struct Row {
    const char* what;
    // The three values are the working folder, VELMORA if it is set, and the folder given on the
    // command line, where an empty string means none was given. A given folder that is no
    // installation is a failure even when the working folder would do: the row with a and none
    // expects nothing to be found.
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
    // A root that is found comes back resolved and with one trailing slash, so b + "/client/.." is
    // expected as b + "/".
    std::optional<std::string> root = FindInstallation(row.search, platform::Fs(), why);
    if (row.root.empty()) {
      EXPECT_FALSE(root) << row.what;
      EXPECT_FALSE(why.empty()) << row.what;
    } else {
      EXPECT_EQ(root.value_or("<none>"), row.root) << row.what;
    }
  }
}

// Options may stand before or after the command, and a long one takes its value after "=" or as
// the next argument. Each command accepts only its own options, so --remove is refused for bundle
// though desktop-entry takes it. Some pairs clash as well: verify takes --changed, but not
// together with --json. After "--" everything is a path, which is why "--json" is accepted there.
TEST(SupportCommandLine, TakesItsCommandsAndRefusesTheRest) {
  struct Row {
    std::vector<std::string> args;
    // A timeout has to be a plain number above zero: 2.5 passes, while 0, 5s and a missing value
    // are refused.
    bool ok;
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
    support::SupportOptions o;
    std::string error;
    // The arguments joined with spaces, used only to show in a failure message which row it was.
    std::string line;
    for (const std::string& a : row.args) line += a + " ";
    EXPECT_EQ(support::ParseSupportArgs(row.args, o, error), row.ok) << line << error;
    if (row.ok) {
      EXPECT_EQ(o.command, row.command) << line;
    } else {
      // A refusal has to come with a reason, because that text is what tells the user what was
      // wrong with the line.
      EXPECT_FALSE(error.empty()) << line;
    }
  }
  support::SupportOptions o;
  std::string error;
  ASSERT_TRUE(support::ParseSupportArgs({"--json", "diagnose", "--timeout=2.5"}, o, error));
  EXPECT_TRUE(o.json);
  EXPECT_DOUBLE_EQ(o.timeout.value_or(0), 2.5);
  ASSERT_TRUE(support::ParseSupportArgs({"verify", "--changed", "--", "--odd-name.dat", "client/x.dat"}, o, error));
  EXPECT_TRUE(o.changed);
  // The "--" itself is not stored, and the paths keep the order in which they were typed.
  EXPECT_EQ(o.paths, (std::vector<std::string>{"--odd-name.dat", "client/x.dat"}));
  ASSERT_TRUE(support::ParseSupportArgs({"bundle", "-ox.tar.gz", "--without-accounts"}, o, error));
  EXPECT_EQ(o.output, "x.tar.gz");
  EXPECT_TRUE(o.withoutAccounts);
  ASSERT_FALSE(support::ParseSupportArgs({"verify", "--force"}, o, error));
  // The option must appear by name in the message; a general complaint would not pass.
  EXPECT_NE(error.find("--force"), std::string::npos) << error;
  ASSERT_FALSE(support::ParseSupportArgs({"diagnose", "--timeout"}, o, error));
  EXPECT_NE(error.find("--timeout"), std::string::npos) << error;
}

// AddAccount hands out numbers from 1 in the order names are added, and a name that differs only
// in case gets the number it already has. Accounts are replaced only as whole words, passwords
// even inside a longer word.
TEST(SupportScrubber, ReplacesWholeNamesInAnyCaseAndPasswordsEverywhere) {
  support::Scrubber s;
  EXPECT_EQ(s.AddAccount("Zanthor"), 1);
  EXPECT_EQ(s.AddAccount("kes"), 2);
  EXPECT_EQ(s.AddAccount("zanthor"), 1);  // the same account in another case
  s.AddPassword("hunter2");
  EXPECT_EQ(s.AccountCount(), 2u);
  // "kestrel" stays although it begins with the account kes, while "xhunter2x" becomes
  // "x<password>x". An apostrophe ends a name, so "Zanthor's" keeps its "'s".
  EXPECT_EQ(s.Scrub("ZANTHOR logged in; Zanthor's password hunter2, HUNTER2, xhunter2x; kestrel, kes."),
            "<account 1> logged in; <account 1>'s password <password>, <password>, x<password>x; kestrel, <account 2>.");
  EXPECT_EQ(s.Scrub("nothing here"), "nothing here");
}

// Names that are words of the reports themselves, or that look like patterns: each is
// replaced where it stands alone, and nowhere it is only part of a word or a path.
TEST(SupportScrubber, WholeNamesOnly) {
  // An underscore or a letter next to a name makes it part of a longer word, so client_x and
  // cd_image stay as they are. Characters special to regular expressions count as plain text:
  // "a.b+c*(d)" does not match "axb+c*(d)". Letters outside ASCII join words too, which keeps
  // ÆrinX whole.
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
    // Each row needs its own scrubber, because the placeholders it expects are numbered from 1.
    support::Scrubber s;
    // The order of adding decides the number, not the order in the text: with anna added before
    // ann, "ann met anna" becomes "<account 2> met <account 1>".
    for (const std::string& n : row.names) s.AddAccount(n);
    EXPECT_EQ(s.Scrub(row.text), row.want) << row.names[0];
  }
}

// The account names come out of the preferences themselves and are then replaced throughout the
// text, in comments and unrelated values as well. A stored value is a quoted string inside an XML
// attribute, so the name a&b appears in the file as &quot;a&amp;b&quot; and has to be found in
// that escaped form.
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
  // Searching without the first letter catches both "Zanthor" in the comment and "zanthor" in the
  // SelectedDimension value.
  EXPECT_EQ(out->find("anthor"), std::string::npos) << *out;
  // std::string::find minds case, so the spelling from the Account1 entry and the one from the
  // Note value are looked for separately.
  EXPECT_EQ(out->find("a&amp;b"), std::string::npos) << *out;
  EXPECT_EQ(out->find("A&amp;B"), std::string::npos) << *out;
  // The stored value reads back as the placeholder, so the file still loads.
  support::Scrubber again;
  // The scrubbed text goes through once more with a scrubber of its own. Getting a result shows
  // that the placeholders, with their angle brackets escaped, left the XML well formed.
  std::optional<std::string> twice = support::ScrubPrefsXml(*out, again);
  ASSERT_TRUE(twice);
  EXPECT_NE(out->find("&lt;account 1&gt;"), std::string::npos) << *out;
  EXPECT_NE(out->find("&lt;account 2&gt;"), std::string::npos) << *out;
  Variant v;
  // The inner quotes belong to the text form of a string Variant; AsString gives the value without
  // them.
  ASSERT_TRUE(v.FromText("\"<account 1>\""));
  EXPECT_EQ(v.AsString(), "<account 1>");

  support::Scrubber bad;
  // The tag is cut off before it closes. Text that cannot be parsed yields no result at all, so
  // the caller never gets a half-scrubbed file.
  EXPECT_FALSE(support::ScrubPrefsXml("<Root><String name=\"Account0\" value=\"x\"", bad));
  EXPECT_FALSE(support::ScrubPrefsXml("", bad));
  // TinyXML reads past the end of this unless it is given room (the memcheck run sees it).
  EXPECT_FALSE(support::ScrubPrefsXml("<?xml version=\"1.0\"?><R>\xf4", bad));
  // Nested 40,000 deep it ended the tool (TinyXML's recursion): now it is left out.
  std::string deep = "<Root>";
  for (int i = 0; i < 40000; ++i) deep += "<Archive name=\"x\">";
  EXPECT_FALSE(support::ScrubPrefsXml(deep, bad));
}

// The first two characters of each line are its tag. The rest of the UN line is added as an
// account and the rest of the PW line as a password, without the line ending. The ID line adds
// nothing, so 42 stays in the text.
TEST(SupportScrubber, NoLaunchLoginIsScrubbed) {
  support::Scrubber s;
  support::AddNoLaunchSecrets("UNplayer1\r\nPWs3cret!\r\nID42\r\nIA2130706433\r\n", s);
  EXPECT_EQ(s.Scrub("player1 s3cret! 42"), "<account 1> <password> 42");
}

// Two layers of escaping meet in these rows. Inside the quotes a special character gets a
// backslash, and the desktop file's own string rules then double each backslash. A dollar sign
// thus ends up behind two backslashes, and a single backslash becomes four.
TEST(SupportDesktopEntry, ExecArgumentsAreQuotedAndEscaped) {
  struct Row {
    const char* arg;
    // The value as it stands in the file, once the C++ escapes are read. Quotes appear only when a
    // character needs them: the percent sign is doubled but leaves its path unquoted.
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

// The id depends on the path alone, so asking again for the same installation gives the same id,
// and another path gives another. It has 16 characters for the path tested here.
TEST(SupportDesktopEntry, IdIsStableForThePathAndTheTextRefusesLineBreaks) {
  EXPECT_EQ(support::DesktopEntryId("/opt/vm/"), support::DesktopEntryId("/opt/vm/"));
  EXPECT_NE(support::DesktopEntryId("/opt/vm/"), support::DesktopEntryId("/opt/vm2/"));
  EXPECT_EQ(support::DesktopEntryId("/opt/vm/").size(), 16u);
  std::string why;
  // The arguments are the installation's root, the icon's name, the label shown in brackets after
  // the program's name, and the place for a reason if the text is refused.
  std::optional<std::string> text = support::DesktopEntryText("/opt/vm/", "velmora-0123", "/opt/vm", why);
  ASSERT_TRUE(text);
  // The line breaks on both sides make the search match a whole line, so extra text before or
  // after the value would fail it.
  EXPECT_NE(text->find("\nName=Velmora Online (/opt/vm)\n"), std::string::npos);
  EXPECT_NE(text->find("\nExec=/opt/vm/Velmora.exe\n"), std::string::npos);
  EXPECT_NE(text->find("\nPath=/opt/vm/\n"), std::string::npos);
  EXPECT_NE(text->find("\nIcon=velmora-0123\n"), std::string::npos);
  EXPECT_NE(text->find("\nStartupWMClass=online.velmora.Launcher\n"), std::string::npos);
  // A line break in the path would start a second Exec line in the file, so such a path gets no
  // entry at all.
  EXPECT_FALSE(support::DesktopEntryText("/opt/v\nExec=/bin/evil/", "velmora-0123", "x", why));
  // The byte 0xff cannot occur in UTF-8, and a path that is not valid UTF-8 is refused too.
  EXPECT_FALSE(support::DesktopEntryText("/opt/\xff/", "velmora-0123", "x", why));
  // GLib looks for the program before it expands "%%": env stands in front of such a path.
  text = support::DesktopEntryText("/opt/100%/", "velmora-0123", "/opt/100%", why);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\nExec=env /opt/100%%/Velmora.exe\n"), std::string::npos) << *text;
}

// The label is the root without its trailing slash, and without the home folder in front when the
// root lies below it. The match ends at a folder boundary, so /home/me is not taken off
// /home/meg/Velmora. A root equal to the home folder keeps its full path, as the label would
// otherwise be empty. A home of "" or "/" shortens nothing.
TEST(SupportDesktopEntry, InstallationLabelsTellInstallationsApart) {
  struct Row {
    const char* root;
    const char* home;
    const char* label;
  } rows[] = {
      {"/home/me/Games/Velmora/", "/home/me", "Games/Velmora"},
      {"/home/me/Games/Velmora/", "/home/me/", "Games/Velmora"},
      {"/home/me/Velmora/", "/home/me", "Velmora"},
      {"/home/meg/Velmora/", "/home/me", "/home/meg/Velmora"},  // not below the home folder
      {"/opt/velmora/", "/home/me", "/opt/velmora"},
      {"/home/me/", "/home/me", "/home/me"},
      {"/srv/v/", "", "/srv/v"},
      {"/srv/v/", "/", "/srv/v"},
  };
  for (const Row& row : rows) EXPECT_EQ(support::InstallationLabel(row.root, row.home), row.label) << row.root;
}

// An ICO file with one image: a BMP header, the pixels bottom-up, and the 1-bit mask.
std::string Ico(int w, int h, int bpp, const std::string& palette, const std::string& pixels, const std::string& mask) {
  // ICO and BMP numbers are little-endian, so the low byte goes first.
  auto u16 = [](unsigned v) { return std::string{static_cast<char>(v & 255), static_cast<char>(v >> 8)}; };
  auto u32 = [&](unsigned v) { return u16(v & 0xFFFF) + u16(v >> 16); };
  // The height field is twice the picture's height because an icon's bitmap counts the rows of the
  // mask along with those of the colours. The fields written before the palette add up to the 40
  // bytes that the first one announces.
  std::string dib = u32(40) + u32(w) + u32(2 * h) + u16(1) + u16(bpp) + u32(0) + u32(0) + u32(0) + u32(0) +
                    u32(palette.size() / 4) + u32(0) + palette + pixels + mask;
  // The image starts at byte 22, after the 6-byte file header and the single 16-byte directory
  // entry.
  return u16(0) + u16(1) + u16(1) + std::string{static_cast<char>(w), static_cast<char>(h), 0, 0} + u16(1) +
         u16(bpp) + u32(dib.size()) + u32(22) + dib;
}

// The pixels back out of a PNG this tool wrote (no filters, one IDAT).
std::vector<std::uint8_t> PngPixels(const std::string& png, int& w, int& h) {
  // PNG numbers are big-endian. The casts to an unsigned byte come first, so that a byte above 127
  // is not sign-extended into the higher bits.
  auto be32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at + 2])) << 8 | static_cast<std::uint8_t>(png[at + 3]);
  };
  // Stays empty when the signature is wrong or the data does not unpack, which makes the caller's
  // comparison of pixels fail.
  std::vector<std::uint8_t> out;
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) return out;
  std::size_t at = 8;
  std::string idat;
  // A chunk without data takes 12 bytes: four each for length, type and checksum. Anything shorter
  // cannot be a chunk.
  while (at + 12 <= png.size()) {
    const std::uint32_t len = be32(at);
    const std::string type = png.substr(at + 4, 4);
    const std::string data = png.substr(at + 8, len);
    const std::uint32_t crc = be32(at + 8 + len);
    // The checksum covers the type and the data but not the length, so it starts four bytes into
    // the chunk and runs for len + 4 bytes.
    EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), len + 4)) << type;
    if (type == "IHDR") w = static_cast<int>(be32(at + 8)), h = static_cast<int>(be32(at + 12));
    // The data of IDAT chunks forms one zlib stream, so it is joined first and unpacked as a whole
    // below.
    if (type == "IDAT") idat += data;
    at += 12 + len;
  }
  // Each row has one filter byte in front of its pixels, hence the extra h. A 2 x 2 picture
  // unpacks to 2 * 2 * 4 + 2 = 18 bytes.
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(w * h * 4 + h));
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK) return out;
  // Copies each row without its filter byte. With w = 2 a row takes 9 bytes, so row 0 gives bytes
  // 1 to 8 and row 1 gives bytes 10 to 17. This is right only while the filter bytes are 0.
  for (int y = 0; y < h; ++y) out.insert(out.end(), raw.begin() + y * (w * 4 + 1) + 1, raw.begin() + (y + 1) * (w * 4 + 1));
  return out;
}

TEST(SupportIcon, PalettedAndAlphaIconsBecomeThePngOfTheirPixels) {
  // 2 x 2, 4 bits: red, green on the top row, blue and a masked-out pixel below.
  const std::string palette = std::string("\0\0\xff\0", 4) + std::string("\0\xff\0\0", 4) + std::string("\xff\0\0\0", 4);
  // Two pixels share a byte, the left one in the high half: 0x20 is palette entry 2 (blue) then 0
  // (red), and 0x01 is entry 0 (red) then 1 (green). Rows are padded to four bytes. The lengths
  // are given because the strings contain zero bytes.
  const std::string rows4 = std::string("\x20\0\0\0", 4) + std::string("\x01\0\0\0", 4);  // bottom row first
  // The highest bit is the leftmost pixel, so 0x40 (binary 01000000) masks the second pixel of the
  // bottom row.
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
  // Rows come out top first and bytes in red, green, blue, alpha order. The stored bottom row 10
  // 20 30 80 therefore ends up last, as 30 20 10 80. The mask is all ones and still changes
  // nothing.
  EXPECT_EQ(icon->rgba, (std::vector<std::uint8_t>{0, 0, 0, 0, 0x30, 0x20, 0x10, 0x80}));
}

TEST(SupportIcon, ScaledToTheThemeSizesWithoutDarkEdges) {
  // 3 x 1: opaque red, a clear pixel whose colour is black, opaque red.
  support::IconImage icon;
  icon.width = 3, icon.height = 1;
  icon.rgba = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255};
  // Covers shrinking to a single pixel as well as enlarging to two larger sizes.
  for (int side : {1, 48, 256}) {
    const support::IconImage s = support::ScaleIcon(icon, side);
    ASSERT_EQ(s.rgba.size(), static_cast<std::size_t>(side * side * 4)) << side;
    // Centred on a square: the rows above and below the picture are clear.
    if (side > 1) EXPECT_EQ(s.rgba[3], 0) << side;
    // Steps from pixel to pixel, four bytes each. Clear pixels are skipped, as only the colour of
    // a pixel that shows matters here.
    for (std::size_t p = 0; p < s.rgba.size(); p += 4)
      if (s.rgba[p + 3] > 0) {
        // Only red, however little of it covers the pixel: the clear black does not darken it.
        EXPECT_EQ(s.rgba[p], 255) << side << " at " << p / 4;
        EXPECT_EQ(s.rgba[p + 1], 0) << side << " at " << p / 4;
      }
  }
  const support::IconImage big = support::ScaleIcon(icon, 256);
  // Both positions are on row 128, half-way down, as byte offsets. Three columns stretched over
  // 256 pixels are about 85 wide each, so x = 10 falls in the left red one and x = 128 in the
  // middle of the clear one.
  const std::size_t left = (128 * 256 + 10) * 4, middle = (128 * 256 + 128) * 4;
  // The bounds leave a little room for rounding and blending when the picture is resampled.
  EXPECT_GE(big.rgba[left + 3], 250);
  EXPECT_LE(big.rgba[middle + 3], 5);
  int w = 0, h = 0;
  // Encoding and reading back gives the same bytes, clear pixels included. PngPixels also sets w,
  // which the next line checks.
  EXPECT_EQ(PngPixels(support::EncodePng(big), w, h), big.rgba);
  EXPECT_EQ(w, 256);
}

TEST(SupportIcon, BrokenIconsAreRefused) {
  std::string why;
  // One 24-bit pixel takes three bytes plus one of padding. This icon has to decode first, or the
  // damaged copies below could be refused for some other reason.
  const std::string good = Ico(1, 1, 24, "", std::string("\1\2\3\0", 4), std::string(4, '\0'));
  ASSERT_TRUE(support::DecodeIcon(good, why)) << why;
  std::string outside = good;
  // Byte 18 is the low byte of the offset in the directory entry, 6 + 12 bytes into the file. It
  // changes the offset from 22 to 127, while the whole file has 70 bytes.
  outside[18] = '\x7f';  // image offset far past the end
  // In turn: nothing at all, another file type's signature, a file cut off 8 bytes into the bitmap
  // header, the offset past the end, and a depth of 16 bits, which the decoder does not take.
  for (const std::string& bad : {std::string(), std::string("BM\0\0\0\0", 6), good.substr(0, 30), outside,
                                 Ico(1, 1, 16, "", std::string(4, '\0'), std::string(4, '\0'))}) {
    // Cleared each time, so that the reason left by the previous icon cannot pass for this one's.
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
  // An answer without a Content-Length is refused even though its status is 200 and a body
  // follows.
  http.On("/nolength", [](int fd) { testsupport::SendAll(fd, "HTTP/1.0 200 OK\r\n\r\nbody"); });
  // Bytes beyond the announced length are dropped: with a length of 3, "abcdef" is accepted as
  // "abc".
  http.On("/long", [](int fd) { testsupport::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"); });
  // Four bytes arrive where ten were announced, so the answer counts as cut short and is refused.
  http.On("/short", [](int fd) { testsupport::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabcd"); });
  struct Row {
    const char* path;
    bool accepted;
    // Reported for refused answers too, so a 404 can be told apart from a 200 whose body was no
    // good.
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
  // Here no connection is made at all. That shows in connected and in the socket error, unlike the
  // rows above, where the server answered and the answer was judged.
  support::LauncherHttpResult refused =
      support::LauncherHttpGet("127.0.0.1", testsupport::RefusedPort(), "/dim/dimensions.txt", 5000);
  EXPECT_FALSE(refused.connected);
  EXPECT_EQ(refused.error, platform::kSockRefused);
  // The sink refers to the local vector logged, so it has to be taken out before the test returns.
  SetErrorLogSink(nullptr);
}

// The gzip layer of a bundle taken off: the tar bytes, names and contents in the clear.
std::string Gunzip(const std::string& gz) {
  z_stream z{};
  // Adding 16 to the window bits tells zlib to expect a gzip header and trailer in place of its
  // own.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return {};
  std::string out;
  char buf[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  int r = Z_OK;
  // Goes on while inflate makes progress. The end of the stream, damaged data or input that runs
  // out each give another code and stop it.
  while (r == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    // avail_out is what inflate left unused, so the difference is the number of bytes written in
    // this round.
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  // Only a stream that reached its proper end is returned. A truncated bundle gives an empty
  // string, not the part that could be read.
  return r == Z_STREAM_END ? out : std::string();
}

// A file of names that is there but cannot be read (EACCES by the file double: CI runs
// as root, where a file's mode does not stop a read): nothing is written; with
// --without-accounts the bundle goes without every file that could hold a name.
TEST(SupportBundle, RefusesWhenAFileOfNamesCannotBeRead) {
  testsupport::TempFolder dir("velmora-support-refuse");
  const std::string inst = dir.Path().string() + "/inst";
  std::filesystem::create_directories(inst + "/cd_image/data/launcher");
  std::filesystem::create_directories(inst + "/client/Prefs");
  testsupport::WriteText(inst + "/client/Prefs/Prefs.xml",
                         "<?xml version=\"1.0\" ?>\n<Root>\n  <Archive name=\"LauncherConfig\" code=\"0\">\n"
                         "    <String name=\"Account0\" value=\"&quot;Quillfeather&quot;\" />\n  </Archive>\n</Root>\n");
  testsupport::WriteText(inst + "/client/Prefs/nolaunch.arg", "UNQuillfeather\r\nPWs3cret\r\n");
  // The error log holds the account name too, which lets the test see that it is left out when
  // names cannot be scrubbed.
  testsupport::WriteText(inst + "/client/Velmora.err", "[12:00:00] Login of Quillfeather refused\r\n");
  ASSERT_TRUE(platform::ChangeWorkingFolder(inst));
  SetErrorLogSink([](const std::string&) {});
  support::SupportContext ctx;
  ctx.root = platform::FullPath(inst) + "/";
  ctx.startFolder = dir.Path().string();
  ctx.options.command = "bundle";
  ctx.options.timeout = 1;
  const std::string out = dir.Path().string() + "/out.tar.gz";
  // The output path is absolute, so it does not depend on the working folder, which was changed
  // above.
  ctx.options.output = out;
  struct Row {
    const char* what;
    testsupport::FileOp op;
    std::string path;
  } rows[] = {
      {"Prefs.xml", testsupport::FileOp::Read, PrefsFolder() + "Prefs.xml"},
      {"nolaunch.arg", testsupport::FileOp::Read, PrefsFolder() + "nolaunch.arg"},
      {"the folder, with Prefs.xml hidden", testsupport::FileOp::List, PrefsFolder()},
  };
  for (const Row& row : rows) {
    // Declared inside the loop so that each row starts without the faults of the one before.
    testsupport::FaultyFiles faulty;
    faulty.Fail(row.op, row.path);
    // With Prefs.xml reported as missing, the folder's failed listing is the only sign that a file
    // of names might be there. The bundle still has to be refused.
    if (row.op == testsupport::FileOp::List) faulty.Fail(testsupport::FileOp::Exists, PrefsFolder() + "Prefs.xml");
    if (row.op == testsupport::FileOp::List) faulty.Fail(testsupport::FileOp::Read, PrefsFolder() + "Prefs.xml");
    platform::SetFs(&faulty);
    std::ostringstream report;
    ctx.options.withoutAccounts = false;
    testing::internal::CaptureStderr();
    // The first run is to scrub names, which it cannot do without reading them. It has to stop
    // before the output file is created.
    const int refused = support::RunBundle(ctx, report, false);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused, support::kExitCannotRun) << row.what;
    EXPECT_FALSE(std::filesystem::exists(out)) << row.what;
    EXPECT_NE(said.find("nothing was written"), std::string::npos) << row.what << said;

    // The same fault stays in place for the second run; only the option differs.
    ctx.options.withoutAccounts = true;
    testing::internal::CaptureStderr();
    const int written = support::RunBundle(ctx, report, false);
    testing::internal::GetCapturedStderr();
    // The pointer to faulty has to be dropped before the object goes out of scope at the end of
    // this round.
    platform::SetFs(nullptr);
    EXPECT_EQ(written, support::kExitOk) << row.what << report.str();
    const std::string tar = Gunzip(testsupport::ReadText(out));
    // Finding a known entry shows that the bundle was unpacked. Without it, the two checks for
    // absence below would also pass on an empty string.
    EXPECT_NE(tar.find("/system.txt"), std::string::npos) << row.what;
    EXPECT_EQ(tar.find("Quillfeather"), std::string::npos) << row.what;
    EXPECT_EQ(tar.find("/Velmora.err"), std::string::npos) << row.what;
    // Removed so that the next row's check that nothing was written does not find this bundle.
    std::filesystem::remove(out);
  }
  SetErrorLogSink(nullptr);
}

}  // namespace
