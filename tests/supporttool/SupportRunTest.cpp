// SPDX-License-Identifier: MIT
// The real velmora-support on demo installations: verify with damaged files, diagnose
// against the demo world's servers, a bundle opened again, and a menu entry validated.
// None of them may change the installation.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>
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
#include "support/Wait.h"

namespace fs = std::filesystem;
using testsupport::JsonField;
using testsupport::SilentPort;
using testsupport::ReadText;
using testsupport::TranscriptLines;
using testsupport::WriteText;
using testsupport::Quote;

namespace {

// A port on 127.0.0.1 that takes every connection, counts it and closes it.
class CountingPort {
 public:
  CountingPort() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(m_listener, 64);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    m_thread = std::thread([this] {
      while (!m_stop) {
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd >= 0) {
          ++m_count;
          ::close(fd);
        } else {
          ::usleep(2000);
        }
      }
    });
  }
  ~CountingPort() {
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
  }
  int Port() const { return m_port; }
  int Count() const { return m_count; }

 private:
  int m_listener = -1, m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_count{0};
  std::thread m_thread;
};

struct RunResult {
  int status = -1;
  std::string out, err;
  double seconds = 0;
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
  RunResult Support(const std::string& args, const std::string& cwd = "", const std::string& env = "",
                    const std::string& redirect = "") {
    const std::string cmd = "cd " + Quote(cwd.empty() ? inst : cwd) + " && HOME=" + Quote(root + "/home") +
                            " XDG_DATA_HOME= XDG_DOWNLOAD_DIR= XDG_CONFIG_HOME= " + env + " timeout 120 " +
                            Quote(VELMORA_SUPPORT) + " " + args + " " +
                            (redirect.empty() ? ">" + Quote(root + "/out.txt") : redirect) + " 2>" + Quote(root + "/err.txt");
    RunResult r;
    const auto started = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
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

  // --changed: the differing paths alone, one a line; PATHs: only those entries, also
  // given relative to where the tool was started.
  RunResult changed = Support("verify --changed");
  EXPECT_EQ(changed.status, 1) << changed.err;
  std::vector<std::string> paths = TranscriptLines(changed.out);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"cd_image/data/launcher/professions.txt", "client/client.exe", "velmora.eula"}))
      << changed.out;
  RunResult some = Support("--json verify client.exe ../Velmora.exe", inst + "/client");
  EXPECT_EQ(some.status, 1) << some.err;
  ExpectInterface("verify", some.out);
  const std::vector<std::string> someLines = TranscriptLines(some.out);
  ASSERT_EQ(someLines.size(), 3u) << some.out;
  EXPECT_EQ(JsonField(LineFor(someLines, "path", "client/client.exe"), "outcome"), "mismatch") << some.out;
  EXPECT_EQ(JsonField(LineFor(someLines, "path", "Velmora.exe"), "outcome"), "ok") << some.out;
  EXPECT_NE(someLines[2].find("\"files\":2,\"ok\":1,\"problems\":1,"), std::string::npos) << someLines[2];
  RunResult whole1 = Support("verify --changed Velmora.exe");
  EXPECT_EQ(whole1.status, 0) << whole1.err;
  EXPECT_EQ(whole1.out, "");
  RunResult stranger = Support("verify Velmora.exe no/such.dat");
  EXPECT_EQ(stranger.status, 1);
  EXPECT_NE(stranger.err.find("no/such.dat is not in the checksum list"), std::string::npos) << stranger.err;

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
  EXPECT_NE(lines.back().find("\"failed\":2,"), std::string::npos) << report;

  // The numbers: five connects each, none lost where the port listens, all where it refuses.
  EXPECT_NE(aurora.find("\"samples\":{\"sent\":5,\"lost\":0,"), std::string::npos) << aurora;
  EXPECT_EQ(aurora.find("\"lookup_ms\":null"), std::string::npos) << aurora;
  EXPECT_NE(cinder.find("\"samples\":{\"sent\":5,\"lost\":5,\"lost_share\":1,\"min_ms\":null"), std::string::npos) << cinder;
  // The verdict names the dimension that is down, not the player's connection.
  const std::string verdict = lines[lines.size() - 2];
  EXPECT_NE(verdict.find("{\"verdict\":{\"code\":\"dimension-down\""), std::string::npos) << verdict;
  EXPECT_NE(verdict.find("but Cinder did not"), std::string::npos) << verdict;
  EXPECT_NE(lines[0].find("\"client_version\":\"16.4.1\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"source\":\"--timeout\""), std::string::npos) << lines[0];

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

