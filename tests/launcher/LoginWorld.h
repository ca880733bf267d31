// SPDX-License-Identifier: MIT
#pragma once
// A small world for runs of the real launcher: a fixture installation, the demo login
// server with its own accounts and answers, and a loopback web server for the dimension
// list and the pages. Everything listens on 127.0.0.1 and stops with the test.
//   LoginWorld w(R"({"characters": [...]})");
//   apptest::RunResult r = w.Run({"nonda"}, w.Script({"no"}, {"set 1003 tester", ...}));

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "support/DemoLoginServer.h"
#include "support/LauncherRun.h"
#include "support/LoopbackHttp.h"

namespace loginflow {

namespace fs = std::filesystem;

// The lines of a text file, without line ends.
inline std::vector<std::string> Lines(const std::string& text) { return platform::TextLines(text); }

// Serves fixed bodies by path over HTTP/1.0; anything else is a small page.
class WebServer {
 public:
  WebServer() {
    m_http.Otherwise([](int fd, const std::string& path) {
      testsupport::SendAll(fd, Reply("<html><body><!--VMMSG.begin -->page " + path + "<!--VMMSG.end --></body></html>"));
    });
  }
  int Port() const { return m_http.Port(); }
  void Put(const std::string& path, const std::string& body) { Raw(path, Reply(body)); }
  // The whole answer as given, header included (it may lie about its length).
  void Raw(const std::string& path, const std::string& answer) {
    m_http.On(path, [answer](int fd) { testsupport::SendAll(fd, answer); });
  }
  // A body that comes slowly: in `pieces` parts `gapMs` apart.
  void Slow(const std::string& path, const std::string& body, int pieces, int gapMs) {
    m_http.File(path, body, pieces, gapMs);
  }
  int Requests(const std::string& path) const { return m_http.Requests(path); }

 private:
  static std::string Reply(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }
  testsupport::LoopbackHttp m_http;
};

// The demo login server as a child: it stops when its standard input closes.
class LoginPeer : public testsupport::DemoLoginServer {
 public:
  LoginPeer(const fs::path& dir, const std::string& accounts, const std::string& config)
      : DemoLoginServer(dir, accounts, config, 15000) {}
  // The request types received, in order.
  std::vector<int> Types() const {
    std::vector<int> types;
    for (const std::string& r : Records()) {
      std::size_t at = r.find("\"type\": ");
      if (at != std::string::npos) types.push_back(std::atoi(r.c_str() + at + 8));
    }
    return types;
  }
};

// One dimension of the list; port "{PORT}" is the login server's.
inline std::string DimensionBlock(const std::string& name, const std::string& version,
                                  const std::string& port = "{PORT}", const std::string& connect = "127.0.0.1") {
  return "STARTINFO\r\ndescription = " + name + "\r\ndisplayname = " + name + "\r\nconnect = " + connect +
         "\r\nports = " + port + "\r\nversion = " + version + "\r\nENDINFO\r\n\r\n";
}

inline constexpr const char* kAccounts = "# demo accounts\ntester:secret-pw\n";
inline constexpr const char* kPassword = "secret-pw";

class LoginWorld {
 public:
  // config: the login server's answers; dimensions: the list, "{PORT}" standing for the
  // login server's port and "{WEB}" for the web server's address (default: one
  // dimension, "Aurora", up to date, on the login server).
  explicit LoginWorld(const std::string& config, const std::string& dimensions = "",
                      const std::string& accounts = kAccounts)
      : m_peer(m_inst.Root() / ".peer", accounts, config) {
    const fs::path data = m_inst.LauncherData();
    std::string list = dimensions.empty() ? DimensionBlock("Aurora", "16.4.1") : dimensions;
    for (std::size_t at; (at = list.find("{PORT}")) != std::string::npos;) list.replace(at, 6, std::to_string(m_peer.Port()));
    const std::string base = "http://127.0.0.1:" + std::to_string(m_web.Port());
    for (std::size_t at; (at = list.find("{WEB}")) != std::string::npos;) list.replace(at, 5, base);
    m_web.Put("/dim/dimensions.txt", list);
    apptest::WriteText(data / "professions.txt", "0=Unknown\r\n1=Soldier\r\n2=Martial Artist\r\n3=Engineer\r\n");
    apptest::WriteText(data / "pfnrmap.dat", "100;Velmora City\r\n200;Harbour District\r\n");
    apptest::WriteText(data / "DimensionServer.url", "127.0.0.1:" + std::to_string(m_web.Port()) + "/dim/;test\r\n");
    apptest::WriteText(data / "velmoralauncher.url", "SHOWURL=" + base + "/news.html\r\nACCOUNTURL=" + base +
                                                         "/account.html\r\nLOGINURL=" + base + "/login.html\r\nERRORURL=" +
                                                         base + "/errors/\r\n");
  }
  apptest::FixtureInstallation& Inst() { return m_inst; }
  // The per-user store the launcher reads (XDG_CONFIG_HOME of the runs).
  void SetRegistryValue(const std::string& key, const std::string& name, const std::string& value) {
    apptest::WriteText(m_inst.Root() / ".scratch/config/velmora/registry.ini", "[" + key + "]\n" + name + "=" + value + "\n");
  }
  const LoginPeer& Peer() const { return m_peer; }
  int PeerPort() const { return m_peer.Port(); }
  WebServer& Web() { return m_web; }

  apptest::RunResult Run(const std::vector<std::string>& words, const std::vector<std::string>& lines) {
    std::string script;
    for (const std::string& l : lines) script += l + "\n";
    m_last = m_inst.Run(words, script);
    return m_last;
  }
  // The client stub's starts, each its arguments.
  std::vector<std::vector<std::string>> ClientStarts() const {
    std::vector<std::vector<std::string>> starts;
    for (const std::string& line : Lines(apptest::ReadText(m_inst.Client() / "client.exe.calls")))
      starts.push_back(apptest::RecordedArguments(line));
    return starts;
  }
  // Files under the installation (the scratch folder's transcript included) that hold
  // text, apart from the ones named.
  std::vector<std::string> FilesContaining(const std::string& text, const std::vector<std::string>& except) const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(m_inst.Root())) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      const std::string rel = fs::relative(e.path(), m_inst.Root()).string();
      // The test's own inputs hold the password: the peer's accounts and the scripts.
      bool skip = name == "Velmora.exe" || rel.rfind(".peer/", 0) == 0 || name.rfind("script-", 0) == 0;
      for (const std::string& x : except) skip = skip || name == x;
      if (!skip && apptest::ReadText(e.path()).find(text) != std::string::npos)
        found.push_back(fs::relative(e.path(), m_inst.Root()).string());
    }
    return found;
  }

 private:
  apptest::FixtureInstallation m_inst;
  WebServer m_web;
  LoginPeer m_peer;
  apptest::RunResult m_last;
};

}  // namespace loginflow
