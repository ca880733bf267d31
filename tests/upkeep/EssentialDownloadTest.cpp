// SPDX-License-Identifier: MIT
// The essential-file download inside a running window of the headless front end, against
// loopback HTTP servers the tests start: progress, the restart, missing files, the
// free-space questions and broken transfers.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/LauncherFiles.h"
#include "common/Programs.h"
#include "common/SiteSettings.h"
#include "platform/Clock.h"
#include "support/FakeClock.h"
#include "support/FaultyFiles.h"
#include "platform/Files.h"
#include "support/LoopbackHttp.h"
#include "support/TempFolder.h"
#include "ui/Dialog.h"
#include "ui/FrontEnd.h"
#include "frontends/headless/HeadlessFrontEnd.h"
#include "signer/Signer.h"
#include "upkeep/EssentialDownload.h"
#include "upkeep/FileDigest.h"
#include "upkeep/UpkeepState.h"
#include "support/ProcessState.h"

namespace fs = std::filesystem;
using testsupport::LoopbackHttp;
using testsupport::SendAll;

namespace {

// Exercises the essential-file download end to end and its helpers one by one. The fixture builds
// a throwaway installation, makes it the current folder and swaps in a file layer that can fail
// and a fake clock. A test then sets up servers, usually signs a checksum list, and runs
// TestWindow, which starts the download from a timer and samples what it shows. The outcome is
// read back from the files on disk, the front end's transcript, the log and the pending launcher
// restart. The text tests at the end need none of this.
const std::string kVersion = "16.4.1";
const std::string kPatcher = "VelmoraPatcher.exe";
// Must carry the same version as kVersion: the window reports kVersion to the download, while the
// servers register their replies under this path.
const std::string kMaintenance = "/Maintenance/16.4.1/";

// A file that does not exist reads as an empty string, so the log and transcript helpers also work
// before anything has been written.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  // The stream is a temporary that closes at the end of this statement, so the text is in the file
  // before the caller goes on to sign, copy or read it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// One small key pair per test process: only whose digest the list gives matters here.
const std::string& KeyFolder() {
  // Both statics are made on the first call and last until the process ends. The folder comes
  // first because the initializer below writes the keys into it.
  static testsupport::TempFolder dir{"velmora-download-keys"};
  static const std::string folder = [] {
    const std::string f = dir.Path().string();
    signer::GenerateKeyPair(f + "/tarvex.pub", f + "/tarvex.key", 1024);
    return f;
  }();
  return folder;
}

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  // Steps of 7 through 26 letters give "ahovc..." and repeat after 26 bytes. The same length gives
  // the same text on every call, so a test can build the served body and the expected one
  // separately.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

// A string field of a transcript line, unescaped.
std::string JsonField(const std::string& line, const std::string& name) {
  // The field must be a string written with no space around the colon. A missing field gives an
  // empty string, which looks the same as an empty value.
  const std::string key = "\"" + name + "\":\"";
  std::size_t at = line.find(key);
  if (at == std::string::npos) return "";
  std::string out;
  for (std::size_t i = at + key.size(); i < line.size() && line[i] != '"'; ++i) {
    // A backslash that ends the line has nothing after it to escape, so it is copied as it stands.
    // Without the length test the step to the next character would run past the end.
    if (line[i] != '\\' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    char c = line[++i];
    if (c == 'n') out += '\n';
    else if (c == 'r') out += '\r';
    else if (c == 't') out += '\t';
    else if (c == 'u' && i + 4 < line.size()) {
      out += static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16));
      i += 4;
    } else out += c;
  }
  return out;
}

struct Sample {
  std::string title;
  int pos = 0;
  std::string label;
};

// The main window as the download sees it, on template 102. A fast timer samples what the
// player would see while the download runs: it only fires when the download pumps.
class TestWindow : public ui::Dialog, public EssentialDownloadWindow {
 public:
  static constexpr const char* kTitle = "Velmora Online - Local Version: 16.4.1";
  TestWindow() : ui::Dialog(102) {}

