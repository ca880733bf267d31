// The real velmora-support on demo installations: verify with damaged files, diagnose
// against the demo world's servers, a bundle opened again, and a menu entry validated.
// None of them may change the installation.
#include <sys/stat.h>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/DemoInstallation.h"
#include "support/Files.h"
#include "support/LoopbackHttp.h"
#include "support/Transcript.h"

namespace fs = std::filesystem;
using testsupport::JsonField;
using testsupport::ReadText;
using testsupport::TranscriptLines;
using testsupport::WriteText;
using testsupport::Quote;

namespace {

struct RunResult {
  int status = -1;
  std::string out, err;
};

// What the installation's files look like from outside: changed when one is rewritten,
// added or removed. A folder counts by its being there (its time moves with any file
// written in it).
using Snapshot = std::map<std::string, std::pair<std::uintmax_t, std::int64_t>>;

class SupportRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo.Ok()) << "cannot make the demo installation";
    root = demo.root;
    inst = demo.inst;
    data = inst + "/cd_image/data/launcher/";
    fs::create_directories(root + "/home");
  }

  // velmora-support with args, started in cwd (the installation when empty), with a home
  // of its own so nothing of the machine's user is touched.
  RunResult Support(const std::string& args, const std::string& cwd = "", const std::string& env = "") {
    const std::string cmd = "cd " + Quote(cwd.empty() ? inst : cwd) + " && HOME=" + Quote(root + "/home") +
                            " XDG_DATA_HOME= " + env + " timeout 120 " + Quote(VELMORA_SUPPORT) + " " + args + " >" +
                            Quote(root + "/out.txt") + " 2>" + Quote(root + "/err.txt");
    RunResult r;
    const int status = std::system(cmd.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadText(root + "/out.txt");
    r.err = ReadText(root + "/err.txt");
    return r;
  }

  // Every file below the installation with its size and time; the demo world's own
  // records are left out.
  Snapshot Files() const {
    Snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(inst)) {
      const std::string rel = fs::relative(e.path(), inst).string();
      if (rel.rfind("demoworld", 0) == 0) continue;
      struct stat st {};
      ::lstat(e.path().c_str(), &st);
      if (e.is_directory())
        s[rel] = {0, 0};
      else
        s[rel] = {static_cast<std::uintmax_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return s;
  }

  // The report's lines checked against the interface's names (check_jsonl.py).
  void ExpectInterface(const std::string& kind, const std::string& text) {
    WriteText(root + "/report.jsonl", text);
    const std::string cmd = "python3 " + Quote(std::string(VELMORA_SOURCE_DIR) + "/tests/supporttool/check_jsonl.py") +
                            " " + kind + " " + Quote(root + "/report.jsonl") + " 2>" + Quote(root + "/check.txt");
    EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadText(root + "/check.txt");
  }

  static std::string LineFor(const std::vector<std::string>& lines, const std::string& key, const std::string& value) {
    for (const std::string& l : lines)
      if (JsonField(l, key) == value) return l;
    return {};
  }

  testsupport::DemoCopy demo{"velmora-support"};
  std::string root, inst, data;
};

void FlipByte(const std::string& path, std::size_t at) {
  std::string bytes = ReadText(path);
  ASSERT_GT(bytes.size(), at);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  WriteText(path, bytes);
}

TEST_F(SupportRunTest, VerifyFindsAFlippedByteAMissingFileAndAnUnreadableOne) {
  RunResult whole = Support("--json verify");
  EXPECT_EQ(whole.status, 0) << whole.out << whole.err;
  ExpectInterface("verify", whole.out);
  EXPECT_NE(whole.out.find("{\"summary\":{\"key\":\"ok\",\"signature\":\"ok\","), std::string::npos) << whole.out;
  EXPECT_EQ(whole.err, "");  // not a terminal: no progress bar

  FlipByte(inst + "/client/client.exe", 100);
  fs::remove(data + "professions.txt");
  fs::remove(inst + "/velmora.eula");
  fs::create_directory(inst + "/velmora.eula");  // there, but not a file that reads
  const Snapshot before = Files();
  RunResult broken = Support("--json verify");
  EXPECT_EQ(broken.status, 1) << broken.out << broken.err;
  ExpectInterface("verify", broken.out);
  const std::vector<std::string> lines = TranscriptLines(broken.out);
  struct Row {
    const char* path;
    const char* outcome;
  } rows[] = {{"client/client.exe", "mismatch"},
              {"cd_image/data/launcher/professions.txt", "missing"},
              {"velmora.eula", "unreadable"},
              {"Velmora.exe", "ok"},
              {"cd_image/data/launcher/Site.ini", "ok"}};
  for (const Row& row : rows) {
    const std::string line = LineFor(lines, "path", row.path);
    EXPECT_EQ(JsonField(line, "outcome"), row.outcome) << row.path << ": " << line;
  }
  EXPECT_NE(lines.back().find("\"problems\":3,"), std::string::npos) << lines.back();

  // Read-only: no restore, no maintenance list, no patcher, no log.
  EXPECT_EQ(Files(), before);
  EXPECT_FALSE(fs::exists(inst + "/Maintenance.dat"));
  EXPECT_FALSE(fs::exists(inst + "/patcher-calls.log"));
  EXPECT_FALSE(fs::exists(inst + "/client/Velmora.err"));

  // The table names the problems and started from a folder of the installation finds it.
  RunResult human = Support("verify", inst + "/client");
  EXPECT_EQ(human.status, 1);
  EXPECT_NE(human.out.find("mismatch"), std::string::npos) << human.out;
  EXPECT_NE(human.out.find("client/client.exe"), std::string::npos) << human.out;
  EXPECT_NE(human.out.find("3 with problems"), std::string::npos) << human.out;
}

TEST_F(SupportRunTest, VerifyCannotRunWithoutAGoodKeyAndSignature) {
  struct Row {
    const char* what;
    std::function<void()> damage;
    const char* key;
    const char* signature;
  } rows[] = {
      {"changed checksum list", [&] { FlipByte(data + "checksums.chk", 5); }, "ok", "bad"},
      {"no signature", [&] { fs::remove(data + "checksums.chk.sig"); }, "ok", "missing"},
      {"changed key", [&] { FlipByte(data + "tarvex.pub", 40); }, "mismatch", "bad"},
      {"no key", [&] { fs::remove(data + "tarvex.pub"); }, "missing", "bad"},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(demo.Restore());
    row.damage();
    RunResult r = Support("--json verify");
    EXPECT_EQ(r.status, 2) << row.what << "\n" << r.out << r.err;
    const std::string summary = TranscriptLines(r.out).empty() ? "" : TranscriptLines(r.out).back();
    EXPECT_NE(summary.find(std::string("\"key\":\"") + row.key + "\""), std::string::npos) << row.what << summary;
    EXPECT_NE(summary.find(std::string("\"signature\":\"") + row.signature + "\""), std::string::npos)
        << row.what << summary;
    EXPECT_NE(summary.find("\"files\":0,"), std::string::npos) << row.what << summary;
  }
  RunResult none = Support("verify", root);
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("Unable to find the root of the Velmora installation!"), std::string::npos) << none.err;
}

