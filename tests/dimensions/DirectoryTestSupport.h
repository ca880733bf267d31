// SPDX-License-Identifier: MIT
#pragma once
// Test support for the dimension directory and the main window: a temporary
// installation, the headless front end with a script, and a scripted network.

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/LauncherFiles.h"
#include "common/SiteSettings.h"
#include "common/Timeouts.h"
#include "dimensions/DimensionNetwork.h"
#include "dimensions/ServerInfo_c.h"
#include "prefs/Preferences.h"
#include "support/Files.h"
#include "support/TempFolder.h"
#include "support/Transcript.h"
#include "ui/FrontEnd.h"
#include "frontends/headless/HeadlessFrontEnd.h"
#include "support/ProcessState.h"

namespace testsupport {

using testsupport::ReadText;
using testsupport::WriteText;

// A fresh installation folder that is also the working folder, so the launcher's
// folders resolve to it.
class TempInstallation {
 public:
  // The folders and version.id are written before the working folder changes, and the process
  // state is reset last, so whatever is looked up afterwards starts from the new root. m_folder is
  // declared before root, so its path already exists when root is taken from it.
  TempInstallation() {
    root = m_folder.Path().string();
    std::filesystem::create_directories(root + "/cd_image/data/launcher");
    std::filesystem::create_directories(root + "/client/Prefs");
    WriteText(root + "/client/version.id", "16.4.1\n");
    oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(root);
    testsupport::ResetProcessState();
  }
  // The body runs before m_folder is destroyed, so the process has left the temporary folder by
  // then.
  ~TempInstallation() {
    std::error_code ec;
    // The error_code overload reports a failure without throwing; an exception leaving a
    // destructor would end the whole test run.
    std::filesystem::current_path(oldCwd, ec);
    testsupport::ResetProcessState();
  }
  // Ends with a slash, so tests append a bare file name.
  std::string Data() const { return root + "/cd_image/data/launcher/"; }

 private:
  testsupport::TempFolder m_folder{"velmora-dimtest"};

 public:
  std::string root;
  std::filesystem::path oldCwd;
};

// The headless front end with answers (and verbs) from a script; the transcript is read back.
class ScriptedUi {
 public:
  // Writes one answer per line, then sets the variables, and only then creates and registers the
  // front end, so paths and screen size are in place whenever it reads them. The files have fixed
  // names: a second object in the same folder overwrites the script of the first, and setenv with
  // 1 replaces the older values.
  explicit ScriptedUi(const std::string& folder, const std::vector<std::string>& script,
                      const std::string& screen = "1024x768") {
    scriptPath = folder + "/ui-script.txt";
    transcriptPath = folder + "/ui-transcript.jsonl";
    std::string text;
    for (const auto& line : script) text += line + "\n";
    WriteText(scriptPath, text);
    setenv("VELMORA_UI_SCRIPT", scriptPath.c_str(), 1);
    setenv("VELMORA_UI_TRANSCRIPT", transcriptPath.c_str(), 1);
    setenv("VELMORA_UI_SCREEN", screen.c_str(), 1);
    fe = CreateHeadlessFrontEnd();
    ui::SetFrontEnd(fe.get());
  }
  ~ScriptedUi() {
    // The global pointer is cleared before the object goes, so it never points at a destroyed
    // front end.
    ui::SetFrontEnd(nullptr);
    fe.reset();
  }
  std::vector<std::string> Lines() const { return testsupport::TranscriptLines(ReadText(transcriptPath)); }
  // The "text" of every message event, in order.
  std::vector<std::string> Messages() const;
  std::vector<std::string> MessageLines() const;  // whole lines of the message events