  bool OnInitDialog() override {
    SetWindowText(kTitle);
    // Starting from a timer lets OnInitDialog return first, so the download runs inside the
    // window's message loop, as it would for a player.
    SetTimer(kStart, 20);
    SetTimer(kSample, 2);
    return true;
  }
  void OnTimer(unsigned id) override {
    if (id == kStart) {
      // Stopped before the download starts: the download pumps timers itself, so a start timer
      // still running would fire again inside it and begin a second download.
      KillTimer(kStart);
      DownloadEssentialFiles(*this);
      returned = true;
      return;
    }
    // Title, bar and label are taken in the same tick, so a test can ask whether they agreed at
    // one moment. Samples from before the start timer fires are kept too; they show the untouched
    // title.
    if (!returned) samples.push_back({GetWindowText(), GetPos(1052), GetItemText(1053)});
  }
  // The script runs out at once; the window stays until the download closes it.
  void OnClose() override {
    // A close that arrives earlier is ignored, since ending the dialog then would pull the window
    // from under the running download.
    if (returned) EndDialog(ui::IDCANCEL);
  }
  bool IsScriptDriven() const override { return true; }

  ui::Dialog& Window() override { return *this; }
  void DownloadPatchServers() override { ++patchListDownloads; }
  int GetPatchServerCount() override { return static_cast<int>(servers.size()); }
  std::string GetPatchServer(int index) override {
    // An index outside the list gives an empty address instead of reading past the vector.
    return index >= 0 && index < GetPatchServerCount() ? servers[index] : std::string();
  }
  void StartProgress(const std::string& text) override {
    progressTexts.push_back(text);
    ShowItem(1052, true);
    ShowItem(1053, true);
    SetItemText(1053, text);
  }
  void StopProgress() override {
    ++progressStops;
    ShowItem(1052, false);
    SetItemText(1053, "");
    ShowItem(1053, false);
  }
  // Hands out the list itself, not a copy: the download empties it, and the tests look at the same
  // member afterwards.
  std::vector<std::string>& EssentialFiles() override { return files; }
  std::string LocalVersion() override { return kVersion; }
  void DownloadDone() override { ++doneCalls; }

  std::vector<std::string> servers;
  std::vector<std::string> files{kPatcher};
  int patchListDownloads = 0, progressStops = 0, doneCalls = 0;
  std::vector<std::string> progressTexts;
  std::vector<Sample> samples;
  bool returned = false;

 private:
  static constexpr unsigned kStart = 0xD00DC0DE, kSample = 7;
};

class EssentialDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = folder.Path().string();
    inst = root + "/inst/";
    tmp = root + "/tmp/";
    fs::create_directories(inst + "cd_image/data/launcher");
    fs::create_directories(inst + "client");
    fs::create_directories(tmp);
    WriteAll(inst + "cd_image/data/launcher/Site.ini", "SupportContact=help@download.test\r\n");
    KeyFolder();  // made once, before TMPDIR points into this test's folder
    TakeLauncherRestart();  // an earlier test's request
    // Remembered before the folder changes, because TearDown has to leave the temporary folder
    // before that folder is removed.
    saved = fs::current_path();
    // The download names its local file without a folder, so the patcher lands in whatever folder
    // is current. This makes that the test's installation.
    fs::current_path(inst);
    setenv("TMPDIR", tmp.c_str(), 1);
    testsupport::ResetProcessState();
    // Set after the reset, in the same order as ReadSiteAgain, so that the fresh process state
    // ends up pointing at this test's installation.
    upkeep::Settings().launcherFolder = inst;
    platform::SetFs(&faulty);
    platform::SetClock(&clock);
  }

  void TearDown() override {
    // The global pointer is cleared before the front end is destroyed, so nothing can reach a dead
    // object. The file layer and clock below are also detached while the fixture's members are
    // still alive.
    ui::SetFrontEnd(nullptr);
    front.reset();
    platform::SetFs(nullptr);
    platform::SetClock(nullptr);
    fs::current_path(saved);
    unsetenv("TMPDIR");
    unsetenv("VELMORA_UI_SCRIPT");
    unsetenv("VELMORA_UI_TRANSCRIPT");
    testsupport::ResetProcessState();
  }

  // The installation's signed checksum list, naming the patcher with this list text.
  void SignList(const std::string& list) {
    const std::string k = inst + "cd_image/data/launcher/";
    fs::copy_file(KeyFolder() + "/tarvex.pub", k + "tarvex.pub", fs::copy_options::overwrite_existing);
    // The digest is computed from the copied key, so the copy has to come first. The pieces form a
    // chain: the site file names the public key, the key checks the list's signature, and the list
    // gives the patcher's MD5.
    WriteAll(k + "Site.ini", "SupportContact=help@download.test\r\nKeyDigest=" + signer::FileMd5(k + "tarvex.pub") + "\r\n");
    WriteAll(k + "checksums.chk", list);
    // Signing comes last because the signature covers the list's bytes; a list changed after this
    // line would no longer match it.
    signer::SignFile(KeyFolder() + "/tarvex.key", k + "checksums.chk");
    ReadSiteAgain();
  }
  // The site file changed: a fresh process state, still on this test's launcher folder.
  void ReadSiteAgain() {
    testsupport::ResetProcessState();
    upkeep::Settings().launcherFolder = inst;
  }
  // The list vouches for exactly this patcher.
  void Vouch(const std::string& body) { SignList("# list\n" + kPatcher + ":" + Md5Hex(body) + "\n"); }

  // The headless front end with these script lines.
  void StartFrontEnd(const std::vector<std::string>& script) {
    std::string text;
    for (const auto& l : script) text += l + "\n";
    WriteAll(root + "/script.txt", text);
    // The headless front end gets its script and transcript paths through the environment, so both
    // variables are set before it is created.
    setenv("VELMORA_UI_SCRIPT", (root + "/script.txt").c_str(), 1);
    setenv("VELMORA_UI_TRANSCRIPT", (root + "/transcript.jsonl").c_str(), 1);
    front = CreateHeadlessFrontEnd();
    // The ui layer gets a plain pointer and the fixture keeps ownership. A test that runs several
    // windows must clear this pointer before it replaces the front end.
    ui::SetFrontEnd(front.get());
  }

  // Runs the window until the download closed it.
  void Run(TestWindow& w, const std::vector<std::string>& script = {}) {
    StartFrontEnd(script);
    w.DoModal();
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    // The transcript holds one JSON object per line. Only message events are kept, in the order
    // they were shown, so a test can compare both the texts and their sequence.
    std::istringstream in(ReadAll(root + "/transcript.jsonl"));
    for (std::string l; std::getline(in, l);)
      if (l.find("\"event\":\"message\"") != std::string::npos) out.push_back(JsonField(l, "text"));
    return out;
  }
  std::string Log() const { return ReadAll(inst + "client/Velmora.err"); }
  // A whole log line (after its time stamp).
  bool HasLogLine(const std::string& text) const {
    std::istringstream in(Log());
    for (std::string l; std::getline(in, l);) {
      // getline cuts at the line feed only, so a carriage return before it would otherwise stay on
      // the text and spoil the comparison.
      if (!l.empty() && l.back() == '\r') l.pop_back();
      const std::size_t stamp = l.find("] ");
      // The rest of the line after the first "] " must equal the text in full. A longer line that
      // merely contains it does not count, which is why some tests search Log() directly for
      // fragments.
      if (stamp != std::string::npos && l.substr(stamp + 2) == text) return true;
    }
    return false;
  }

  // A download starts no program (the restart waits for the exit routine); a start leaves a child process,
  // running or ended, so none seen after the run means none was started.
  static void ReapChildren() {
    // Blocks until every child has ended and been collected. Without this a child left by an
    // earlier test would be mistaken for a program started by the download.
    while (::waitpid(-1, nullptr, 0) > 0) {
    }
  }
  // With WNOHANG, waitpid gives 0 for a child still running, its process id for one that has
  // ended, and -1 when there is no child at all. Only the last means nothing was started.
  static bool ProgramStarted() { return ::waitpid(-1, nullptr, WNOHANG) != -1; }

  bool LeftoverPart() const {
    for (const auto& e : fs::directory_iterator(inst))
      if (e.path().filename().string().find(".part") != std::string::npos) return true;
    return false;
  }

  // Declared first and so destroyed last: the folder outlives the other members, including the
  // front end whose script and transcript lie in it.
  testsupport::TempFolder folder{"velmora-download"};
  std::string root, inst, tmp;
  fs::path saved;
  testsupport::FaultyFiles faulty;
  testsupport::FakeClock clock;
  std::unique_ptr<ui::FrontEnd> front;
};

