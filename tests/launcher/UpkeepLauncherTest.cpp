// SPDX-License-Identifier: MIT
// Installation upkeep as the player meets it: each row builds a small signed
// installation, runs the real Velmora.exe on it in the headless front end once, and
// looks at what the run showed, logged, started and left on disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/DemoInstallation.h"
#include "support/LauncherRun.h"
#include "support/Wait.h"

namespace fs = std::filesystem;
using apptest::ReadText;
using apptest::RunResult;
using apptest::TempDir;
using apptest::WriteText;

namespace {

// Runs a table of damaged, repaired and half-patched installations through the launcher and
// compares the traces each run leaves. Install lays out and signs the files, a row's setup then
// alters them, and Outcome runs the launcher once before comparing transcript, log, standard
// output, Maintenance.dat, patcher starts and backups. What a setup changes before a new signing
// counts as published, and what it changes afterwards counts as damage. Events, Check, Patch and
// Box produce the same short texts, so a change of format in one has to be made in the others.
// Installations are separate, but the signing keys are shared by the whole process. The last test
// uses the same helpers on a generated demo installation over several starts.
const char kChanged[] = "Your installation files have been changed. Click OK to fix it, or Cancel to quit.";
// This question belongs to listed files that fail, so in the rows it follows a progress popup.
// kChanged belongs to the key, the list or its signature, and comes with no popup because no entry
// has been looked at yet. Both are compared as whole texts, so a change of wording in the launcher
// has to be made here too.
const char kCorrupted[] =
    "One or more files seem to be corrupted or missing. Click OK to restore the file(s), or Cancel to Quit.";
const char kDisconnect[] =
    "To help us detect and solve network related problems, a report can be automatically sent to Tarvex. These "
    "reports will include some technical information about your system. To toggle sending or no sending of reports, "
    "see the option at 'Settings->Advanced Settings' in the Launcher.\n\nDo you wish to send automatic 'connection "
    "lost' reports?";
// The part after the colon is what Install writes to client/version.id, without its line end. A
// row that writes another version has to spell out its own expected argument.
const char kMaintenance[] = "MAINTENANCE:16.4.1";
// Rows that build a list from single entries start with this line. It begins with "#", so it is
// not counted as an entry: a header and three files still show "1 / 3".
const char kListHeader[] = "# Velmora Online installation checksums\n";

// The stand-in patcher: one line per start, its arguments separated by tabs.
const char kPatcher[] =
    "#!/bin/sh\n"
    "IFS=\"$(printf '\\t')\"\n"
    "printf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/patcher.calls\"\n";

// Runs a shell command and returns its standard output without the trailing line ends, so a
// printed digest can be put straight into a list entry. Standard error is not captured unless the
// command itself adds 2>&1. A command that fails throws, which stops a fixture from going on half
// built.
std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + cmd);
  char buf[4096];
  // Appends by count and not as a C string, so zero bytes in the output survive. A read of 0 ends
  // the loop, which means the pipe is drained before it is closed.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // pclose gives the wait status, so a nonzero exit and a death by signal both end up here.
  if (::pclose(p) != 0) throw std::runtime_error("failed: " + cmd);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Single quotes keep blanks, dollar signs and backslashes in a path away from the shell. The path
// itself must not contain a single quote, as that would end the quoting early.
std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string Signer() { return Quoted(VELMORA_SIGNER); }

// One small key pair per test process: only the check's plumbing is under test here.
const fs::path& Keys() {
  // Function-local statics last until the process ends, so every Install copies the same public
  // key and Sign can use the matching private one at any later time.
  static TempDir keys;
  static std::once_flag once;
  // If key generation throws, call_once leaves the flag unset and the next caller tries again
  // instead of going on with an empty folder.
  std::call_once(once, [] { Capture(Signer() + " keygen " + Quoted(keys.Path()) + " 1024"); });
  return keys.Path();
}