// One dimension up, one whose port refuses, the account page's server down.
TEST_F(SupportRunTest, DiagnoseTellsWhatAnswered) {
  const int down = testsupport::RefusedPort();
  // Run inside the demo world, once it has pointed the address files at its ports.
  const std::string script = root + "/diagnose.sh";
  WriteText(script, "sed -i 's#^ACCOUNTURL=.*#ACCOUNTURL=http://127.0.0.1:" + std::to_string(down) +
                        "/account/index.html\\r#' cd_image/data/launcher/velmoralauncher.url\n" + Quote(VELMORA_SUPPORT) +
                        " --json --timeout 10 diagnose >" + Quote(root + "/diag.jsonl") + "\n");
  Snapshot before = Files();
  const std::string cmd = "cd " + Quote(inst) + " && timeout 120 python3 " +
                          Quote(std::string(VELMORA_SOURCE_DIR) + "/tools/demoworld/demoworld.py") +
                          " --installation . --ports-file " + Quote(root + "/ports.json") + " -- sh " + Quote(script) +
                          " 2>" + Quote(root + "/err.txt");
  const int status = std::system(cmd.c_str());
  const std::string report = ReadText(root + "/diag.jsonl");
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << report << ReadText(root + "/err.txt");
  ExpectInterface("diagnose", report);
  const std::vector<std::string> lines = TranscriptLines(report);

  const std::string list = LineFor(lines, "check", "dimension-list");
  EXPECT_NE(list.find("\"ok\":true"), std::string::npos) << list;
  EXPECT_NE(list.find("HTTP 200"), std::string::npos) << list;
  EXPECT_NE(list.find("4 for this client"), std::string::npos) << list;

  const std::string aurora = LineFor(lines, "name", "Aurora");
  EXPECT_NE(aurora.find("\"ok\":true"), std::string::npos) << aurora;
  EXPECT_NE(aurora.find("\"error\":null"), std::string::npos) << aurora;
  const std::string cinder = LineFor(lines, "name", "Cinder");
  EXPECT_NE(cinder.find("\"ok\":false"), std::string::npos) << cinder;
  EXPECT_NE(cinder.find("\"error\":10061"), std::string::npos) << cinder;
  EXPECT_EQ(JsonField(cinder, "host"), "127.0.0.1");

  std::string show, account, patch;
  for (const std::string& l : lines) {
    if (JsonField(l, "check") == "page" && JsonField(l, "target").find("/news/") != std::string::npos) show = l;
    if (JsonField(l, "check") == "page" && JsonField(l, "target").find("/account/") != std::string::npos) account = l;
    if (JsonField(l, "check") == "patch-server") patch = l;
  }
  EXPECT_NE(show.find("\"ok\":true"), std::string::npos) << show;
  EXPECT_NE(show.find("HTTP 200"), std::string::npos) << show;
  EXPECT_NE(account.find("\"ok\":false"), std::string::npos) << account;
  EXPECT_NE(patch.find("\"ok\":true"), std::string::npos) << patch;
  EXPECT_NE(JsonField(patch, "target").find("/Maintenance/16.4.1/VelmoraPatcher.exe"), std::string::npos) << patch;
  EXPECT_NE(lines.back().find("{\"summary\":{\"ok\":"), std::string::npos);
  EXPECT_NE(lines.back().find("\"failed\":2}}"), std::string::npos) << report;

  // No login message reached the login server; the installation is as it was, apart
  // from the address files the demo world and this test wrote.
  EXPECT_EQ(ReadText(inst + "/demoworld/login-requests.jsonl"), "");
  Snapshot after = Files();
  for (const char* f : {"cd_image/data/launcher/DimensionServer.url", "cd_image/data/launcher/velmoralauncher.url"})
    after.erase(f), before.erase(f);
  EXPECT_EQ(after, before);
}