TEST_F(EssentialDownloadTest, DownloadsFromTheNextServerWithProgressAndRestarts) {
  LoopbackHttp without, with;
  const std::string body = Pattern(64 * 1024);
  with.File("/patch" + kMaintenance + kPatcher, body, 16, 15);
  Vouch(body);
  TestWindow w;
  // The first server has no such file, so the download must move on to the second. One address
  // ends in a slash and the other does not, and both have to lead to the same path.
  w.servers = {without.HostPort() + "/patch/", with.HostPort() + "/patch"};
  Run(w);

  EXPECT_EQ(ReadAll(inst + kPatcher), body);
  struct stat st {};
  ASSERT_EQ(stat((inst + kPatcher).c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR) << "the patcher must be runnable";
  EXPECT_FALSE(LeftoverPart());
  EXPECT_EQ(without.Requests("/patch" + kMaintenance + kPatcher), 1);

  EXPECT_EQ(w.patchListDownloads, 1);
  EXPECT_EQ(w.progressTexts, std::vector<std::string>{"Downloading essential files..."});
  EXPECT_EQ(w.progressStops, 1);
  EXPECT_TRUE(w.files.empty());
  EXPECT_EQ(w.doneCalls, 1);
  EXPECT_EQ(w.GetWindowText(), TestWindow::kTitle);  // restored
  EXPECT_EQ(DownloadProgressText(), "Downloaded 64.0 KB of 64.0 KB");
  // Pauses go through the fake clock, which adds them up instead of waiting. A change to the
  // download's pause has to change this sum.
  EXPECT_EQ(clock.m_slept, 1000u);

  // The window ran while the data came in: its timer saw the progress move.
  bool sawPart = false, sawLabel = false;
  for (const Sample& s : w.samples) {
    // Bar and title must both show a half-done state in one sample. The strict limits rule out the
    // samples before the first data and after the last.
    if (s.pos > 0 && s.pos < 100 && s.title.rfind("Downloaded ", 0) == 0 &&
        s.title.find(" of 64.0 KB") != std::string::npos)
      sawPart = true;
    // The file's name until data comes, then how much of it has come.
    if (s.label == "Downloading " + kPatcher || s.label.rfind(" of 64.0 KB") != std::string::npos) sawLabel = true;
  }
  EXPECT_TRUE(sawPart) << w.samples.size() << " samples";
  EXPECT_TRUE(sawLabel);
  EXPECT_EQ(w.GetPos(1052), 100);

  EXPECT_TRUE(Messages().empty());
  const std::string log = Log();
  // The file as given, as the other download lines name theirs.
  EXPECT_TRUE(HasLogLine("Starting download of \"" + with.Url("/patch" + kMaintenance + kPatcher) +
                         "\" to local file \"" + kPatcher + "\""))
      << log;
  EXPECT_TRUE(HasLogLine("\"" + kPatcher + "\" was downloaded successfully.")) << log;
  EXPECT_NE(log.find("Free space check (65536 bytes) PASSED on \""), std::string::npos) << log;
  EXPECT_EQ(log.find("Couldn't find"), std::string::npos) << log;
  // The new launcher starts once this one's exit routine is done with the installation.
  EXPECT_EQ(TakeLauncherRestart(), std::optional<std::string>("Velmora.exe"));
}

// Restarting would find the same files missing and come back here, start after start.
TEST_F(EssentialDownloadTest, FilesNoServerHasAreListedAndTheLauncherEnds) {
  LoopbackHttp without;
  struct Case {
    const char* name;
    std::vector<std::string> servers;
    std::string lastAddress;  // in the log line
  } cases[] = {
      {"server without the files", {without.HostPort()}, without.Url(kMaintenance + "Extra.dat")},
      {"no server at all", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a log, so a line written by the case before cannot satisfy the
    // check below.
    fs::remove(inst + "client/Velmora.err");
    ReapChildren();
    TestWindow w;
    w.servers = c.servers;
    w.files = {kPatcher, "Extra.dat"};
    Run(w);
    // The message names Extra.dat before the patcher although the window lists them the other way
    // round, so this also fixes the order in which missing files are shown.
    EXPECT_EQ(Messages(), std::vector<std::string>{"The following files are missing from the \\16.4.1\\Maintenance\\ "
                                                   "area:\nExtra.dat\nVelmoraPatcher.exe\nPlease contact "
                                                   "help@download.test"});
    EXPECT_TRUE(HasLogLine("Couldn't find the following file on the server: " + c.lastAddress)) << Log();
    // The list is emptied after a failure as well as after a success, so an empty list alone does
    // not tell that the files arrived.
    EXPECT_TRUE(w.files.empty());
    EXPECT_FALSE(fs::exists(inst + kPatcher));
    EXPECT_EQ(w.GetWindowText(), TestWindow::kTitle);
    EXPECT_FALSE(ProgramStarted());
    EXPECT_FALSE(TakeLauncherRestart());
    ui::SetFrontEnd(nullptr);
    front.reset();
  }
}

TEST_F(EssentialDownloadTest, UnknownTotalSizeKeepsTheBarAtZero) {
  LoopbackHttp server;
  const std::string body = Pattern(3000);
  // The body is captured by value, so the handler has its own copy while it answers on the
  // connection.
  server.On(kMaintenance + kPatcher, [body](int fd) {
    // No length: the end of the connection ends the body.
    if (!SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n")) return;
    // Six pieces of 500 bytes, 15 ms apart, keep the transfer going for about 90 ms. The sampling
    // timer runs every 2 ms, so it has time to see the text for an unknown size.
    for (std::size_t at = 0; at < body.size(); at += 500) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      if (!SendAll(fd, body.substr(at, 500))) return;
    }
  });
  Vouch(body);
  TestWindow w;
  w.servers = {"http://" + server.HostPort()};
  Run(w);

  EXPECT_EQ(ReadAll(inst + kPatcher), body);
  // 3000 / 1024 is 2.929..., cut to 2.92.
  EXPECT_EQ(DownloadProgressText(), "Downloaded 2.92 KB (total size unknown)");
  bool sawUnknown = false;
  for (const Sample& s : w.samples) {
    // Without a total there is no share to show, so the bar must stand at zero in every sample,
    // including those taken while data is coming in.
    EXPECT_EQ(s.pos, 0) << s.title;
    if (s.title.find("(total size unknown)") != std::string::npos) sawUnknown = true;
  }
  EXPECT_TRUE(sawUnknown);
  // The free-space checks ask for nothing when the size is not known.
  EXPECT_NE(Log().find("Free space check (0 bytes) PASSED"), std::string::npos) << Log();
}

TEST_F(EssentialDownloadTest, BrokenConnectionLeavesNoPartialPatcher) {
  LoopbackHttp server;
  server.On(kMaintenance + kPatcher, [](int fd) {
    // Announces 200000 bytes but sends 20000, so the early end of the connection can be told from
    // a complete body.
    SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 200000\r\n\r\n" + Pattern(20000));
    // and the connection closes
  });
  ReapChildren();
  TestWindow w;
  w.servers = {server.HostPort()};
  Run(w);

  EXPECT_FALSE(fs::exists(inst + kPatcher));
  EXPECT_FALSE(LeftoverPart());
  EXPECT_EQ(Log().find("was downloaded successfully"), std::string::npos) << Log();
  // Stops the test here if the count is wrong, because the next line indexes the first message.
  // The file is reported as missing, the same message as when no server has it.
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("VelmoraPatcher.exe\n"), std::string::npos);
  EXPECT_FALSE(ProgramStarted());
}

TEST_F(EssentialDownloadTest, CancelAtTheTemporaryFolderQuestionSkipsTheInstallationCheck) {
  LoopbackHttp server;
  server.File(kMaintenance + kPatcher, Pattern(5000));
  // 10 bytes free against a 5000-byte body leaves 4990 short. Divided by 1024 that is 4.87, shown
  // as "4 kilobytes".
  faulty.SetFreeSpace(tmp, 10);
  ReapChildren();
  TestWindow w;
  w.servers = {server.HostPort()};
  // "cancel" answers the free-space question, and "ok" the message about the missing file that
  // follows it.
  Run(w, {"wait 30000", "cancel", "ok"});

  const std::string mount = platform::RealFiles().MountPoint(tmp);
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 2u) << ReadAll(root + "/transcript.jsonl");
  EXPECT_EQ(messages[0], "There is not enough space on the \"" + mount +
                             "\" drive to download the file.\nYou need to free up more than 4 kilobytes on the drive "
                             "to continue\n\nClick RETRY to try again, or CANCEL to abort");
  EXPECT_NE(messages[1].find("area:\nVelmoraPatcher.exe\n"), std::string::npos);
  EXPECT_EQ(faulty.Calls(testsupport::FileOp::FreeSpace, tmp), 1);
  // The temporary folder is asked about first, and a cancel there ends the attempt, so the client
  // folder's space must not be queried at all.
  EXPECT_EQ(faulty.Calls(testsupport::FileOp::FreeSpace, ClientFolder()), 0);
  EXPECT_FALSE(fs::exists(inst + kPatcher));
  EXPECT_FALSE(LeftoverPart());
  EXPECT_NE(Log().find("Free space check (5000 bytes) FAILED on \"" + mount + "\" because user chose CANCEL."),
            std::string::npos)
      << Log();
  EXPECT_FALSE(ProgramStarted());
}