void MakeExecutable(const fs::path& p) {
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// Velmora.exe at the root beside the patcher, the data below cd_image/, the client and
// the log in client/; the root is also the working folder. The list covers the patcher
// and data/. The root sits one level below a private folder, so paths that climb out of
// the installation still land in this test's own files.
class Install {
 public:
  // canonical needs a path that exists, so it is applied to the temporary folder before "inst" is
  // appended. It also resolves symbolic links, which gives the expected log paths one fixed
  // spelling.
  Install() : m_root(fs::canonical(m_base.Path()) / "inst") {
    fs::create_directories(m_root);
    std::error_code ec;
    // A hard link avoids copying the executable for every row, and the error_code form lets a
    // failure, such as a temporary folder on another file system, fall through to a copy. Linked,
    // the file is the built executable itself, so a row must not write into Velmora.exe.
    fs::create_hard_link(VELMORA_EXE, m_root / "Velmora.exe", ec);
    if (ec) fs::copy_file(VELMORA_EXE, m_root / "Velmora.exe");
    WriteExecutable("VelmoraPatcher.exe", kPatcher);
    WriteExecutable("client/client.exe", kPatcher);
    Write("client/version.id", "16.4.1\r\n");
    fs::create_directories(m_root / "client/Prefs");
    fs::create_directories(m_root / "cd_image/Gui/Default");
    fs::copy_file(fs::path(VELMORA_SOURCE_DIR) / "tools/demo-data/MainPrefs.xml",
                  m_root / "cd_image/Gui/Default/MainPrefs.xml");
    // The skins hold only a word of text. The headless rows reach the main window with them, so
    // for these runs it is enough that the files are there.
    for (const char* skin : {"bg.bmp", "prg.bmp", "btn.ico"}) Write("cd_image/data/launcher/skins/" + std::string(skin), "skin");
    Write("cd_image/data/launcher/Timeouts.ini", "General=5\r\n");
    fs::copy_file(Keys() / "tarvex.pub", m_root / "cd_image/data/launcher/tarvex.pub");
    // Ties the public key to this installation: once tarvex.pub no longer has the digest written
    // here, the run stops at the key and never gets to the signature or the list. It has to be
    // written from the same key file that is copied in the line above.
    Write("cd_image/data/launcher/Site.ini", "KeyDigest=" + Digest(Keys() / "tarvex.pub") + "\r\n");
    Write("data/gui/x.bmp", "BM a small bitmap\n");
    Write("data/world.dat", "world v1\n");
    // A backup left by an earlier patch: gone only once the installation is found whole.
    Write("client/PatchesUndo/sub/old.bak", "old backup\n");
    // Has to come after the patcher and the data files are written, because the list records
    // digests of what is on disk at this moment. The result has three entries: the patcher,
    // data/gui/x.bmp and data/world.dat.
    Relist();
    // The scratch folder lies beside the installation, so nothing put there can show up inside it.
    fs::create_directories(m_base.Path() / "scratch");
  }

  const fs::path& Base() const { return m_base.Path(); }
  std::string E() const { return m_root.string() + "/"; }
  std::string K() const { return E() + "cd_image/data/launcher/"; }

  void Write(const std::string& rel, const std::string& bytes) const { WriteText(m_root / rel, bytes); }
  // Sets the mode after writing, so the file is executable whether it was new or replaced.
  void WriteExecutable(const std::string& rel, const std::string& bytes) const {
    Write(rel, bytes);
    MakeExecutable(m_root / rel);
  }
  // A missing file reads as a marker text, which keeps it apart from an empty one. The row with
  // the zero-length patcher depends on this: it expects "" and would fail if the file had been
  // deleted.
  std::string Read(const std::string& rel) const { return Exists(rel) ? ReadText(m_root / rel) : "<missing>"; }
  bool Exists(const std::string& rel) const { return fs::exists(m_root / rel); }
  void Remove(const std::string& rel) const { fs::remove(m_root / rel); }
  // Changes the content but not the length, so only a digest can tell: "world v1" becomes "vorld
  // v1", as 0x77 turns into 0x76. The file must exist and hold at least one byte. A second call
  // puts the old byte back.
  void FlipFirstByte(const std::string& rel) const {
    std::string bytes = Read(rel);
    bytes[0] ^= 0x01;
    Write(rel, bytes);
  }

  // The list as the publisher makes it, signed.
  void Relist() const {
    const std::string list = K() + "checksums.chk";
    // The order of the arguments puts the patcher's entry first, and the row where the check stops
    // at "1 / 3" relies on that. The signer's messages are folded into the captured text, which is
    // dropped here, so they stay out of the test output.
    Capture(Signer() + " list " + Quoted(m_root) + " " + Quoted(list) + " VelmoraPatcher.exe data 2>&1");
    Sign();
  }
  // A list of our own making, signed.
  void SignList(const std::string& text) const {
    // For lists whose content is odd but whose signature is good. A row that wants a stale
    // signature uses Write on the list instead and leaves the old signature beside it.
    Write("cd_image/data/launcher/checksums.chk", text);
    Sign();
  }
  std::string ListText() const { return Read("cd_image/data/launcher/checksums.chk"); }
  std::string Digest(const fs::path& file) const {
    // Relative names are taken from the installation root. Absolute ones are used as they are,
    // which is how the key outside the installation gets its digest.
    return Capture(Signer() + " digest " + Quoted(file.is_absolute() ? file : m_root / file));
  }
  // The digest is taken when this is called, so a file changed after its entry was made fails the
  // check.
  std::string Entry(const std::string& rel) const { return rel + ":" + Digest(rel) + "\n"; }

  RunResult Run(const std::vector<std::string>& words, const std::string& script) const {
    return apptest::RunLauncher((m_root / "Velmora.exe").string(), words, script, m_root, m_base.Path() / "scratch");
  }

  // Velmora.err without its time stamps, one entry per text line.
  std::vector<std::string> Log() const {
    // Empty lines are kept, since a passed check ends with one and kPassed expects it. Lines
    // without a stamp, such as the later lines of a longer message, go through unchanged. With no
    // log at all the result is the single line "<missing>".
    std::vector<std::string> lines;
    std::istringstream in(Read("client/Velmora.err"));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A stamp is exactly eleven characters, such as "[00:00:00] ", with its marks at positions
      // 0, 3, 6, 9 and 10. Testing all of them keeps a message that merely starts with a bracket
      // from being cut.
      if (line.size() >= 11 && line[0] == '[' && line[3] == ':' && line[6] == ':' && line[9] == ']' && line[10] == ' ')
        line.erase(0, 11);
      lines.push_back(line);
    }
    return lines;
  }

  // The launcher does not wait for the patcher: wait (at most 10 s) for `expected` starts.
  std::vector<std::string> PatcherCalls(std::size_t expected) const {
    auto lines = [&] {
      std::vector<std::string> out;
      std::istringstream in(ReadText(m_root / "patcher.calls"));
      for (std::string line; std::getline(in, line);) out.push_back(line);
      return out;
    };
    // With nothing expected the condition holds at once and the file is looked at without waiting.
    // The result of the wait is not used: the lines are read again afterwards, so a start that
    // never came or one too many shows up in the caller's comparison.
    test::WaitFor([&] { return lines().size() >= expected; }, std::chrono::seconds(10), std::chrono::milliseconds(10));
    return lines();
  }

 private:
  // Signs whatever checksums.chk holds now with the private key, which stays in the key folder.
  // The installation itself has only the public half.
  void Sign() const {
    Capture(Signer() + " sign " + Quoted(Keys() / "tarvex.key") + " " + Quoted(K() + "checksums.chk") + " 2>&1");
  }

  // Must stay above m_root: members are initialised in the order they are declared, and m_root is
  // worked out from this folder's path.
  TempDir m_base;
  fs::path m_root;
};