std::map<std::string, std::string> ReadArchive(const std::string& path) {
  std::map<std::string, std::string> members;
  archive* a = archive_read_new();
  archive_read_support_filter_all(a);
  archive_read_support_format_all(a);
  if (archive_read_open_filename(a, path.c_str(), 10240) != ARCHIVE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << archive_error_string(a);
    archive_read_free(a);
    return members;
  }
  archive_entry* e = nullptr;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    std::string bytes;
    char buf[8192];
    for (la_ssize_t n; (n = archive_read_data(a, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
    members[archive_entry_pathname(e)] = bytes;
  }
  archive_read_free(a);
  return members;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(SupportRunTest, BundleHoldsNoPasswordAndNoAccountName) {
  const std::string account = "Quillfeather", other = "mossback77", password = "Tr0ub4dor&3";
  WriteText(inst + "/client/Prefs/Prefs.xml",
            "<?xml version=\"1.0\" ?>\n<Root>\n    <Archive name=\"LauncherConfig\" code=\"0\">\n"
            "        <Int16 name=\"NumAccounts\" value=\"2\" />\n"
            "        <String name=\"Account0\" value=\"&quot;" + account + "&quot;\" />\n"
            "        <String name=\"Account1\" value=\"&quot;" + other + "&quot;\" />\n"
            "        <Int16 name=\"SelectedAccount\" value=\"0\" />\n    </Archive>\n"
            "    <Value name=\"SendDisconnectInfo\" value=\"false\" />\n</Root>\n");
  WriteText(inst + "/client/Prefs/nolaunch.arg", "UN" + account + "\r\nPW" + password + "\r\nID7\r\n");
  WriteText(inst + "/client/Velmora.err", "[12:00:00] Login of QUILLFEATHER refused\r\n[12:00:01] tried " + password +
                                              "\r\n[12:00:02] Connected successfully to server 127.0.0.1 : 7501!\r\n");
  const Snapshot before = Files();
  RunResult r = Support("bundle -o " + Quote(root + "/support.tar.gz"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Files(), before);

  std::map<std::string, std::string> members = ReadArchive(root + "/support.tar.gz");
  std::vector<std::string> names;
  for (const auto& [name, bytes] : members) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Prefs.xml", "Timeouts.ini", "Velmora.err", "diagnose.jsonl", "system.txt",
                                             "verify.jsonl", "version.id"}));
  for (const auto& [name, bytes] : members)
    for (const std::string& secret : {account, other, password})
      EXPECT_EQ(Lower(bytes).find(Lower(secret)), std::string::npos) << secret << " in " << name << ":\n" << bytes;
  EXPECT_NE(members["Prefs.xml"].find("&lt;account 1&gt;"), std::string::npos) << members["Prefs.xml"];
  EXPECT_NE(members["Prefs.xml"].find("&lt;account 2&gt;"), std::string::npos) << members["Prefs.xml"];
  EXPECT_NE(members["Velmora.err"].find("Login of <account 1> refused"), std::string::npos) << members["Velmora.err"];
  EXPECT_NE(members["Velmora.err"].find("Connected successfully to server 127.0.0.1 : 7501!"), std::string::npos);
  EXPECT_EQ(members["version.id"], ReadText(inst + "/client/version.id"));
  ExpectInterface("verify", members["verify.jsonl"]);
  ExpectInterface("diagnose", members["diagnose.jsonl"]);
  for (const char* fact : {"OS release: ", "Kernel: ", "Cores: ", "Memory: ", "Free space on ", "Display devices",
                           "Primary Display Driver", "Support tool: velmora-support "})
    EXPECT_NE(members["system.txt"].find(fact), std::string::npos) << fact << "\n" << members["system.txt"];

  // Without -o the bundle lands in the working folder under its time-stamped name.
  const std::string here = root + "/here";
  fs::create_directories(here);
  RunResult plain = Support("--installation " + Quote(inst) + " bundle", here);
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(here)) made.push_back(e.path().filename().string());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(std::regex_match(made[0], std::regex("velmora-support-[0-9]{8}-[0-9]{6}\\.tar\\.gz"))) << made[0];
  EXPECT_EQ(ReadArchive(here + "/" + made[0]).count("nolaunch.arg"), 0u);
}