// A patcher that the signed list does not vouch for is never put in place, never made
// runnable, and never followed by a restart: a captive portal answering 200 with its
// own page once made download, restart, check, delete, download again without end.
TEST_F(EssentialDownloadTest, PatcherTheSignedListDoesNotVouchForIsRemovedAndNothingRestarts) {
  const std::string patcher = Pattern(5000);
  const std::string portal = "<html><body>Please log in to the hotel network</body></html>";
  const std::string refusedText =
      "The following files were downloaded, but they are not the ones this installation's signed checksum list "
      "names, so they were deleted and nothing was started:\nVelmoraPatcher.exe\nYour connection may be going "
      "through a login page or a filter. Please try again on another connection, or contact help@download.test.";
  struct Case {
    const char* name;
    // Kept as a function because the launcher folder is rebuilt for each case: the list can only
    // be written and signed after that.
    std::function<void()> list;
    std::string served;
    std::string reason;  // in the log line
  } cases[] = {
      {"the list does not name the patcher",
       [this] { SignList("# list\nclient/client.exe:" + std::string(32, '0') + "\n"); }, patcher,
       "the signed checksum list does not name VelmoraPatcher.exe"},
      {"a captive portal's page", [&] { Vouch(patcher); }, portal,
       "its MD5 digest " + Md5Hex(portal) + " is not the " + Md5Hex(patcher) + " of the signed checksum list"},
      {"no signed list at all", [] {}, patcher,
       "the installation's checksum list or its signature is missing or not genuine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the key, list and signature of the case before. Otherwise the last case, which has
    // no signed list, would still find a genuine one.
    fs::remove_all(inst + "cd_image/data/launcher");
    WriteAll(inst + "cd_image/data/launcher/Site.ini", "SupportContact=help@download.test\r\n");
    ReadSiteAgain();
    fs::remove(inst + "client/Velmora.err");
    c.list();
    // Both servers offer the same body, so a refusal at the first must lead to one try at the
    // second, and the two refusals together to a single message.
    LoopbackHttp first, second;
    first.File(kMaintenance + kPatcher, c.served);
    second.File(kMaintenance + kPatcher, c.served);
    TestWindow w;
    w.servers = {first.HostPort(), second.HostPort()};
    Run(w);
    EXPECT_FALSE(fs::exists(inst + kPatcher));
    EXPECT_FALSE(LeftoverPart());
    // One attempt per server in this start, and no restart to make more.
    EXPECT_EQ(first.Requests(kMaintenance + kPatcher), 1);
    EXPECT_EQ(second.Requests(kMaintenance + kPatcher), 1);
    EXPECT_FALSE(TakeLauncherRestart());
    EXPECT_EQ(Messages(), std::vector<std::string>{refusedText});
    EXPECT_TRUE(HasLogLine("The download of \"" + first.Url(kMaintenance + kPatcher) + "\" was refused: " + c.reason +
                           "."))
        << Log();
    EXPECT_EQ(Log().find("was downloaded successfully"), std::string::npos) << Log();
    ui::SetFrontEnd(nullptr);
    front.reset();
  }
}

// A patcher is a few megabytes: a body announced beyond 256 MiB is refused before any of
// it is stored.
TEST_F(EssentialDownloadTest, BodyBeyondTheSizeLimitIsRefused) {
  LoopbackHttp server;
  server.On(kMaintenance + kPatcher, [](int fd) {
    // 300 MiB is 314572800 bytes, above the limit of 268435456. Only 64 KiB are really sent, since
    // the announced length alone must decide.
    SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(300ull * 1024 * 1024) + "\r\n\r\n" +
                    Pattern(65536));
  });
  // Gives the installation a genuine list that names the patcher, so that a missing list cannot be
  // the ground for the refusal.
  Vouch(Pattern(10));
  TestWindow w;
  w.servers = {server.HostPort()};
  Run(w);
  EXPECT_FALSE(fs::exists(inst + kPatcher));
  EXPECT_FALSE(LeftoverPart());
  EXPECT_FALSE(TakeLauncherRestart());
  EXPECT_TRUE(HasLogLine("The download of \"" + server.Url(kMaintenance + kPatcher) +
                         "\" was refused: it is larger than 268435456 bytes."))
      << Log();
  // Refused at the headers: the free-space question never came for 300 MiB.
  EXPECT_EQ(Log().find("Free space check (314572800"), std::string::npos) << Log();
  ASSERT_EQ(Messages().size(), 1u);
}