// --- the transcript, one short text per event -------------------------------------

std::string NumberField(const std::string& line, const std::string& name) {
  // Reads an unquoted value up to the next comma or closing brace: from
  // {"template":140,"position":3} the name "position" gives "3". An absent field gives an empty
  // text, which matches no expected number.
  const std::string key = "\"" + name + "\":";
  std::size_t at = line.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return line.substr(at, line.find_first_of(",}", at) - at);
}

// An event of a kind not handled here, or a popup with another template or action, is passed on as
// its raw line. Nothing is dropped, so anything a row did not expect makes the comparison fail.
std::vector<std::string> Events(const RunResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.events) {
    const std::string event = e.Field("event");
    if (event == "message")
      out.push_back("message " + e.Field("buttons") + " " + e.Field("answer") + ": " + e.Field("text"));
    else if (event == "popup" && NumberField(e.line, "template") == "140" && e.Field("action") == "open")
      out.push_back("open " + e.Field("caption"));
    else if (event == "popup" && NumberField(e.line, "template") == "140" && e.Field("action") == "close")
      out.push_back("close " + e.Field("caption") + " @" + NumberField(e.line, "position"));
    else if (event == "dialog")
      out.push_back("dialog " + NumberField(e.line, "template") + " " + e.Field("result"));
    else
      out.push_back(e.line);
  }
  return out;
}

using Lines = std::vector<std::string>;

Lines Cat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Builds the same text as the message branch of Events: buttons, answer, then the words shown.
std::string Box(const std::string& buttons, const std::string& answer, const std::string& text) {
  return "message " + buttons + " " + answer + ": " + text;
}

// The popup opens on the first entry and closes on the last: Check(3) gives "( 1 / 3 )" and then
// "( 3 / 3 ) @3". This also holds when entries fail, because the check runs on to the end. Rows
// where it stops early or a message comes in between spell out their own lines.
Lines Check(unsigned n) {
  const std::string all = std::to_string(n);
  return {"open Checking integrity ( 1 / " + all + " )", "close Checking integrity ( " + all + " / " + all + " ) @" + all};
}

// The number is the count of lines in the command file, including those that hold no usable
// command. The five-line Rename.ini with one unreadable and one empty line closes at @5.
Lines Patch(unsigned lines) {
  return {"open Performing patch cleanup...", "close Performing patch cleanup... @" + std::to_string(lines)};
}

// The first run of an installation reaches the main window through the disconnect
// question; the empty rest of the script declines it and closes the window.
const Lines kMainWindow = {Box("yesno", "no", kDisconnect), "dialog 102 cancel"};

// --- the error log ----------------------------------------------------------------

const Lines kPassed = {"Checking integrity of files:", "No problems found.", ""};
// The cleaning goes from the folder into its subfolder and removes the one old backup there. It
// shows up in rows that reach the main window, and is absent from those that end at a question.
const Lines kCleaned = {"Cleaning folder '{E}client/PatchesUndo/*.*'", "Cleaning folder '{E}client/PatchesUndo/sub/*.*'",
                        "Removed backed up file (obsolete): {E}client/PatchesUndo/sub/old.bak"};
// Logged for more than an absent file: a zero-length patcher, and a listed one whose digest
// differs, give the same text.
const char kPatcherMissing[] = "The file {E}VelmoraPatcher.exe is missing. Trying to copy from PatchesUndo.";
const char kPatcherRestored[] = "{E}VelmoraPatcher.exe was copied from PatchesUndo.";
// The outcome when there is no backup to copy from. No question is asked in that case, and the run
// goes on to the main window.
const char kPatcherToDownload[] = "Couldn't find '{E}VelmoraPatcher.exe' ; it has to be downloaded.";

// Texts that only upkeep writes: none may follow the lines a row expects.
const char* const kUpkeepTexts[] = {
    "Checking integrity",  "Checksum for file", "Error checksumming", "Error in checksumfile", "No problems found",
    "Cleaning folder",     "Removed backed up", "The file ",          "Couldn't find '",       "Your installation",
    "Refused patch",       "Couldn't (re)move", "Couldn't backup",    "(Cmd:",                 "Fatal Error",
    "Could not start program"};

std::string Expand(std::string text, const Install& inst) {
  const std::pair<const char*, std::string> marks[] = {
      {"{E}", inst.E()}, {"{K}", inst.K()}, {"{B}", inst.Base().string()}};
  // Replaces each mark until none is left, so "{E}a and {E}b" has both filled in. A value must not
  // contain its own mark, or the inner loop would never end.
  for (const auto& [mark, value] : marks)
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, std::string(mark).size(), value);
  return text;
}

// --- the rows -----------------------------------------------------------------------

struct Row {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits or
  // underscores. The rows use designated initialisers, which must follow the order of these
  // fields. A field left out still counts: by default a row asserts that nothing was printed, no
  // patcher was started and no Maintenance.dat was written.
  std::string name{};
  std::function<void(const Install&)> setup{};
  // With this word the licence dialog is not shown, so a script's first answer goes to the first
  // upkeep question.
  std::vector<std::string> words = {"nonda"};
  std::string script{};  // the answers, in order
  Lines events{};        // the whole transcript
  Lines log{};           // the log's first lines, exactly; marks {E} {K} {B}
  std::optional<std::string> maintenance{};  // Maintenance.dat; nullopt: not written
  Lines patcher{};                           // the patcher's starts
  bool backupsCleaned = false;               // client/PatchesUndo emptied
  std::string stdoutText{};                  // marks as in log
  std::function<void(const Install&)> after{};
};