  std::string scriptPath, transcriptPath;
  std::unique_ptr<ui::FrontEnd> fe;
};

// Reads a JSON string field ("name":"...") of one transcript line, unescaped.
using testsupport::JsonField;

// Matches the exact spelling without blanks around the colon. The transcript is read from disk on
// each call, so messages shown since the last call are included.
inline std::vector<std::string> ScriptedUi::MessageLines() const {
  std::vector<std::string> out;
  for (const auto& l : Lines())
    if (l.find("\"event\":\"message\"") != std::string::npos) out.push_back(l);
  return out;
}

// Keeps the order of MessageLines(), so index i means the same message in both.
inline std::vector<std::string> ScriptedUi::Messages() const {
  std::vector<std::string> out;
  for (const auto& l : MessageLines()) out.push_back(JsonField(l, "text"));
  return out;
}

// Clear() drops what an earlier test defined; the entry then starts as an empty message that tests
// can load, change and store.
inline void DefineLauncherConfig() {
  Preferences::Instance().Clear();
  PrefEntry e("LauncherConfig");
  e.value = Variant::FromMessage(Message());
  Preferences::Instance().Define(e);
}

inline platform::HostAddresses Resolved(std::vector<platform::Ipv4> addresses) {
  platform::HostAddresses r;
  r.ok = true;
  r.addresses = std::move(addresses);
  return r;
}

inline platform::HostAddresses LookupError(int code) {
  platform::HostAddresses r;
  r.ok = false;
  r.error = code;
  return r;
}

// A network whose answers the test sets: lookups per host (the last answer repeats),
// file texts per "address:port/path", reachable "connect:port" pairs.
class FakeNetwork : public DimensionNetwork {
 public:
  // The call is recorded before the answer is chosen, so failed lookups count too. A host without
  // answers gives error 11001.
  platform::HostAddresses LookupHost(const std::string& host) override {
    calls.push_back("lookup " + host);
    auto it = lookups.find(host);
    if (it == lookups.end() || it->second.empty()) return LookupError(11001);
    platform::HostAddresses r = it->second.front();
    // The last answer stays in the queue: {LookupError(11001), Resolved({kA})} fails once and then
    // resolves for good, while a single error fails for as long as the code asks.
    if (it->second.size() > 1) it->second.pop_front();
    return r;
  }
  void SetTimeout(int seconds) override { timeouts.push_back(seconds); }
  void RequestFile(const std::string& host, int port, const std::string& path) override {
    std::string key = host + ":" + std::to_string(port) + path;
    calls.push_back("file " + key);
    auto it = files.find(key);
    pendingOk = it != files.end();
    text = pendingOk ? it->second : std::string();
  }
  // Looks at the first port alone, or "0" if there is none. The result goes into the same
  // pendingOk as file requests, so WaitForRequest() answers for whichever call came last.
  void TestConnection(ServerInfo_c& entry) override {
    std::string key = entry.m_strConnect + ":" + (entry.m_Ports.empty() ? std::string("0") : std::to_string(entry.m_Ports[0]));
    calls.push_back("test " + key);
    // Being in the map is what counts, not the value: an entry set to false is still reachable.
    pendingOk = reachable.count(key) > 0;
  }
  bool WaitForRequest() override { return pendingOk; }
  std::string FileText() override { return text; }

  // Matches at the start of the call only; the prefixes are "lookup ", "file " and "test ", with
  // the blank.
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  std::map<std::string, std::deque<platform::HostAddresses>> lookups;
  std::map<std::string, std::string> files;
  std::map<std::string, bool> reachable;
  std::vector<std::string> calls;
  std::vector<int> timeouts;
  bool pendingOk = false;
  std::string text;
};

// One complete list entry with CRLF line ends. It closes with a line end, so blocks can be joined
// by plain concatenation. An empty display name falls back to the description.
inline std::string Block(const std::string& description, const std::string& version, int port,
                         const std::string& display = "") {
  return "STARTINFO\r\ndescription = " + description + "\r\ndisplayname = " + (display.empty() ? description : display) +
         "\r\nconnect = 127.0.0.1\r\nports = " + std::to_string(port) + "\r\nversion = " + version + "\r\nENDINFO\r\n";
}

}  // namespace testsupport