// A kill leaves the temporary file of a download; the next start removes it.
TEST_F(EssentialDownloadTest, PartialFilesOfAKilledDownloadAreRemovedAtTheNextStart) {
  // Only the first name has both the leading dot and ".part" followed directly by a suffix. The
  // second differs in the ending and the third lacks the dot, so both must survive the cleanup.
  WriteAll(inst + ".VelmoraPatcher.exe.partAb12Cd", "half a patcher");
  WriteAll(inst + ".VelmoraPatcher.exe.tmpXyZ", "not ours to judge");
  WriteAll(inst + "VelmoraPatcher.exe.partial", "a player's file");
  RemoveUnfinishedDownloads();
  EXPECT_FALSE(fs::exists(inst + ".VelmoraPatcher.exe.partAb12Cd"));
  EXPECT_TRUE(fs::exists(inst + ".VelmoraPatcher.exe.tmpXyZ"));
  EXPECT_TRUE(fs::exists(inst + "VelmoraPatcher.exe.partial"));
  EXPECT_TRUE(HasLogLine("Removed the unfinished download '" + inst + ".VelmoraPatcher.exe.partAb12Cd'")) << Log();
}

// --- the free-space question on its own ---------------------------------------------------

TEST_F(EssentialDownloadTest, ShortfallIsShownInWholeUnits) {
  const std::string folder = inst + "client/";
  const std::string mount = platform::RealFiles().MountPoint(folder);
  struct Case {
    std::uint64_t shortfall;
    std::string shown;
  } cases[] = {
      {1536, "1 kilobytes"},
      {1000, "1000 bytes"},
      {3ull * 1024 * 1024 * 1024, "3 Gigabytes"},
      {1, "1 bytes"},
      {5ull * 1024 * 1024 * 1024 * 1024, "5120 Gigabytes"},
  };
  std::vector<std::string> script;
  // One answer per case: each check below fails once, asks once and is cancelled.
  for (std::size_t i = 0; i < std::size(cases); ++i) script.push_back("cancel");
  StartFrontEnd(script);
  faulty.SetFreeSpace(folder, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // With 100 bytes free, asking for 100 more than the shortfall makes the gap exactly
    // c.shortfall. 1536 bytes are shown as 1 kilobyte because fractions are dropped, and 5 TiB as
    // 5120 Gigabytes because no larger unit is used.
    EXPECT_FALSE(CheckFreeSpace(folder, "the note", 100 + c.shortfall));
  }
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(messages[i], "There is not enough space on the \"" + mount +
                               "\" drive to download the file.\nYou need to free up more than " + cases[i].shown +
                               " on the drive to continue\nthe note\nClick RETRY to try again, or CANCEL to abort");
}