// GoogleTest finds this by name and uses it to print a failing row. Without it the message would
// show the bytes of the structure.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string Upper(std::string s) {
  // toupper is defined only for values of unsigned char and EOF, so a negative char has to be
  // converted first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<Row> Rows() {
  // Trouble with either the list or its signature asks for both files, separated by a blank, as
  // the two are only of use as a matching pair.
  const std::string listItems = "checksums.chk checksums.chk.sig";
  std::vector<Row> rows = {
      {.name = "AllPass",
       .events = Cat({Check(3), kMainWindow}),
       .log = Cat({kPassed, kCleaned}),
       .backupsCleaned = true},

      {.name = "PatcherMissingRestoredFromBackup",
       .setup =
           [](const Install& i) {
             // This is the PatchesUndo at the root, where patch backups go. The one under client/
             // is the folder that gets emptied after a passed check.
             i.WriteExecutable("PatchesUndo/VelmoraPatcher.exe", kPatcher);
             i.Remove("VelmoraPatcher.exe");
           },
       .events = Cat({Check(3), kMainWindow}),
       .log = Cat({{kPatcherMissing, kPatcherRestored}, kPassed, kCleaned}),
       .backupsCleaned = true,
       .after =
           [](const Install& i) {
             EXPECT_EQ(i.Read("VelmoraPatcher.exe"), kPatcher);
             // The backup is copied and not moved, and the cleaning of client/PatchesUndo leaves
             // it alone, so it can serve again.
             EXPECT_EQ(i.Read("PatchesUndo/VelmoraPatcher.exe"), kPatcher);
           }},

      // The restored patcher is the one the repair then starts.
      {.name = "RestoredPatcherRunsTheRepair",
       .setup =
           [](const Install& i) {
             // A start is recorded only when the script really runs, so the expected patcher line
             // also shows that the restored copy can be executed.
             i.WriteExecutable("PatchesUndo/VelmoraPatcher.exe", kPatcher);
             i.Remove("VelmoraPatcher.exe");
             i.FlipFirstByte("data/world.dat");
           },
       .script = "ok\n",
       .events = Cat({Check(3), {Box("okcancel", "ok", kCorrupted)}}),
       .log = {kPatcherMissing, kPatcherRestored, "Checking integrity of files:",
               "Checksum for file 'data/world.dat' failed"},
       .maintenance = "data/world.dat",
       .patcher = {kMaintenance}},

      // The check ends at once; the main window is left to download the patcher.
      {.name = "PatcherMissingWithoutBackup",
       .setup = [](const Install& i) { i.Remove("VelmoraPatcher.exe"); },
       .events = kMainWindow,
       .log = Cat({{kPatcherMissing, kPatcherToDownload}, kCleaned}),
       .backupsCleaned = true,
       .after = [](const Install& i) { EXPECT_FALSE(i.Exists("VelmoraPatcher.exe")); }},

      {.name = "PatcherZeroLengthCountsAsMissing",
       .setup = [](const Install& i) { i.Write("VelmoraPatcher.exe", ""); },
       .events = kMainWindow,
       .log = Cat({{kPatcherMissing, kPatcherToDownload}, kCleaned}),
       .backupsCleaned = true,
       .after = [](const Install& i) { EXPECT_EQ(i.Read("VelmoraPatcher.exe"), ""); }},

      {.name = "PatcherZeroLengthReplacedByBackup",
       .setup =
           [](const Install& i) {
             i.WriteExecutable("PatchesUndo/VelmoraPatcher.exe", kPatcher);
             i.Write("VelmoraPatcher.exe", "");
           },
       .events = Cat({Check(3), kMainWindow}),
       .log = Cat({{kPatcherMissing, kPatcherRestored}, kPassed, kCleaned}),
       .backupsCleaned = true,
       .after = [](const Install& i) { EXPECT_EQ(i.Read("VelmoraPatcher.exe"), kPatcher); }},

      {.name = "KeyFileChanged",
       .setup = [](const Install& i) { i.Write("cd_image/data/launcher/tarvex.pub", i.Read("cd_image/data/launcher/tarvex.pub") + "00"); },
       .script = "ok\n",
       .events = {Box("okcancel", "ok", kChanged)},
       .log = {"Checksum for file '{K}tarvex.pub' failed", kChanged},
       .maintenance = "tarvex.pub",
       .patcher = {kMaintenance}},

      {.name = "KeyFileMissingCancelled",
       .setup = [](const Install& i) { i.Remove("cd_image/data/launcher/tarvex.pub"); },
       .script = "cancel\n",
       .events = {Box("okcancel", "cancel", kChanged)},
       .log = {"Error checksumming file '{K}tarvex.pub'", "Checksum for file '{K}tarvex.pub' failed", kChanged},
       .stdoutText = "{K}tarvex.pub can't be opened\n"},

      {.name = "ListMissing",
       .setup = [](const Install& i) { i.Remove("cd_image/data/launcher/checksums.chk"); },
       .script = "ok\n",
       .events = {Box("okcancel", "ok", kChanged)},
       .log = {kChanged},
       .maintenance = listItems,
       .patcher = {kMaintenance}},

      {.name = "SignatureMissingCancelled",
       .setup = [](const Install& i) { i.Remove("cd_image/data/launcher/checksums.chk.sig"); },
       .script = "cancel\n",
       .events = {Box("okcancel", "cancel", kChanged)},
       .log = {kChanged}},

      {.name = "ListEditedAfterSigning",
       .setup =
           [](const Install& i) {
             // Written without signing again, so the old signature no longer fits the text. The
             // added file does not exist, yet nothing is logged about it: the run stops at the
             // signature before looking at any entry.
             i.Write("cd_image/data/launcher/checksums.chk", i.ListText() + "data/extra.dat:" + std::string(32, '0') + "\n");
           },
       .script = "ok\n",
       .events = {Box("okcancel", "ok", kChanged)},
       .log = {kChanged},
       .maintenance = listItems,
       .patcher = {kMaintenance}},

      {.name = "SignatureOneByteShort",
       .setup =
           [](const Install& i) {
             std::string sig = i.Read("cd_image/data/launcher/checksums.chk.sig");
             while (!sig.empty() && std::isspace(static_cast<unsigned char>(sig.back()))) sig.pop_back();
             // The signature is hex text, so taking off two digits removes one byte: "abcd" would
             // become "ab". Trailing white space goes first, since otherwise the cut could hit the
             // line end and leave the signature whole.
             i.Write("cd_image/data/launcher/checksums.chk.sig", sig.substr(0, sig.size() - 2) + "\n");
           },
       .script = "ok\n",
       .events = {Box("okcancel", "ok", kChanged)},
       .log = {kChanged},
       .maintenance = listItems,
       .patcher = {kMaintenance}},

      {.name = "SignatureNotHex",
       .setup = [](const Install& i) { i.Write("cd_image/data/launcher/checksums.chk.sig", "not a signature\n"); },
       .script = "ok\n",
       .events = {Box("okcancel", "ok", kChanged)},
       .log = {kChanged},
       .maintenance = listItems,
       .patcher = {kMaintenance}},

      // A blank then "#" is an entry, and without ":" a mangled one; it is reported at its
      // place and does not fail the check. A "#" line is skipped even with a ":" in it.
      {.name = "MangledEntry",
       .setup =
           [](const Install& i) {
             // Four entries are counted: the patcher, the mangled line and the two data files. The
             // header, the "# note" line and the empty line are not. The expected message has two
             // blanks before "#no colon", one from the sentence and one from the entry itself.
             i.SignList(kListHeader + i.Entry("VelmoraPatcher.exe") + " #no colon\n# note: skipped\n\n" +
                        i.Entry("data/gui/x.bmp") + i.Entry("data/world.dat"));
           },
       .script = "ok\n",
       .events = Cat({{"open Checking integrity ( 1 / 4 )",
                       Box("ok", "ok", "Error in checksumfile: Entry for  #no colon is mangled."),
                       "close Checking integrity ( 4 / 4 ) @4"},
                      kMainWindow}),
       .log = Cat({{"Checking integrity of files:", "Error in checksumfile: Entry for  #no colon is mangled."},
                   {"No problems found.", ""},
                   kCleaned}),
       .backupsCleaned = true},

      // A list saved with Windows line ends: the CR is no part of a digest.
      {.name = "ListWithCrLfLineEnds",
       .setup =
           [](const Install& i) {
             std::string list;
             // The conversion comes before the signing, so the signature covers the CR bytes and
             // only the reading of the entries is put to the test.
             for (char c : i.ListText()) list += c == '\n' ? std::string("\r\n") : std::string(1, c);
             i.SignList(list);
           },
       .events = Cat({Check(3), kMainWindow}),
       .log = Cat({kPassed, kCleaned}),
       .backupsCleaned = true},

      {.name = "UpperCaseDigest",
       .setup =
           [](const Install& i) {
             // The file is untouched and the digest has the right value, so the expected failure
             // shows that digests are compared as text, with case counting.
             i.SignList(kListHeader + i.Entry("VelmoraPatcher.exe") + i.Entry("data/gui/x.bmp") + "data/world.dat:" +
                        Upper(i.Digest("data/world.dat")) + "\n");
           },
       .script = "ok\n",
       .events = Cat({Check(3), {Box("okcancel", "ok", kCorrupted)}}),
       .log = {"Checking integrity of files:", "Checksum for file 'data/world.dat' failed"},
       .maintenance = "data/world.dat",
       .patcher = {kMaintenance}},

      {.name = "DigestWithTrailingBlank",
       .setup =
           [](const Install& i) {
             // The blank before the line end stays part of the digest, so a file that is intact is
             // reported as failed.
             i.SignList(kListHeader + i.Entry("VelmoraPatcher.exe") + "data/gui/x.bmp:" + i.Digest("data/gui/x.bmp") +
                        " \n" + i.Entry("data/world.dat"));
           },
       .script = "cancel\n",
       .events = Cat({Check(3), {Box("okcancel", "cancel", kCorrupted)}}),
       .log = {"Checking integrity of files:", "Checksum for file 'data/gui/x.bmp' failed"},
       .maintenance = "data/gui/x.bmp"},

      // An absolute path, and one with a drive letter: split at the colon after the
      // letter (here the drive-letter path names a folder "C:" in the working folder).
      {.name = "AbsolutePathEntries",
       .setup =
           [](const Install& i) {
             i.Write("data2/abs.dat", "absolute\n");
             // On Linux this is an ordinary relative path, so the folder "C:" is created below the
             // root, which is also the working folder. With the file above it, two entries join
             // the usual three, hence Check(5).
             i.Write("C:/Games/x.dat", "drive letter\n");
             i.SignList(i.ListText() + i.E() + "data2/abs.dat:" + i.Digest("data2/abs.dat") + "\n" +
                        i.Entry("C:/Games/x.dat"));
           },
       .events = Cat({Check(5), kMainWindow}),
       .log = Cat({kPassed, kCleaned}),
       .backupsCleaned = true},

      {.name = "FailedAbsolutePathIsTheMaintenanceItem",
       .setup =
           [](const Install& i) {
             i.Write("data2/abs.dat", "absolute\n");
             i.SignList(i.ListText() + i.E() + "data2/abs.dat:" + i.Digest("data2/abs.dat") + "\n");
             // Comes after the signing, so the list holds the digest of the undamaged file. The
             // path then appears in Maintenance.dat just as the list spells it, absolute.
             i.FlipFirstByte("data2/abs.dat");
           },
       .script = "cancel\n",
       .events = Cat({Check(4), {Box("okcancel", "cancel", kCorrupted)}}),
       .log = {"Checking integrity of files:", "Checksum for file '{E}data2/abs.dat' failed"},
       .maintenance = "{E}data2/abs.dat"},

      {.name = "FlippedByteAsksForRepair",
       .setup = [](const Install& i) { i.FlipFirstByte("data/gui/x.bmp"); },
       .script = "ok\n",
       .events = Cat({Check(3), {Box("okcancel", "ok", kCorrupted)}}),
       .log = {"Checking integrity of files:", "Checksum for file 'data/gui/x.bmp' failed"},
       .maintenance = "data/gui/x.bmp",
       .patcher = {kMaintenance}},

      // The version comes from a file: a blank in it must not split the patcher's argument.
      {.name = "RepairWithBlankInVersion",
       .setup =
           [](const Install& i) {
             // The calls file puts a tab between arguments, so one argument reads
             // "MAINTENANCE:16.4.1 beta". Had it been split, a tab would stand in place of the
             // blank.
             i.Write("client/version.id", "16.4.1 beta\r\n");
             i.FlipFirstByte("data/gui/x.bmp");
           },
       .script = "ok\n",
       .events = Cat({Check(3), {Box("okcancel", "ok", kCorrupted)}}),
       .log = {"Checking integrity of files:", "Checksum for file 'data/gui/x.bmp' failed"},
       .maintenance = "data/gui/x.bmp",
       .patcher = {"MAINTENANCE:16.4.1 beta"}},

      // The list is written before the question, so the patcher finds it next time.
      {.name = "CancelledRepairStillLeavesMaintenanceList",
       .setup =
           [](const Install& i) {
             // Pairs a missing file with a changed one to show the difference: the missing one
             // gives an extra log line and a line on standard output. Both are named in
             // Maintenance.dat in the order of the list.
             i.Remove("data/gui/x.bmp");
             i.FlipFirstByte("data/world.dat");
           },
       .script = "cancel\n",
       .events = Cat({Check(3), {Box("okcancel", "cancel", kCorrupted)}}),
       .log = {"Checking integrity of files:", "Error checksumming file 'data/gui/x.bmp'",
               "Checksum for file 'data/gui/x.bmp' failed", "Checksum for file 'data/world.dat' failed"},
       .maintenance = "data/gui/x.bmp data/world.dat",
       .stdoutText = "data/gui/x.bmp can't be opened\n"},

      // A listed patcher that differs is replaced by its backup and still reported.
      {.name = "ListedPatcherDiffersRestoredFromBackup",
       .setup =
           [](const Install& i) {
             i.WriteExecutable("PatchesUndo/VelmoraPatcher.exe", kPatcher);
             i.WriteExecutable("VelmoraPatcher.exe", "#!/bin/sh\n# not the published patcher\n");
           },
       .script = "cancel\n",
       .events = Cat({Check(3), {Box("okcancel", "cancel", kCorrupted)}}),
       .log = {"Checking integrity of files:", "Checksum for file 'VelmoraPatcher.exe' failed", kPatcherMissing,
               kPatcherRestored},
       .maintenance = "VelmoraPatcher.exe",
       .after = [](const Install& i) { EXPECT_EQ(i.Read("VelmoraPatcher.exe"), kPatcher); }},

      // Without a backup the check stops at the patcher's entry, the first in the list.
      {.name = "ListedPatcherDiffersWithoutBackup",
       .setup = [](const Install& i) { i.WriteExecutable("VelmoraPatcher.exe", "#!/bin/sh\n# not the published patcher\n"); },
       .events = Cat({{"open Checking integrity ( 1 / 3 )", "close Checking integrity ( 1 / 3 ) @0"}, kMainWindow}),
       .log = Cat({{"Checking integrity of files:", "Checksum for file 'VelmoraPatcher.exe' failed", kPatcherMissing,
                    kPatcherToDownload},
                   kCleaned}),
       .backupsCleaned = true,
       .after = [](const Install& i) { EXPECT_FALSE(i.Exists("VelmoraPatcher.exe")); }},

      // --- patch finalisation --------------------------------------------------------

      // The list already describes the patched installation, so the check passes after
      // the command file ran; its backups stay in the launcher's PatchesUndo.
      {.name = "RenameIniProcessedAtStart",
       .setup =
           [](const Install& i) {
             i.Write("data/world.dat", "world v2\n");
             i.Relist();
             // The order matters here. The list was made while world.dat held version 2, and only
             // then is version 1 put back, so the check can pass only if the command file has been
             // carried out first.
             i.Write("data/world.dat", "world v1\n");
             i.Write("data/world.dat.new", "world v2\n");
             i.Write("stale.dat", "stale\n");
             i.WriteExecutable("tools/mark.sh", "#!/bin/sh\necho ran >> \"$(dirname \"$0\")/../run.marker\"\n");
             // Each command is "target=source" with Windows separators: the first line replaces
             // world.dat, "nul" moves a file away to the backups and "run" starts a script. The
             // fourth line has no "=" and is logged as skipped. The fifth is empty and is counted
             // but not logged.
             i.Write("Rename.ini",
                     "data\\world.dat=data\\world.dat.new\r\nnul=stale.dat\r\nrun=tools\\mark.sh\r\nno command\r\n\r\n");
           },
       .events = Cat({Patch(5), Check(3), kMainWindow}),
       .log = Cat({{"Skipped line 4 of '{E}Rename.ini': 'no command'"}, kPassed, kCleaned}),
       .backupsCleaned = true,
       .after =
           [](const Install& i) {
             EXPECT_EQ(i.Read("data/world.dat"), "world v2\n");
             EXPECT_FALSE(i.Exists("data/world.dat.new"));
             EXPECT_EQ(i.Read("PatchesUndo/world.dat"), "world v1\n");
             EXPECT_FALSE(i.Exists("stale.dat"));
             EXPECT_EQ(i.Read("PatchesUndo/stale.dat"), "stale\n");
             EXPECT_FALSE(i.Exists("Rename.ini"));
             EXPECT_EQ(i.Read("PatchesUndo/Rename.ini"),
                       "data\\world.dat=data\\world.dat.new\r\nnul=stale.dat\r\nrun=tools\\mark.sh\r\nno command\r\n\r\n");
             // The script finds this file from its own location, tools/../run.marker. A single
             // "ran" shows that it was started exactly once.
             EXPECT_EQ(i.Read("run.marker"), "ran\n");
           }},

      // A launcher killed after backing up world.dat left the record of what was still to
      // run: the next start finishes it before the check, which then passes.
      {.name = "UnfinishedPatchResumedAtStart",
       .setup =
           [](const Install& i) {
             i.Write("data/world.dat", "world v2\n");
             i.Relist();
             i.Remove("data/world.dat");
             i.Write("data/world.dat.new", "world v2\n");
             // The state after the backup step: version 1 is already in PatchesUndo and nothing
             // stands at data/world.dat. Repeating the command therefore logs a failed backup, but
             // still moves the new file into place and leaves this older copy as it was.
             i.Write("PatchesUndo/world.dat", "world v1\n");
             i.Write("PatchesUndo/Rename.ini.pending", "data\\world.dat=data\\world.dat.new\n");
           },
       .events = Cat({Patch(1), Check(3), kMainWindow}),
       .log = Cat({{"Resuming the unfinished patch recorded in '{E}PatchesUndo/Rename.ini.pending'",
                    "Couldn't backup '{E}data/world.dat' to '{E}PatchesUndo/world.dat'"},
                   kPassed,
                   kCleaned}),
       .backupsCleaned = true,
       .after =
           [](const Install& i) {
             EXPECT_EQ(i.Read("data/world.dat"), "world v2\n");
             EXPECT_EQ(i.Read("PatchesUndo/world.dat"), "world v1\n");
             EXPECT_FALSE(i.Exists("PatchesUndo/Rename.ini.pending"));
           }},

      // Under /Automation the launcher ends right after the commands and hands back to
      // the patcher; the damaged file shows that no check ran.
      {.name = "RenameIniUnderAutomationRestartsPatcher",
       .setup =
           [](const Install& i) {
             i.Write("stale.dat", "stale\n");
             i.Write("Rename.ini", "nul=stale.dat\r\n");
             i.FlipFirstByte("data/gui/x.bmp");
           },
       .words = {"/BackupPath", "D:\\Backup Folder", "/Automation"},
       .events = Patch(1),
       .log = {},
       .patcher = {"1\tD:\\Backup Folder"},
       .after =
           [](const Install& i) {
             EXPECT_FALSE(i.Exists("stale.dat"));
             EXPECT_EQ(i.Read("PatchesUndo/stale.dat"), "stale\n");
             EXPECT_FALSE(i.Exists("Rename.ini"));
           }},

      // The patcher's words go back to it as the words it gave, whatever they hold: a
      // folder written with its closing backslash, a quote, a blank.
      {.name = "RestartKeepsBackupPathEndingInBackslash",
       .setup = [](const Install& i) { i.Write("Rename.ini", "nul=stale.dat\r\n"); },
       .words = {"/BackupPath", "D:\\Backup\\", "/Automation"},
       .events = Patch(1),
       .log = {"Couldn't (re)move '{E}stale.dat' to '{E}PatchesUndo/stale.dat'"},
       .patcher = {"1\tD:\\Backup\\"}},

      {.name = "RestartKeepsQuotedBackupPathOneArgument",
       .setup = [](const Install& i) { i.Write("Rename.ini", "nul=stale.dat\r\n"); },
       .words = {"/BackupPath", "/srv/x\" /evil \"y", "/Automation"},
       .events = Patch(1),
       .log = {"Couldn't (re)move '{E}stale.dat' to '{E}PatchesUndo/stale.dat'"},
       .patcher = {"1\t/srv/x\" /evil \"y"}},

      {.name = "RestartKeepsFirstWordWithBlankOneArgument",
       .setup = [](const Install& i) { i.Write("Rename.ini", "nul=stale.dat\r\n"); },
       .words = {"D:\\My Games\\client2.exe", "/Automation"},
       .events = Patch(1),
       .log = {"Couldn't (re)move '{E}stale.dat' to '{E}PatchesUndo/stale.dat'"},
       .patcher = {"D:\\My Games\\client2.exe\t1"}},

      // Paths that leave the installation are refused and touch nothing; the start goes on.
      {.name = "RenameIniRefusedPaths",
       .setup =
           [](const Install& i) {
             WriteText(i.Base() / "outside.dat", "not ours\n");
             // One command for each way out: a climbing path as the file to remove, a climbing
             // path as the source of a replacement, an absolute path and a drive letter. In the
             // second the target itself is inside, but the command is refused as a whole.
             i.Write("Rename.ini", "nul=..\\outside.dat\r\ndata\\gui\\x.bmp=..\\outside.dat\r\nnul=" +
                                       i.Base().string() + "/outside.dat\r\nrun=C:\\Windows\\evil.exe\r\n");
           },
       .events = Cat({Patch(4), Check(3), kMainWindow}),
       .log = Cat({{"Refused patch command 'nul=..\\outside.dat': '..\\outside.dat' is not a path inside '{E}'",
                    "Refused patch command 'data\\gui\\x.bmp=..\\outside.dat': '..\\outside.dat' is not a path "
                    "inside '{E}'",
                    "Refused patch command 'nul={B}/outside.dat': '{B}/outside.dat' is not a path inside '{E}'",
                    "Refused patch command 'run=C:\\Windows\\evil.exe': 'C:\\Windows\\evil.exe' is not a path "
                    "inside '{E}'"},
                   kPassed, kCleaned}),
       .backupsCleaned = true,
       .after =
           [](const Install& i) {
             EXPECT_EQ(ReadText(i.Base() / "outside.dat"), "not ours\n");
             EXPECT_FALSE(i.Exists("PatchesUndo/outside.dat"));
             // No backup of x.bmp means the second command was refused before its target was
             // moved. The passed check says the same, as x.bmp is a listed file.
             EXPECT_FALSE(i.Exists("PatchesUndo/x.bmp"));
           }},
  };
  return rows;
}