TEST_F(SupportRunTest, DesktopEntryValidatesAndGoesAwayAgain) {
  // A path with a blank needs quoting in the Exec line.
  const std::string spaced = root + "/My Games/Velmora Online";
  fs::create_directories(spaced);
  fs::rename(inst, spaced + "/inst");
  inst = spaced + "/inst";
  const std::string xdg = root + "/xdg";
  const std::string env = "XDG_DATA_HOME=" + Quote(xdg);
  RunResult r = Support("desktop-entry", "", env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(xdg + "/applications")) entries.push_back(e.path());
  ASSERT_EQ(entries.size(), 1u);
  const std::string entry = entries[0].string();
  EXPECT_TRUE(std::regex_match(entries[0].filename().string(), std::regex("velmora-[0-9a-f]{16}\\.desktop")));
  const std::string validate = "desktop-file-validate " + Quote(entry) + " >" + Quote(root + "/validate.txt") + " 2>&1";
  EXPECT_EQ(std::system(validate.c_str()), 0) << ReadText(root + "/validate.txt");
  const std::string text = ReadText(entry);
  EXPECT_NE(text.find("\nName=Velmora Online\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=\"" + inst + "/Velmora.exe\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nPath=" + inst + "/\n"), std::string::npos) << text;
  const std::size_t iconAt = text.find("\nIcon=");
  ASSERT_NE(iconAt, std::string::npos);
  const std::string icon = text.substr(iconAt + 6, text.find('\n', iconAt + 1) - iconAt - 6);
  EXPECT_EQ(icon.rfind(xdg + "/icons/", 0), 0u) << icon;
  const std::string png = ReadText(icon);
  EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8), 0);
  const std::string identify = "identify -format %wx%h " + Quote(icon) + " >" + Quote(root + "/identify.txt") + " 2>&1";
  EXPECT_EQ(std::system(identify.c_str()), 0) << ReadText(root + "/identify.txt");
  EXPECT_EQ(ReadText(root + "/identify.txt"), "32x32");

  // The same installation gets the same entry again, not a second one.
  ASSERT_EQ(Support("desktop-entry", inst + "/client", env).status, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(xdg + "/applications"), fs::directory_iterator()), 1);

  RunResult removed = Support("--json desktop-entry --remove", "", env);
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_NE(removed.out.find("\"action\":\"removed\""), std::string::npos) << removed.out;
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(icon));
  RunResult again = Support("--json desktop-entry --remove", "", env);
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("\"action\":\"absent\""), std::string::npos) << again.out;

  // Without XDG_DATA_HOME the entry goes to ~/.local/share.
  ASSERT_EQ(Support("desktop-entry").status, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(root + "/home/.local/share/applications"), fs::directory_iterator()), 1);
}

}  // namespace