TEST_F(EssentialDownloadTest, RetryAsksAgainAndAFailedQueryLetsTheDownloadGoOn) {
  const std::string folder = inst + "client/";
  const std::string mount = platform::RealFiles().MountPoint(folder);
  // The first three answers belong to one check, which queries the space again after each retry.
  // The "ok" is left for the failure message at the end.
  StartFrontEnd({"retry", "retry", "cancel", "ok"});
  faulty.SetFreeSpace(folder, 100);
  EXPECT_FALSE(CheckFreeSpace(folder, "", 200));
  EXPECT_EQ(faulty.Calls(testsupport::FileOp::FreeSpace, folder), 3);
  EXPECT_EQ(Messages().size(), 3u);

  // The comparison includes equality: 100 free bytes are enough for 100. No question is asked, so
  // the script's last answer is still unused.
  EXPECT_TRUE(CheckFreeSpace(folder, "", 100));  // exactly enough

  faulty.Fail(testsupport::FileOp::FreeSpace, folder);
  // Needs more than the 100 bytes set above, yet passes: a query that fails is reported to the
  // player and logged, but does not block the download.
  EXPECT_TRUE(CheckFreeSpace(folder, "", 200));
  ASSERT_EQ(Messages().size(), 4u);
  EXPECT_EQ(Messages()[3], "GetDiskFreeSpace call failed on disk \"" + mount + "\".");
  EXPECT_NE(Log().find("Free space check (100 bytes) PASSED on \"" + mount + "\"."), std::string::npos) << Log();
  EXPECT_NE(Log().find("GetDiskFreeSpace call failed on disk"), std::string::npos);
}