class UpkeepThroughLauncher : public ::testing::TestWithParam<Row> {};

TEST_P(UpkeepThroughLauncher, Outcome) {
  const Row& row = GetParam();
  Install inst;
  if (row.setup) row.setup(inst);
  const RunResult r = inst.Run(row.words, row.script);
  // A launcher ended by a signal makes the later comparisons meaningless, so the test stops here
  // and names the signal.
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exitStatus, 0);

  EXPECT_EQ(Events(r), row.events);

  const Lines log = inst.Log();
  Lines expected;
  for (const std::string& line : row.log) expected.push_back(Expand(line, inst));
  // The min keeps the end iterator inside a log that is shorter than expected. With five lines
  // expected and three present, head has three and the comparison prints the difference.
  const Lines head(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(log.size(), expected.size())));
  EXPECT_EQ(head, expected);
  for (std::size_t n = expected.size(); n < log.size(); ++n)
    for (const char* text : kUpkeepTexts)
      if (log[n].rfind(text, 0) == 0) ADD_FAILURE() << "unexpected upkeep line " << n + 1 << " in the log: " << log[n];

  EXPECT_EQ(r.stdoutText, Expand(row.stdoutText, inst));
  if (row.maintenance)
    EXPECT_EQ(inst.Read("Maintenance.dat"), Expand(*row.maintenance, inst));
  else
    EXPECT_FALSE(inst.Exists("Maintenance.dat"));
  EXPECT_EQ(inst.PatcherCalls(row.patcher.size()), row.patcher);

  // Works in both directions: the old backup has to be gone where the row says it was cleaned, and
  // still there where the run ended earlier.
  EXPECT_EQ(inst.Exists("client/PatchesUndo/sub/old.bak"), !row.backupsCleaned);
  EXPECT_TRUE(inst.Exists("client/PatchesUndo/sub"));  // folders stay
  if (row.after) row.after(inst);
}

