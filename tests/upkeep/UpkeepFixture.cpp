// SPDX-License-Identifier: MIT
#include "upkeep/UpkeepFixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/LauncherFiles.h"
#include "common/SiteSettings.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "signer/Signer.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "frontends/headless/HeadlessFrontEnd.h"
#include "upkeep/UpkeepState.h"
#include "support/ProcessState.h"

namespace fs = std::filesystem;

namespace upkeeptest {
namespace {

// One key pair per test process: generating keys is the slow part of signing.
struct KeyPair {
  KeyPair() { signer::GenerateKeyPair(folder + "/tarvex.pub", folder + "/tarvex.key", 1024); }
  // Members are initialised in the order they are declared, before the constructor's body runs. So
  // dir must stay above folder, and both are ready when the keys are written.
  testsupport::TempFolder dir{"velmora-upkeep-keys"};
  std::string folder = dir.Path().string();
};

const std::string& KeyFolder() {
  // Built on the first call and kept until the process ends, so every installation in one test
  // process is signed with the same pair.
  static const KeyPair keys;
  return keys.folder;
}

}  // namespace

Installation::Installation() {
  m_root = m_folder.Path().string() + "/";
  fs::create_directories(m_root + "cd_image/data/launcher");
  fs::create_directories(m_root + "client");
  // Noted before the move below, because the destructor has to return there.
  m_oldCwd = fs::current_path().string();
  fs::current_path(m_root);
  testsupport::ResetProcessState();
  // Set after the reset, so nothing the reset does to the settings can undo it.
  upkeep::Settings().launcherFolder = m_root;
}

Installation::~Installation() {
  // Withdrawn before it is destroyed, so ui is not left with a pointer to a dead front end.
  if (m_front) ui::SetFrontEnd(nullptr);
  m_front.reset();
  platform::SetFs(nullptr);
  platform::SetClock(nullptr);
  // This body runs before m_folder is destroyed, so the process has already left the folder by
  // then.
  fs::current_path(m_oldCwd);
  testsupport::ResetProcessState();
  if (::testing::Test::HasFailure()) {
    m_folder.Keep();
    std::cerr << "kept the failing installation " << m_root << "\n";
  }
}

void Installation::Write(const std::string& rel, const std::string& bytes) const {
  fs::path p = m_root + rel;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Installation::Read(const std::string& rel) const {
  // A path that starts with '/' is taken as it stands; any other is looked up under the root.
  std::ifstream in(rel.empty() || rel[0] != '/' ? m_root + rel : rel, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Installation::Exists(const std::string& rel) const { return fs::exists(m_root + rel); }
void Installation::Remove(const std::string& rel) const { fs::remove(m_root + rel); }

// Calling it again starts over with a new script and an empty transcript. The answers {"ok",
// "yes"} become the file text "ok\nyes\n".
void Installation::StartFrontEnd(const std::vector<std::string>& answers) {
  std::string script;
  for (const std::string& a : answers) script += a + "\n";
  Write("ui-script.txt", script);
  Write("ui-transcript.txt", "");
  ::setenv("VELMORA_UI_SCRIPT", (m_root + "ui-script.txt").c_str(), 1);
  ::setenv("VELMORA_UI_TRANSCRIPT", (m_root + "ui-transcript.txt").c_str(), 1);
  // The assignment below destroys the previous front end, so it is unregistered first.
  if (m_front) ui::SetFrontEnd(nullptr);
  m_front = CreateHeadlessFrontEnd();
  ui::SetFrontEnd(m_front.get());
}

std::vector<std::string> Installation::Transcript() const {
  return testsupport::TranscriptLines(Read("ui-transcript.txt"));
}

std::vector<std::string> Installation::Messages() const {
  std::vector<std::string> texts;
  for (const std::string& line : Transcript())
    if (JsonField(line, "event") == "message") texts.push_back(JsonField(line, "text"));
  return texts;
}

std::vector<std::string> Installation::Log() const {
  std::vector<std::string> lines;
  // Without this, the "<missing>" that Read gives for an absent file would count as a logged line.
  if (!Exists("client/Velmora.err")) return lines;
  std::istringstream in(Read("client/Velmora.err"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "[HH:MM:SS] " starts a logged text; a continuation line has no stamp.
    if (line.size() >= 11 && line[0] == '[' && line[3] == ':' && line[6] == ':' && line[9] == ']')
      line = line.substr(11);
    // The stamp is 11 characters with its space, so "[12:34:56] Done" is kept as "Done".
    lines.push_back(line);
  }
  return lines;
}

bool Installation::LogHas(const std::string& text) const { return LogCount(text) > 0; }

// Compares whole lines, not parts of them. A text holding a line break matches nothing, because
// Log has split it into separate entries.
int Installation::LogCount(const std::string& text) const {
  int n = 0;
  for (const std::string& l : Log()) n += l == text;
  return n;
}

// The order matters: the public key is copied before its digest goes into Site.ini, and the list
// is written after the files above it and signed last. A file changed later no longer matches what
// the list recorded.
SignedInstallation::SignedInstallation() {
  // The script writes a .tmp file and renames it, so patcher-args.txt is complete as soon as it
  // exists. WaitForPatcher depends on that.
  Write("VelmoraPatcher.exe", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/patcher-args.tmp\" && mv \"$(dirname \"$0\")/patcher-args.tmp\" \"$(dirname \"$0\")/patcher-args.txt\"\n");
  fs::permissions(Path("VelmoraPatcher.exe"), fs::perms::owner_all, fs::perm_options::add);
  Write("Velmora.exe", "launcher");
  Write("client/client.exe", std::string(3000, 'c'));
  Write("client/version.id", "16.4.1\n");
  Write("client/data/world.dat", std::string(100000, 'w'));
  Write("client/data/empty.dat", "");
  Write("cd_image/data/launcher/skins/readme.txt", "skin folder");
  // Sizes run from 0 bytes (part0) to 38883 (part39). The letter repeats after 26 files, but the
  // length then differs, so no two files have the same contents.
  for (int i = 0; i < 40; ++i) Write("client/data/part" + std::to_string(i) + ".bin", std::string(i * 997, char('a' + i % 26)));
  fs::copy_file(KeyFolder() + "/tarvex.pub", Data("tarvex.pub"));
  Write("cd_image/data/launcher/Site.ini", "KeyDigest=" + signer::FileMd5(Data("tarvex.pub")) + "\n");
  signer::WriteChecksumList(Root(), Data("checksums.chk"), {});
  Resign();
}

void SignedInstallation::SetList(const std::string& text) {
  Write("cd_image/data/launcher/checksums.chk", text);
  Resign();
}

void SignedInstallation::Resign() { signer::SignFile(KeyFolder() + "/tarvex.key", Data("checksums.chk")); }

std::string SignedInstallation::Md5Of(const std::string& rel) const { return signer::FileMd5(Path(rel)); }

// Polls every 10 ms. The file stays after a run, so a test that waits for a second run must remove
// it first or it gets the earlier arguments at once.
std::string SignedInstallation::WaitForPatcher(int ms) const {
  if (!test::WaitFor([&] { return Exists("patcher-args.txt"); }, std::chrono::milliseconds(ms),
                     std::chrono::milliseconds(10)))
    return "";
  return Read("patcher-args.txt");
}

}  // namespace upkeeptest