// --- texts ----------------------------------------------------------------------------------

TEST(EssentialDownloadText, ByteSizesAsTheShellShowsThem) {
  struct Case {
    std::uint64_t bytes;
    const char* shown;
  } cases[] = {
      {0, "0 bytes"},
      {532, "532 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.00 KB"},
      {1340, "1.30 KB"},  // cut, not rounded up to 1.31
      {10239, "9.99 KB"},
      {10240, "10.0 KB"},
      {23506, "22.9 KB"},
      {102400, "100 KB"},
      {1023999, "999 KB"},
      {1024000, "0.97 MB"},  // 1000 KB and more are megabytes
      {1279263, "1.22 MB"},
      {2400016, "2.28 MB"},
      {2400000000ull, "2.23 GB"},
      {1099511627776ull, "1.00 TB"},
      {~0ull, "15.9 EB"},
  };
  // Three digits are shown and the rest cut: 10239 / 1024 is 9.999, shown as 9.99. From 1000 of a
  // unit the next one is used, so 1024000 bytes, exactly 1000 KB, become 0.976 MB, shown as 0.97.
  for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.bytes), c.shown) << c.bytes;
}

TEST(EssentialDownloadText, MaintenanceAddresses) {
  struct Case {
    const char* server;
    const char* address;
  } cases[] = {
      {"127.0.0.1:8080/patch", "http://127.0.0.1:8080/patch/Maintenance/16.4.1/VelmoraPatcher.exe"},
      {"127.0.0.1:8080/patch/", "http://127.0.0.1:8080/patch/Maintenance/16.4.1/VelmoraPatcher.exe"},
      {"//127.0.0.1/p/", "http://127.0.0.1/p/Maintenance/16.4.1/VelmoraPatcher.exe"},
      {"/127.0.0.1/p", "http://127.0.0.1/p/Maintenance/16.4.1/VelmoraPatcher.exe"},
      {"http://127.0.0.1/p/", "http://127.0.0.1/p/Maintenance/16.4.1/VelmoraPatcher.exe"},
      {"HTTP://127.0.0.1/p", "HTTP://127.0.0.1/p/Maintenance/16.4.1/VelmoraPatcher.exe"},
      {"https://127.0.0.1/p", "https://127.0.0.1/p/Maintenance/16.4.1/VelmoraPatcher.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaintenanceAddress(c.server, "16.4.1", "VelmoraPatcher.exe"), c.address) << c.server;
}

}  // namespace