// The members under the archive's one top folder, by their names below it; folder gets
// the top folder's name.
std::map<std::string, std::string> BundleMembers(const std::string& path, std::string& folder) {
  std::map<std::string, std::string> all = ReadArchive(path), members;
  folder.clear();
  for (const auto& [name, bytes] : all) {
    const std::size_t slash = name.find('/');
    EXPECT_NE(slash, std::string::npos) << name << " is not in a folder";
    if (slash == std::string::npos) continue;
    if (folder.empty()) folder = name.substr(0, slash);
    EXPECT_EQ(name.substr(0, slash), folder) << name;
    if (slash + 1 < name.size()) members[name.substr(slash + 1)] = bytes;
  }
  return members;
}

// Every line a JSON value, by Python's parser.
void ExpectJsonLines(const std::string& root, const std::string& what, const std::string& text) {
  WriteText(root + "/lines.jsonl", text);
  const std::string cmd = "python3 -c 'import json,sys\nfor n, l in enumerate(open(sys.argv[1]), 1):\n  try: json.loads(l)\n"
                          "  except ValueError as e: sys.exit(\"line %d: %s: %s\" % (n, e, l))' " +
                          Quote(root + "/lines.jsonl") + " 2>" + Quote(root + "/json.txt");
  EXPECT_EQ(std::system(cmd.c_str()), 0) << what << ": " << ReadText(root + "/json.txt");
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(SupportRunTest, CommandLineFollowsGnuConventions) {
  RunResult version = Support("--version", root);
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_TRUE(std::regex_search(version.out, std::regex("^velmora-support \\(Velmora Online\\) [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  RunResult help = Support("--help", root);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: velmora-support [OPTION]... COMMAND", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  struct Row {
    const char* args;
    const char* says;
  } usage[] = {
      {"--bogus verify", "'--bogus'"},
      {"verify --timeout", "'--timeout' needs a value"},
      {"--json=1 verify", "'--json' takes no value"},
      {"", "no command given"},
      {"diagnose extra", "unexpected argument 'extra'"},
  };
  for (const Row& row : usage) {
    RunResult r = Support(row.args);
    EXPECT_EQ(r.status, 64) << row.args;
    EXPECT_NE(r.err.find(row.says), std::string::npos) << row.args << ": " << r.err;
    EXPECT_NE(r.err.find("Try 'velmora-support --help' for more information."), std::string::npos) << r.err;
  }
  // Options take "=", and "--" ends them.
  RunResult joined = Support("--timeout=1 --installation=" + Quote(inst) + " --json verify -- Velmora.exe", root);
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(TranscriptLines(joined.out).size(), 2u) << joined.out;

  // Output that cannot be written is a failure: a full disk, and a reader that went away.
  RunResult full = Support("--json verify", "", "", ">/dev/full");
  EXPECT_EQ(full.status, 2) << full.err;
  EXPECT_NE(full.err.find("write error on standard output: No space left on device"), std::string::npos) << full.err;
  const std::string closed =
      "cd " + Quote(inst) + " && python3 -c 'import os, subprocess, sys\nr, w = os.pipe()\nos.close(r)\n"
      "p = subprocess.run([sys.argv[1], \"--json\", \"verify\"], stdout=w, stderr=subprocess.PIPE, restore_signals=False)\n"
      "sys.stdout.write(\"%d %s\" % (p.returncode, p.stderr.decode()))' " + Quote(VELMORA_SUPPORT) + " >" + Quote(root + "/pipe.txt");
  ASSERT_EQ(std::system(closed.c_str()), 0);
  const std::string pipe = ReadText(root + "/pipe.txt");
  EXPECT_EQ(pipe.rfind("2 ", 0), 0u) << pipe;
  EXPECT_NE(pipe.find("write error on standard output: Broken pipe"), std::string::npos) << pipe;
}

// Every server of the installation at a port that never answers: the diagnosis still
// ends within the longest time-out and a second, with a verdict.
TEST_F(SupportRunTest, DiagnoseOnADroppingNetworkGivesAVerdictInTime) {
  SilentPort silent;
  ASSERT_TRUE(silent.Ok()) << "the loopback port answered";
  const std::string at = "127.0.0.1:" + std::to_string(silent.Port());
  for (const char* file : {"DimensionServer.url", "velmoralauncher.url"}) {
    std::string text = ReadText(data + file);
    text = std::regex_replace(text, std::regex("127\\.0\\.0\\.1:2/"), at + "/");
    WriteText(data + file, text);
  }
  // The local copy names two dimensions on that port: connected once, for both.
  WriteText(data + "dimensions.txt", "STARTINFO\r\ndescription = Aurora\r\nconnect = 127.0.0.1\r\nports = " +
                                         std::to_string(silent.Port()) + "\r\nversion = 16.4.1\r\nENDINFO\r\n"
                                         "STARTINFO\r\ndescription = Cinder\r\nconnect = 127.0.0.1\r\nports = " +
                                         std::to_string(silent.Port()) + "\r\nversion = 16.4.1\r\nENDINFO\r\n");
  const Snapshot before = Files();
  // The demo's pages are http: a proxy for https is only reported, without its password.
  RunResult r = Support("--json --timeout 2 diagnose", "", "https_proxy=http://quill:s3cret@proxy.invalid:3128");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_LE(r.seconds, 3.0) << r.out;
  EXPECT_NE(r.out.find("\"proxies\":{\"https_proxy\":\"http://***@proxy.invalid:3128\"}"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << r.out;
  ExpectInterface("diagnose", r.out);
  const std::vector<std::string> lines = TranscriptLines(r.out);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_NE(lines[lines.size() - 2].find("\"code\":\"offline\""), std::string::npos) << lines[lines.size() - 2];
  int dimensions = 0;
  for (const std::string& l : lines) {
    if (JsonField(l, "check") != "dimension") continue;
    ++dimensions;
    EXPECT_NE(l.find("\"error\":10060"), std::string::npos) << l;
    EXPECT_NE(l.find("\"lost\":5,"), std::string::npos) << l;
    EXPECT_NE(l.find("from the local copy"), std::string::npos) << l;
  }
  EXPECT_EQ(dimensions, 2);
  EXPECT_EQ(Files(), before);

  // The patch server list lives on the same silent host:port: whichever list came
  // second took the first one's answer instead of connecting again.
  const std::string lists = LineFor(lines, "check", "patch-server") + LineFor(lines, "check", "dimension-list");
  EXPECT_NE(lists.find("as for the other list on " + at), std::string::npos) << lists;

  // On a terminal a line per finished check shows the work going on; the verdict ends it.
  const std::string onTerminal = "cd " + Quote(inst) + " && HOME=" + Quote(root + "/home") + " script -qec " +
                                 Quote(Quote(VELMORA_SUPPORT) + " --timeout=1 diagnose") + " /dev/null >" + Quote(root + "/tty.txt");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(std::system(onTerminal.c_str()), 0 + (1 << 8)) << ReadText(root + "/tty.txt");
  EXPECT_LE(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 2.0);
  const std::string tty = ReadText(root + "/tty.txt");
  EXPECT_NE(tty.find("diagnose: FAILED dimension-list 127.0.0.1:" + std::to_string(silent.Port())), std::string::npos) << tty;
  EXPECT_NE(tty.find("diagnose: FAILED dimension Aurora"), std::string::npos) << tty;
  EXPECT_NE(tty.find("\nVerdict: Nothing answered"), std::string::npos) << tty;

  // Two dimensions on one host:port: five connects between them, not ten.
  CountingPort counting;
  WriteText(data + "dimensions.txt", "STARTINFO\r\ndescription = Aurora\r\nconnect = 127.0.0.1\r\nports = " +
                                         std::to_string(counting.Port()) + "\r\nversion = 16.4.1\r\nENDINFO\r\n"
                                         "STARTINFO\r\ndescription = Cinder\r\nconnect = 127.0.0.1\r\nports = " +
                                         std::to_string(counting.Port()) + "\r\nversion = 16.4.1\r\nENDINFO\r\n");
  RunResult shared = Support("--json --timeout 1 diagnose");
  EXPECT_EQ(counting.Count(), 5) << shared.out;
  EXPECT_NE(LineFor(TranscriptLines(shared.out), "name", "Cinder").find("\"lost\":0,"), std::string::npos) << shared.out;
  EXPECT_NE(TranscriptLines(shared.out).rbegin()[1].find("\"code\":\"list-down\""), std::string::npos) << shared.out;
}

void WritePrefs(const std::string& inst, const std::vector<std::string>& accounts) {
  std::string xml = "<?xml version=\"1.0\" ?>\n<Root>\n    <Archive name=\"LauncherConfig\" code=\"0\">\n"
                    "        <Int16 name=\"NumAccounts\" value=\"" + std::to_string(accounts.size()) + "\" />\n";
  for (std::size_t i = 0; i < accounts.size(); ++i)
    xml += "        <String name=\"Account" + std::to_string(i) + "\" value=\"&quot;" + accounts[i] + "&quot;\" />\n";
  xml += "        <Int16 name=\"SelectedAccount\" value=\"0\" />\n    </Archive>\n"
         "    <Value name=\"SendDisconnectInfo\" value=\"false\" />\n</Root>\n";
  WriteText(inst + "/client/Prefs/Prefs.xml", xml);
}

TEST_F(SupportRunTest, BundleHoldsNoPasswordAndNoAccountName) {
  const std::string account = "Quillfeather", other = "mossback77", password = "Tr0ub4dor&3";
  WritePrefs(inst, {account, other});
  WriteText(inst + "/client/Prefs/nolaunch.arg", "UN" + account + "\r\nPW" + password + "\r\nID7\r\n");
  WriteText(inst + "/client/Velmora.err", "[12:00:00] Login of QUILLFEATHER refused\r\n[12:00:01] tried " + password +
                                              "\r\n[12:00:02] Connected successfully to server 127.0.0.1 : 7501!\r\n");
  WriteText(inst + "/client/Velmora.err.1", "[11:00:00] The run before: mossback77 logged in\r\n");
  const Snapshot before = Files();
  RunResult r = Support("bundle -o " + Quote(root + "/support.tar.gz"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Files(), before);

  std::string folder;
  std::map<std::string, std::string> members = BundleMembers(root + "/support.tar.gz", folder);
  EXPECT_TRUE(std::regex_match(folder, std::regex("velmora-support-[0-9]{8}-[0-9]{6}"))) << folder;
  std::vector<std::string> names;
  for (const auto& [name, bytes] : members) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Prefs.xml", "Timeouts.ini", "Velmora.err", "Velmora.err.1", "diagnose.jsonl",
                                             "system.txt", "verify.jsonl", "version.id"}));
  for (const auto& [name, bytes] : members)
    for (const std::string& secret : {account, other, password})
      EXPECT_EQ(Lower(bytes).find(Lower(secret)), std::string::npos) << secret << " in " << name << ":\n" << bytes;
  EXPECT_NE(members["Prefs.xml"].find("&lt;account 1&gt;"), std::string::npos) << members["Prefs.xml"];
  EXPECT_NE(members["Prefs.xml"].find("&lt;account 2&gt;"), std::string::npos) << members["Prefs.xml"];
  EXPECT_NE(members["Velmora.err"].find("Login of <account 1> refused"), std::string::npos) << members["Velmora.err"];
  EXPECT_NE(members["Velmora.err"].find("Connected successfully to server 127.0.0.1 : 7501!"), std::string::npos);
  EXPECT_NE(members["Velmora.err.1"].find("The run before: <account 2> logged in"), std::string::npos) << members["Velmora.err.1"];
  EXPECT_EQ(members["version.id"], ReadText(inst + "/client/version.id"));
  ExpectInterface("verify", members["verify.jsonl"]);
  ExpectInterface("diagnose", members["diagnose.jsonl"]);
  // Timeouts.ini's 30 and 90 s are held to 15: a verdict in seconds, not minutes.
  EXPECT_NE(members["diagnose.jsonl"].find("\"timeouts\":{\"dimension_s\":15,\"general_s\":15,\"source\":\"Timeouts.ini\""),
            std::string::npos) << members["diagnose.jsonl"];
  for (const char* fact : {"OS release: ", "Kernel: ", "Cores: ", "Memory: ", "Free space on ", "Display devices",
                           "Primary Display Driver", "Support tool: velmora-support "})
    EXPECT_NE(members["system.txt"].find(fact), std::string::npos) << fact << "\n" << members["system.txt"];

  // The end of the report: the file, its size and digest, and where to send it.
  const std::string sum = "sha256sum " + Quote(root + "/support.tar.gz") + " >" + Quote(root + "/sum.txt");
  ASSERT_EQ(std::system(sum.c_str()), 0);
  const std::string digest = ReadText(root + "/sum.txt").substr(0, 64);
  EXPECT_NE(r.out.find("Written: " + root + "/support.tar.gz\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SHA-256: " + digest + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(" + std::to_string(fs::file_size(root + "/support.tar.gz")) + " bytes)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Send it to support@velmora-online.test"), std::string::npos) << r.out;
}

TEST_F(SupportRunTest, BundleIsPrivateAndLandsInTheDownloadsOrTheHomeFolder) {
  const std::string downloads = root + "/home/Downloads";
  fs::create_directories(downloads);
  struct Row {
    const char* what;
    std::string env;
    std::string folder;
  } rows[] = {
      {"XDG_DOWNLOAD_DIR", "XDG_DOWNLOAD_DIR=" + Quote(downloads), downloads},
      {"no download folder: home", "", root + "/home"},
  };
  for (const Row& row : rows) {
    for (const auto& e : fs::directory_iterator(row.folder))
      if (e.is_regular_file()) fs::remove(e.path());
    // The working folder is the installation: nothing may land there.
    const Snapshot before = Files();
    RunResult r = Support("--json bundle", "", row.env);
    ASSERT_EQ(r.status, 0) << row.what << r.out << r.err;
    EXPECT_EQ(Files(), before) << row.what;
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(row.folder))
      if (e.is_regular_file()) made.push_back(e.path().filename().string());
    ASSERT_EQ(made.size(), 1u) << row.what;
    EXPECT_TRUE(std::regex_match(made[0], std::regex("velmora-support-[0-9]{8}-[0-9]{6}\\.tar\\.gz"))) << made[0];
    const std::string summary = TranscriptLines(r.out).back();
    EXPECT_NE(summary.find("\"archive\":\"" + row.folder + "/" + made[0] + "\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"contact\":\"support@velmora-online.test\""), std::string::npos) << summary;
  }
  // user-dirs.dirs names the download folder when the environment does not.
  fs::create_directories(root + "/home/.config");
  fs::create_directories(root + "/home/Fetched");
  WriteText(root + "/home/.config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  ASSERT_EQ(Support("bundle").status, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(root + "/home/Fetched"), fs::directory_iterator()), 1);

  // Created 0600 even under umask 000, and never a moment wider.
  const std::string cmd = "cd " + Quote(inst) + " && umask 000 && HOME=" + Quote(root + "/home") + " " +
                          Quote(VELMORA_SUPPORT) + " bundle -o " + Quote(root + "/private.tar.gz") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  struct stat st {};
  ASSERT_EQ(::stat((root + "/private.tar.gz").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Inside the installation, by -o or because the home folder is there: refused, nothing written.
  const Snapshot before = Files();
  for (const std::string& args : {"bundle -o " + Quote(inst + "/client/x.tar.gz"), std::string("bundle -o x.tar.gz")}) {
    RunResult r = Support(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("lies inside the installation"), std::string::npos) << r.err;
  }
  RunResult homeInside = Support("bundle", "", "HOME=" + Quote(inst + "/client"));
  EXPECT_EQ(homeInside.status, 2) << homeInside.out;
  EXPECT_EQ(Files(), before);
}

// Account names that are words of the reports, or that hold pattern characters, or that
// begin another name: every report line stays JSON, and a name is replaced only where
// it stands alone.
TEST_F(SupportRunTest, BundleReplacesWholeNamesBeforeEncoding) {
  struct Row {
    std::vector<std::string> accounts;
    std::string logLine, wantLine;
  } rows[] = {
      {{"ok"}, "ok logged in; okay", "<account 1> logged in; okay"},
      {{"true"}, "true logged in; untrue", "<account 1> logged in; untrue"},
      {{"client"}, "client logged in from clients", "<account 1> logged in from clients"},
      {{"data"}, "data logged in; metadata", "<account 1> logged in; metadata"},
      {{"a"}, "a logged in as an admin", "<account 1> logged in as an admin"},
      {{"x.y+z*(1)"}, "x.y+z*(1) logged in; xxy+z*(1)", "<account 1> logged in; xxy+z*(1)"},
      {{"ann", "anna"}, "anna logged in after ann; annabel", "<account 2> logged in after <account 1>; annabel"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.accounts[0]);
    WritePrefs(inst, row.accounts);
    WriteText(inst + "/client/Velmora.err", "[12:00:00] " + row.logLine + "\r\n");
    fs::remove(root + "/names.tar.gz");
    RunResult r = Support("bundle -o " + Quote(root + "/names.tar.gz"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string folder;
    std::map<std::string, std::string> members = BundleMembers(root + "/names.tar.gz", folder);
    for (const char* report : {"verify.jsonl", "diagnose.jsonl"}) {
      ExpectJsonLines(root, report, members[report]);
      ExpectInterface(std::string(report).substr(0, std::string(report).find('.')), members[report]);
    }
    EXPECT_NE(members["Velmora.err"].find(row.wantLine), std::string::npos) << members["Velmora.err"];
    // Paths that merely hold the letters stay as they are.
    EXPECT_NE(members["verify.jsonl"].find("\"path\":\"client/client.exe\""), std::string::npos);
    EXPECT_NE(members["verify.jsonl"].find("\"path\":\"cd_image/data/launcher/Site.ini\""), std::string::npos);
    EXPECT_NE(members["Prefs.xml"].find("name=\"SendDisconnectInfo\" value=\"false\""), std::string::npos) << members["Prefs.xml"];
  }
}

// The stored names cannot be read: nothing is written, unless --without-accounts leaves
// out every file that could hold one. As root a file cannot be made unreadable by its
// mode; a folder where Prefs.xml should be is a file that is there and cannot be read.
TEST_F(SupportRunTest, BundleRefusesRatherThanLeakWhenTheNamesCannotBeRead) {
  WriteText(inst + "/client/Velmora.err", "[12:00:00] Login of Quillfeather refused\r\n");
  WriteText(inst + "/client/Velmora.err.1", "[11:00:00] Login of Quillfeather refused\r\n");
  for (const char* file : {"Prefs.xml", "nolaunch.arg"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(demo.Restore());
    WriteText(inst + "/client/Velmora.err", "[12:00:00] Login of Quillfeather refused\r\n");
    WriteText(inst + "/client/Velmora.err.1", "[11:00:00] Login of Quillfeather refused\r\n");
    fs::remove(inst + "/client/Prefs/" + file);
    fs::create_directories(inst + "/client/Prefs/" + file);
    RunResult refused = Support("bundle -o " + Quote(root + "/refused.tar.gz"));
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_FALSE(fs::exists(root + "/refused.tar.gz"));
    EXPECT_NE(refused.err.find(std::string(file) + " (it cannot be read)"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("nothing was written"), std::string::npos) << refused.err;

    fs::remove(root + "/without.tar.gz");
    RunResult without = Support("bundle --without-accounts -o " + Quote(root + "/without.tar.gz"));
    ASSERT_EQ(without.status, 0) << without.out << without.err;
    std::string folder;
    std::map<std::string, std::string> members = BundleMembers(root + "/without.tar.gz", folder);
    for (const char* gone : {"Prefs.xml", "Velmora.err", "Velmora.err.1", "nolaunch.arg"}) EXPECT_EQ(members.count(gone), 0u) << gone;
    for (const auto& [name, bytes] : members)
      EXPECT_EQ(Lower(bytes).find("quillfeather"), std::string::npos) << name;
    EXPECT_NE(members["system.txt"].find("Prefs.xml (left out: --without-accounts)"), std::string::npos) << members["system.txt"];
    EXPECT_NE(without.out.find("Left out (--without-accounts)"), std::string::npos) << without.out;
  }
}

// The icon file at one of the theme's sizes: its width and height by identify.
std::string IconSize(const std::string& root, const std::string& png) {
  const std::string identify = "identify -format %wx%h " + Quote(png) + " >" + Quote(root + "/identify.txt") + " 2>&1";
  return std::system(identify.c_str()) == 0 ? ReadText(root + "/identify.txt") : "not an image: " + ReadText(root + "/identify.txt");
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
  std::smatch id;
  const std::string file = entries[0].filename().string();
  ASSERT_TRUE(std::regex_match(file, id, std::regex("velmora-([0-9a-f]{16})\\.desktop")));
  const std::string validate = "desktop-file-validate " + Quote(entry) + " >" + Quote(root + "/validate.txt") + " 2>&1";
  EXPECT_EQ(std::system(validate.c_str()), 0) << ReadText(root + "/validate.txt");
  const std::string text = ReadText(entry);
  EXPECT_NE(text.find("\nName=Velmora Online (" + inst + ")\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=\"" + inst + "/Velmora.exe\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nPath=" + inst + "/\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nStartupWMClass=online.velmora.Launcher\n"), std::string::npos) << text;
  // The icon by its name, in the theme at each size, drawn from the skin's 32 px icon.
  const std::string iconName = "velmora-" + id[1].str();
  EXPECT_NE(text.find("\nIcon=" + iconName + "\n"), std::string::npos) << text;
  std::vector<std::string> icons;
  for (int side : {48, 64, 128, 256}) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    icons.push_back(xdg + "/icons/hicolor/" + size + "/apps/" + iconName + ".png");
    EXPECT_EQ(IconSize(root, icons.back()), size);
  }

  // The same installation gets the same entry again, not a second one.
  ASSERT_EQ(Support("desktop-entry", inst + "/client", env).status, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(xdg + "/applications"), fs::directory_iterator()), 1);

  // A second installation below the home folder: its own entry, named by its folder.
  const std::string second = root + "/home/Games/Velmora";
  fs::create_directories(second + "/cd_image/data/launcher/skins");
  fs::copy_file(inst + "/cd_image/data/launcher/skins/btn.ico", second + "/cd_image/data/launcher/skins/btn.ico");
  ASSERT_EQ(Support("desktop-entry", second, env).status, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(xdg + "/applications"), fs::directory_iterator()), 2);
  std::string names;
  for (const auto& e : fs::directory_iterator(xdg + "/applications")) {
    const std::string t = ReadText(e.path().string());
    const std::size_t at = t.find("\nName=");
    names += t.substr(at + 1, t.find('\n', at + 1) - at) ;
  }
  EXPECT_NE(names.find("Name=Velmora Online (Games/Velmora)\n"), std::string::npos) << names;

  RunResult removed = Support("--json desktop-entry --remove", "", env);
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_NE(removed.out.find("\"action\":\"removed\""), std::string::npos) << removed.out;
  EXPECT_FALSE(fs::exists(entry));
  for (const std::string& icon : icons) EXPECT_FALSE(fs::exists(icon)) << icon;
  RunResult again = Support("--json desktop-entry --remove", "", env);
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("\"action\":\"absent\""), std::string::npos) << again.out;

  // Without XDG_DATA_HOME the entry goes to ~/.local/share.
  ASSERT_EQ(Support("desktop-entry").status, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(root + "/home/.local/share/applications"), fs::directory_iterator()), 1);
}

// A path holding '%': GLib loads the entry and starts the program at the path as it is.
TEST_F(SupportRunTest, DesktopEntryForAPathWithAPercentSignStartsThroughGlib) {
  const std::string odd = root + "/100% Games/inst";
  fs::create_directories(odd + "/cd_image/data/launcher/skins");
  fs::copy_file(inst + "/cd_image/data/launcher/skins/btn.ico", odd + "/cd_image/data/launcher/skins/btn.ico");
  // The launcher's stand-in says where and as what it was started.
  WriteText(odd + "/Velmora.exe", "#!/bin/sh\n{ pwd; echo \"$0\"; } > \"$VELMORA_TEST_MARK.part\"\nmv \"$VELMORA_TEST_MARK.part\" \"$VELMORA_TEST_MARK\"\n");
  fs::permissions(odd + "/Velmora.exe", fs::perms::owner_all);
  const std::string xdg = root + "/xdg";
  ASSERT_EQ(Support("desktop-entry", odd, "XDG_DATA_HOME=" + Quote(xdg)).status, 0);
  const std::string entry = fs::directory_iterator(xdg + "/applications")->path().string();
  const std::string validate = "desktop-file-validate " + Quote(entry) + " >" + Quote(root + "/validate.txt") + " 2>&1";
  EXPECT_EQ(std::system(validate.c_str()), 0) << ReadText(root + "/validate.txt");
  const std::string mark = root + "/started.txt";
  const std::string launch = "VELMORA_TEST_MARK=" + Quote(mark) + " timeout 20 gio launch " + Quote(entry) + " >" +
                             Quote(root + "/gio.txt") + " 2>&1";
  ASSERT_EQ(std::system(launch.c_str()), 0) << ReadText(root + "/gio.txt") << ReadText(entry);
  test::WaitFor([&] { return fs::exists(mark); }, std::chrono::seconds(10));
  EXPECT_EQ(ReadText(mark), odd + "\n" + odd + "/Velmora.exe\n");
}

// What the new options do leaves the installation as it was, file by file.
TEST_F(SupportRunTest, NoOptionChangesTheInstallation) {
  WritePrefs(inst, {"Quillfeather"});
  WriteText(inst + "/client/Velmora.err", "[12:00:00] Login of Quillfeather refused\r\n");
  FlipByte(inst + "/client/client.exe", 100);
  const Snapshot before = Files();
  for (const std::string& args :
       {std::string("verify --changed"), std::string("--json verify Velmora.exe client/client.exe"),
        std::string("--timeout=1 diagnose"), std::string("--json --timeout 1 diagnose"), std::string("bundle"),
        "bundle --without-accounts -o " + Quote(root + "/w.tar.gz"), "--json bundle --output=" + Quote(root + "/j.tar.gz"),
        std::string("--version"), std::string("--help"), std::string("--bogus"),
        "desktop-entry --installation=" + Quote(inst), std::string("desktop-entry --remove")}) {
    Support(args);
    EXPECT_EQ(Files(), before) << args;
  }
  EXPECT_EQ(ReadText(inst + "/client/Velmora.err"), "[12:00:00] Login of Quillfeather refused\r\n");
  EXPECT_FALSE(fs::exists(inst + "/client/Velmora.err.1"));
}

}  // namespace