INSTANTIATE_TEST_SUITE_P(Rows, UpkeepThroughLauncher, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// The demo installation as its generator signs it: it passes on every start, also after
// the launcher rewrote its own files at exit, until one byte of a listed file changes.
TEST(UpkeepDemoInstallation, PassesUntilAByteChanges) {
  const std::string tmpl = testsupport::TemplateInstallation();
  ASSERT_FALSE(tmpl.empty()) << "the demo generator failed";
  TempDir base;
  const fs::path root = fs::canonical(base.Path()) / "demo";
  // The test changes files and lets the launcher rewrite others, so it works on a copy and leaves
  // the template as it was.
  fs::copy(tmpl, root, fs::copy_options::recursive);
  fs::create_directories(base.Path() / "scratch");
  auto run = [&](const std::string& script) {
    return apptest::RunLauncher((root / "Velmora.exe").string(), {"nonda"}, script, root, base.Path() / "scratch");
  };
  const std::string list = ReadText(root / "cd_image/data/launcher/checksums.chk");
  // Counts line ends and takes off one for the header, so four lines mean three entries. It is
  // read once before the first start, and the same number is expected of every run.
  const auto entries = static_cast<unsigned>(std::count(list.begin(), list.end(), '\n') - 1);  // less the header

  for (const char* start : {"first", "second"}) {
    const RunResult r = run("");
    EXPECT_EQ(r.exitStatus, 0) << start;
    const Lines events = Events(r);
    ASSERT_GE(events.size(), 2u) << start;
    // Only the first two events and the last are compared, because the disconnect question comes
    // on a first start and not on later ones. The size test above keeps begin() + 2 within range.
    EXPECT_EQ(Lines(events.begin(), events.begin() + 2), Check(entries)) << start;
    EXPECT_EQ(events.back(), "dialog 102 cancel") << start;
    EXPECT_NE(ReadText(root / "client/Velmora.err").find("No problems found."), std::string::npos) << start;
  }

  std::string client = ReadText(root / "client/client.exe");
  // Flips one bit in the middle of the client, which keeps its length. This generated list covers
  // client/client.exe, while the small list made by Install does not.
  client[client.size() / 2] ^= 0x01;
  WriteText(root / "client/client.exe", client);
  const RunResult r = run("ok\n");
  EXPECT_EQ(Events(r), Cat({Check(entries), {Box("okcancel", "ok", kCorrupted)}}));
  EXPECT_EQ(ReadText(root / "Maintenance.dat"), "client/client.exe");
  // Waits for any maintenance start and not for the exact text, so a wrong argument is reported at
  // once along with the whole log instead of after ten seconds.
  test::WaitFor([&] { return ReadText(root / "patcher-calls.log").find("MAINTENANCE") != std::string::npos; },
                std::chrono::seconds(10), std::chrono::milliseconds(10));
  EXPECT_NE(ReadText(root / "patcher-calls.log").find("\"argv\": [\"MAINTENANCE:16.4.1\"]"), std::string::npos)
      << ReadText(root / "patcher-calls.log");
}

}  // namespace
