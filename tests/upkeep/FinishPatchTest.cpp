// SPDX-License-Identifier: MIT
// Finishing a patch from "Rename.ini": the commands, their backups, the retries against a
// locked file, and the paths a command file may not touch.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "support/FakeClock.h"
#include "support/FaultyFiles.h"
#include "platform/Text.h"
#include "support/TempFolder.h"
#include "upkeep/FinishPatch.h"
#include "upkeep/UpkeepFixture.h"
#include "upkeep/UpkeepState.h"

namespace fs = std::filesystem;
using upkeeptest::Installation;
using upkeeptest::JsonField;

namespace {

// Expected contents that stand for an absent file. The tests compare it directly with what
// inst.Read returns, so it has to be the same text Read gives for a file that does not exist.
constexpr const char* kMissing = "<missing>";

// Replaces every occurrence from left to right and returns the changed copy. The from text must
// not be empty: find would match an empty text at each position and the loop would not end.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that itself contains the
  // searched text is not expanded again. With "{E}" replaced by "/r/", a match at 0 makes the next
  // search start at 3.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// One installation with a fake clock; {E} in texts is the launcher's folder, {OUT} the
// name of a file beside the installation (outside it), {ABS} that file's full path.
class PatchEnv {
 public:
  // Installs the fake clock, so that pauses are counted in clock.m_slept, then puts a small file
  // next to the installation. Commands that try to climb out of the folder aim at that file, and
  // its unchanged text shows that they did not reach it.
  PatchEnv() {
    platform::SetClock(&clock);
    // Root() ends with a separator, as texts like "{E}new.dll" need, so parent_path only strips
    // that separator and root is still the installation's own folder. For "/tmp/inst/" root is
    // "/tmp/inst", m_outName "inst-outside.txt" and m_outPath "/tmp/inst-outside.txt", which a
    // command reaches as "..\inst-outside.txt".
    const fs::path root = fs::path(inst.Root()).parent_path();
    m_outName = root.filename().string() + "-outside.txt";
    m_outPath = root.parent_path().string() + "/" + m_outName;
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // test reads it.
    std::ofstream(m_outPath) << "outside";
  }
  // Unsets the clock and the file system that tests install through platform. The body runs before
  // the members are destroyed, so the fake clock still exists when platform lets go of it, and the
  // next test does not inherit a file system that fails calls.
  ~PatchEnv() {
    fs::remove(m_outPath);
    platform::SetFs(nullptr);
    platform::SetClock(nullptr);
  }
  std::string Expand(const std::string& s) const {
    return Replace(Replace(Replace(s, "{E}", inst.Root()), "{OUT}", m_outName), "{ABS}", m_outPath);
  }
  // Expands a whole expected log, entry by entry, keeping the order because the logs are compared
  // as ordered lists.
  std::vector<std::string> Expand(const std::vector<std::string>& v) const {
    std::vector<std::string> out;
    for (const std::string& s : v) out.push_back(Expand(s));
    return out;
  }
  std::string OutsideFile() const { return inst.Read(m_outPath); }
  // The progress popup's close event: its last position.
  std::string ProgressPosition() const {
    // Takes the first close event of a popup. Without one the result is empty, which differs from
    // the numbers the tests expect, so a popup that was never closed fails them.
    for (const std::string& line : inst.Transcript())
      if (JsonField(line, "event") == "popup" && line.find("\"action\":\"close\"") != std::string::npos) {
        std::size_t at = line.find("\"position\":");
        // 11 is the length of "position": with its quotes and colon, so the cut starts at the
        // value and ends before the next comma or brace. From "position":4} it returns 4, as text.
        return at == std::string::npos ? "" : line.substr(at + 11, line.find_first_of(",}", at) - at - 11);
      }
    return "";
  }

  Installation inst;
  testsupport::FakeClock clock;

 private:
  std::string m_outName, m_outPath;
};

// Without Rename.ini the call must leave no trace: no backup folder, no popup, no log line. The
// sleep count of 0 also pins that the 200 ms pause belongs to a command file that was found, so an
// ordinary start is not delayed.
TEST(FinishPatch, WithoutCommandFileNothingHappens) {
  PatchEnv env;
  env.inst.StartFrontEnd();
  const PatchOutcome patch = FinishPatch();
  EXPECT_FALSE(patch.found);
  EXPECT_FALSE(env.inst.Exists("PatchesUndo"));
  EXPECT_TRUE(env.inst.Transcript().empty());
  EXPECT_TRUE(env.inst.Log().empty());
  EXPECT_EQ(env.clock.m_sleeps, 0);
  EXPECT_FALSE(patch.lockedFatal);
}

// One run of FinishPatch on a fresh installation. Placeholders are expanded in commands and log
// only, so the names and contents in before and after are taken literally. The log is compared
// whole and in order, so an empty one means that nothing may be logged.
struct CommandCase {
  const char* name;
  std::map<std::string, std::string> before;  // files; a name ending in .sh is made executable
  std::string commands;
  // Only the files listed here are checked; one that a row leaves out may end up in any state
  // unnoticed.
  std::map<std::string, std::string> after;  // kMissing: must not exist
  std::vector<std::string> log;
};

// In a command the left side is the file to replace and the right side its replacement, while nul
// and run on the left, in either case, make the right side a file to remove or a program to start.
// The second row shows the flat backups: data/gui/x.bmp goes to PatchesUndo/x.bmp, and its v1
// overwrites the v0 there. Test Commands expects exactly 200 ms of waiting from each row, so a row
// that causes retries belongs in kFaultCases.
const CommandCase kCommandCases[] = {
    {"replace keeps the old file as its backup",
     {{"client.exe", "old"}, {"client.exe.new", "new"}, {"PatchesUndo/Rename.ini", "an older command file"}},
     "client.exe=client.exe.new\n",
     {{"client.exe", "new"}, {"client.exe.new", kMissing}, {"PatchesUndo/client.exe", "old"}},
     {}},
    {"backup under the name only, replacing an older one",
     {{"data/gui/x.bmp", "v1"}, {"data/gui/x.bmp.tmp", "v2"}, {"PatchesUndo/x.bmp", "v0"}},
     "data\\gui\\x.bmp=data\\gui\\x.bmp.tmp\r\n",
     {{"data/gui/x.bmp", "v2"}, {"PatchesUndo/x.bmp", "v1"}, {"data/gui/x.bmp.tmp", kMissing}},
     {}},
    // As editors write it: a byte-order mark switched off the first command, CR alone made
    // the file one line.
    {"a byte-order mark and lines ended by CR alone",
     {{"a.txt", "old a"}, {"a.txt.new", "new a"}, {"b.txt", "old b"}, {"b.txt.new", "new b"}},
     "\xef\xbb\xbf" "a.txt=a.txt.new\rb.txt=b.txt.new\r",
     {{"a.txt", "new a"}, {"b.txt", "new b"}, {"PatchesUndo/a.txt", "old a"}, {"PatchesUndo/b.txt", "old b"}},
     {}},
    {"a new file: one backup line, no pause",
     {{"new.dll.tmp", "n"}},
     "new.dll=new.dll.tmp\n",
     {{"new.dll", "n"}, {"PatchesUndo/new.dll", kMissing}},
     {"Couldn't backup '{E}new.dll' to '{E}PatchesUndo/new.dll'"}},
    {"the rest after the first = is the right side",
     {{"b=c.txt", "bc"}},
     "a.txt=b=c.txt",
     {{"a.txt", "bc"}},
     {"Couldn't backup '{E}a.txt' to '{E}PatchesUndo/a.txt'"}},
    // The old file is never backed up for a replacement that is not there.
    {"a missing replacement leaves the old file in place",
     {{"client.exe", "old"}, {"PatchesUndo/client.exe", "older backup"}},
     "client.exe=client.exe.new\n",
     {{"client.exe", "old"}, {"PatchesUndo/client.exe", "older backup"}},
     {"Couldn't find file to rename: \"{E}client.exe.new\"",
      "(Cmd: {E}client.exe ): Couldn't Rename {E}client.exe.new to {E}client.exe (Exception=2)"}},
    {"a missing replacement of a file not there yet",
     {},
     "new.dll=new.dll.tmp\n",
     {{"new.dll", kMissing}, {"PatchesUndo/new.dll", kMissing}},
     {"Couldn't find file to rename: \"{E}new.dll.tmp\"",
      "(Cmd: {E}new.dll ): Couldn't Rename {E}new.dll.tmp to {E}new.dll (Exception=2)"}},
    // Run again after the launcher was killed between a command and its crossing off,
    // a done command finds its work done and keeps the backup it made.
    {"a replace already done keeps its backup",
     {{"data/a.dat", "v2"}, {"PatchesUndo/a.dat", "v1"}},
     "data\\a.dat=data\\a.dat.new\n",
     {{"data/a.dat", "v2"}, {"PatchesUndo/a.dat", "v1"}},
     {"Couldn't find file to rename: \"{E}data/a.dat.new\"",
      "(Cmd: {E}data/a.dat ): Couldn't Rename {E}data/a.dat.new to {E}data/a.dat (Exception=2)"}},
    {"a replace broken off after its backup puts the new file in place",
     {{"data/a.dat.new", "v2"}, {"PatchesUndo/a.dat", "v1"}},
     "data\\a.dat=data\\a.dat.new\n",
     {{"data/a.dat", "v2"}, {"PatchesUndo/a.dat", "v1"}, {"data/a.dat.new", kMissing}},
     {"Couldn't backup '{E}data/a.dat' to '{E}PatchesUndo/a.dat'"}},
    {"a delete already done keeps its backup",
     {{"PatchesUndo/old.dll", "o"}},
     "nul=old.dll\n",
     {{"old.dll", kMissing}, {"PatchesUndo/old.dll", "o"}},
     {"Couldn't (re)move '{E}old.dll' to '{E}PatchesUndo/old.dll'"}},
    {"nul moves the file into the backups",
     {{"old.dll", "o"}},
     "NUL=old.dll\n",
     {{"old.dll", kMissing}, {"PatchesUndo/old.dll", "o"}},
     {}},
    {"nul of a missing file: one line, no pause",
     {},
     "nul=old.dll\n",
     {},
     {"Couldn't (re)move '{E}old.dll' to '{E}PatchesUndo/old.dll'"}},
    {"run waits for the program",
     {{"setup.sh", "#!/bin/sh\nsleep 0.2\necho ran > \"$(dirname \"$0\")/ran.txt\"\n"}},
     "Run=setup.sh\n",
     {{"ran.txt", "ran\n"}},
     {}},
    {"run of a missing program",
     {},
     "run=nothere.exe\n",
     {},
     {"(Cmd: run ): Couldn't run '{E}nothere.exe'"}},
    {"replacing a file by itself does nothing",
     {{"same.txt", "s"}, {"sub/x", "x"}},
     "same.txt=same.txt\n"
     "same.txt=sub\\..\\.\\same.txt\n",
     {{"same.txt", "s"}, {"PatchesUndo/same.txt", kMissing}},
     {"Patch command 'same.txt=same.txt' replaces '{E}same.txt' by itself: nothing to do",
      "Patch command 'same.txt=sub\\..\\.\\same.txt' replaces '{E}same.txt' by itself: nothing to do"}},
    {"lines without = and empty lines do nothing; the lines with text are logged",
     {{"keep.txt", "k"}},
     "just some text\n\n   \nkeep.txt\n",
     {{"keep.txt", "k"}},
     {"Skipped line 1 of '{E}Rename.ini': 'just some text'", "Skipped line 3 of '{E}Rename.ini': '   '",
      "Skipped line 4 of '{E}Rename.ini': 'keep.txt'"}},
    {"paths outside the launcher's folder are refused",
     {{"x.txt", "x"}, {"inside.txt", "i"}},
     "nul=..\\{OUT}\n"
     "{ABS}=x.txt\n"
     "x.txt=..\\{OUT}\n"
     "run=..\\{OUT}\n"
     "nul=sub\\..\\..\\{OUT}\n"
     "nul=C:\\Windows\\x.dll\n"
     "=x.txt\n"
     "nul=.\n"
     "run=\"x.txt\" --flag\n"
     "nul=sub\\..\\inside.txt\n",
     {{"x.txt", "x"}, {"inside.txt", kMissing}, {"PatchesUndo/inside.txt", "i"}},
     {"Refused patch command 'nul=..\\{OUT}': '..\\{OUT}' is not a path inside '{E}'",
      "Refused patch command '{ABS}=x.txt': '{ABS}' is not a path inside '{E}'",
      "Refused patch command 'x.txt=..\\{OUT}': '..\\{OUT}' is not a path inside '{E}'",
      "Refused patch command 'run=..\\{OUT}': '..\\{OUT}' is not a path inside '{E}'",
      "Refused patch command 'nul=sub\\..\\..\\{OUT}': 'sub\\..\\..\\{OUT}' is not a path inside '{E}'",
      "Refused patch command 'nul=C:\\Windows\\x.dll': 'C:\\Windows\\x.dll' is not a path inside '{E}'",
      "Refused patch command '=x.txt': '' is not a path inside '{E}'",
      "Refused patch command 'nul=.': '.' is not a path inside '{E}'",
      "Refused patch command 'run=\"x.txt\" --flag': '\"x.txt\" --flag' is not a path inside '{E}'"}},
};

// A link inside the installation can lead anywhere: a command is judged by where its
// paths resolve, and one that leads outside is refused, logged, and does nothing.
TEST(FinishPatch, PathsLeadingOutsideThroughALinkAreRefused) {
  PatchEnv env;
  testsupport::TempFolder elsewhereFolder("velmora-elsewhere");
  // The log names resolved targets, so the expected path must be resolved too; otherwise a
  // temporary folder that is itself reached through a link would make the texts differ.
  const std::string elsewhere = fs::canonical(elsewhereFolder.Path()).string();
  const std::map<std::string, std::string> outside = {
      {"victim.txt", "victim"}, {"keep.txt", "keep"}, {"secret.txt", "secret"},
      {"prog.sh", "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran.txt\"\n"}};
  for (const auto& [name, bytes] : outside) std::ofstream(elsewhere + "/" + name) << bytes;
  // The script must be able to run: without the execute permission, a missing ran.txt would not
  // prove that the command was refused.
  fs::permissions(elsewhere + "/prog.sh", fs::perms::owner_all, fs::perm_options::add);
  env.inst.Write("newfile.dat", "new");
  env.inst.Write("x.txt", "x");
  env.inst.Write("sub/a.txt", "a");
  fs::create_directory_symlink(elsewhere, env.inst.Path("linkdir"));
  // A relative link target counts from the folder holding the link, so uplink leads to the
  // installation's parent, where the {OUT} file lies. In the same way sublink leads to sub, and
  // here to the installation itself.
  fs::create_directory_symlink("..", env.inst.Path("uplink"));
  fs::create_symlink(elsewhere + "/victim.txt", env.inst.Path("victimlink.txt"));
  fs::create_directory_symlink("sub", env.inst.Path("sublink"));
  fs::create_directory_symlink(".", env.inst.Path("here"));
  // Ten commands give nine log lines: eight are refused, x.txt=here\x.txt is recognised as one
  // file under two names, and nul=sublink\a.txt succeeds silently. Both sides of a replacement are
  // covered, since linkdir appears as target in one command and as source in another.
  const std::string commands = env.Expand(
      "nul=linkdir\\victim.txt\n"
      "linkdir\\keep.txt=newfile.dat\n"
      "run=linkdir\\prog.sh\n"
      "x.txt=linkdir\\secret.txt\n"
      "nul=uplink\\{OUT}\n"
      "nul=victimlink.txt\n"
      "nul=uplink\n"
      "nul=sublink\\a.txt\n"
      "x.txt=here\\x.txt\n"
      "nul=here\n");
  env.inst.Write("Rename.ini", commands);
  env.inst.StartFrontEnd();

  EXPECT_TRUE(FinishPatch().found);
  for (const auto& [name, bytes] : outside) EXPECT_EQ(env.inst.Read(elsewhere + "/" + name), bytes) << name;
  EXPECT_FALSE(fs::exists(elsewhere + "/ran.txt"));
  EXPECT_EQ(env.OutsideFile(), "outside");
  EXPECT_EQ(env.inst.Read("newfile.dat"), "new");
  EXPECT_EQ(env.inst.Read("x.txt"), "x");
  // is_symlink looks at the link itself rather than its target, so this shows that the refused nul
  // did not move the link into the backups either.
  EXPECT_TRUE(fs::is_symlink(env.inst.Path("victimlink.txt")));
  // A link that stays inside is followed like any folder.
  EXPECT_EQ(env.inst.Read("PatchesUndo/a.txt"), "a");
  EXPECT_FALSE(env.inst.Exists("sub/a.txt"));
  // The first parent_path drops the trailing separator of Root() and the second steps up to the
  // folder above. It is made canonical because uplink is logged by where it resolves.
  const std::string parent = fs::canonical(fs::path(env.inst.Root()).parent_path().parent_path()).string();
  const std::string out = " outside '" + env.inst.Root() + "'";
  EXPECT_EQ(env.inst.Log(),
            env.Expand(std::vector<std::string>{
                "Refused patch command 'nul=linkdir\\victim.txt': 'linkdir\\victim.txt' leads to '" + elsewhere +
                    "/victim.txt'," + out,
                "Refused patch command 'linkdir\\keep.txt=newfile.dat': 'linkdir\\keep.txt' leads to '" + elsewhere +
                    "/keep.txt'," + out,
                "Refused patch command 'run=linkdir\\prog.sh': 'linkdir\\prog.sh' leads to '" + elsewhere +
                    "/prog.sh'," + out,
                "Refused patch command 'x.txt=linkdir\\secret.txt': 'linkdir\\secret.txt' leads to '" + elsewhere +
                    "/secret.txt'," + out,
                "Refused patch command 'nul=uplink\\{OUT}': 'uplink\\{OUT}' leads to '" + parent + "/{OUT}'," + out,
                "Refused patch command 'nul=victimlink.txt': 'victimlink.txt' leads to '" + elsewhere +
                    "/victim.txt'," + out,
                "Refused patch command 'nul=uplink': 'uplink' leads to '" + parent + "'," + out,
                "Patch command 'x.txt=here\\x.txt' replaces '{E}x.txt' by itself: nothing to do",
                "Refused patch command 'nul=here': 'here' leads to the launcher's folder itself",
            }));
}

// A backup folder that is a link leading outside takes no backups: the command is refused.
TEST(FinishPatch, BackupFolderLeadingOutsideRefusesTheCommandsThatBackUp) {
  PatchEnv env;
  testsupport::TempFolder elsewhereFolder("velmora-elsewhere");
  const std::string elsewhere = fs::canonical(elsewhereFolder.Path()).string();
  // The link takes the place of the backup folder before FinishPatch runs, so both commands have
  // harmless paths of their own and only the place of their backup leads outside.
  fs::create_directory_symlink(elsewhere, env.inst.Path("PatchesUndo"));
  env.inst.Write("old.dll", "o");
  env.inst.Write("a.txt", "a");
  env.inst.Write("a.txt.new", "b");
  env.inst.Write("Rename.ini", "nul=old.dll\na.txt=a.txt.new\n");
  env.inst.StartFrontEnd();
  EXPECT_TRUE(FinishPatch().found);
  // A refusal covers the whole command: old.dll is not deleted without a backup, and a.txt is not
  // replaced although a.txt.new is ready.
  EXPECT_EQ(env.inst.Read("old.dll"), "o");
  EXPECT_EQ(env.inst.Read("a.txt"), "a");
  EXPECT_EQ(env.inst.Read("a.txt.new"), "b");
  EXPECT_FALSE(fs::exists(elsewhere + "/old.dll"));
  EXPECT_FALSE(fs::exists(elsewhere + "/a.txt"));
  const std::string out = " outside '" + env.inst.Root() + "'";
  // The quoted path is the backup's, not one written in the command, which tells these refusals
  // from those about a command's own sides.
  EXPECT_EQ(env.inst.Log(),
            (std::vector<std::string>{
                "Refused patch command 'nul=old.dll': 'PatchesUndo\\old.dll' leads to '" + elsewhere + "/old.dll'," + out,
                "Refused patch command 'a.txt=a.txt.new': 'PatchesUndo\\a.txt' leads to '" + elsewhere + "/a.txt'," +
                    out}));
}

// Runs each row in its own PatchEnv, created and destroyed inside the loop, so files, log and
// slept time start afresh. Besides the row's own expectations it checks what holds for all of
// them: the command file is moved away, the outside file is untouched and there is no retry.
TEST(FinishPatch, Commands) {
  for (const CommandCase& c : kCommandCases) {
    SCOPED_TRACE(c.name);
    PatchEnv env;
    for (const auto& [rel, bytes] : c.before) {
      env.inst.Write(rel, bytes);
      // The size test comes first because rel.size() - 3 would wrap around for a shorter name. For
      // "setup.sh", 8 characters long, the cut starts at 5 and gives ".sh".
      if (rel.size() > 3 && rel.substr(rel.size() - 3) == ".sh")
        fs::permissions(env.inst.Path(rel), fs::perms::owner_all, fs::perm_options::add);
    }
    // Expanded once and kept, as the same text is later compared with the command file found among
    // the backups.
    const std::string commands = env.Expand(c.commands);
    env.inst.Write("Rename.ini", commands);
    env.inst.StartFrontEnd();

    const PatchOutcome patch = FinishPatch();
    EXPECT_TRUE(patch.found);
    EXPECT_FALSE(patch.lockedFatal);
    for (const auto& [rel, bytes] : c.after) EXPECT_EQ(env.inst.Read(rel), bytes) << rel;
    EXPECT_EQ(env.inst.Log(), env.Expand(c.log));
    // The command file is kept with the backups, so its commands never run twice.
    EXPECT_FALSE(env.inst.Exists("Rename.ini"));
    // The file must arrive byte for byte, including a byte-order mark or CR line ends. In the
    // first row it also has to overwrite an older PatchesUndo/Rename.ini.
    EXPECT_EQ(env.inst.Read("PatchesUndo/Rename.ini"), commands);
    EXPECT_EQ(env.OutsideFile(), "outside");
    // Only the pause after reading the command file: no retry waited.
    EXPECT_EQ(env.clock.m_slept, 200u);
    // One step per line, skipped lines included.
    EXPECT_EQ(env.ProgressPosition(), std::to_string(platform::TextLines(commands).size()));
  }
}

TEST(FinishPatch, ProgressPopupShowsTheCleanup) {
  PatchEnv env;
  env.inst.Write("Rename.ini", "nul=a\nnul=b\n");
  env.inst.StartFrontEnd();
  FinishPatch();
  const std::vector<std::string> t = env.inst.Transcript();
  // Asserted rather than expected, because t[0] is read next and an empty transcript would be
  // indexed out of range.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(JsonField(t[0], "caption"), "Performing patch cleanup...");
  // Neither a nor b exists, yet both commands count: progress follows the lines handled, not the
  // files changed.
  EXPECT_EQ(env.ProgressPosition(), "2");
}

// Logged once for each failed attempt, including the last one, after which no retry follows.
const std::string kRetryMove = "Couldn't move Rename.ini to \\PatchesUndo\\Rename.ini. Retrying...";
// The message box shows this text whole, while the log receives its two lines as separate entries.
// It must stay above kFaultCases, whose first row copies it during static initialisation, which
// runs in order of definition.
const std::string kFatal =
    "Fatal Error. Couldn't complete the patching-operation due to a locked file.\n"
    "Please restart your computer and start Velmora again.";

// The log of a file that can't be moved to the backups in 20 attempts: 20 failures with 19 retry
// lines between them, then the switch to deleting, 40 lines in all. The folder e must end with a
// separator, because names are appended to it directly.
std::vector<std::string> BackupRetries(const std::string& e) {
  std::vector<std::string> log;
  for (int i = 0; i < 20; ++i) {
    log.push_back("Couldn't backup '" + e + "client.exe' to '" + e + "PatchesUndo/client.exe'");
    if (i < 19) log.push_back("Retrying backup");
  }
  log.push_back("Couldn't backup file client.exe. Deleting it instead.");
  return log;
}

// The file system fails op on the installation's file rel, `times` calls (-1: always).
struct Fault {
  testsupport::FileOp op;
  const char* rel;
  // A positive count lets the file become free again: with 20, the first 20 calls fail and the
  // 21st goes through.
  int times = -1;
};

// A command file run against a file that is locked, or cannot be moved or deleted.
struct FaultCase {
  const char* name;
  std::map<std::string, std::string> before = {};  // files
  std::string commands = {};
  std::vector<Fault> faults = {};
  std::vector<std::string> answers = {};  // to the messages shown
  bool lockedFatal = false;
  int calls = 0;  // when not 0: the calls the first fault's file saw
  std::vector<std::string> messages = {};
  // A function, because the log contains the installation's folder, which is known only once the
  // test has created it. Each row must set it, as Outcome calls it without testing for null.
  std::vector<std::string> (*log)(const std::string& e) = nullptr;  // e: the launcher's folder
  std::map<std::string, std::string> after = {};  // kMissing: must not exist
  unsigned slept = 0;  // ms waited: 200 after reading the command file, 1000 a retry
};
// GoogleTest finds this overload by argument type and prints the row's name in failures instead of
// the bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The attempt limits differ. The command file gets 21 attempts with 20 waits, so 200 + 20 * 1000 =
// 20200 ms; a backup, a delete or a denied rename gets 20 attempts with 19 waits, so 19200 ms. The
// row that exhausts both backup and rename waits 200 + 19000 + 19000 = 38200 ms. The names become
// test names, so they must be unique and made of letters, digits and underscores.
const FaultCase kFaultCases[] = {
    {.name = "LockedCommandFileIsFatalAfterTwentyOneAttempts",
     .before = {{"old.dll", "o"}},
     .commands = "nul=old.dll\n",
     .faults = {{testsupport::FileOp::Move, "Rename.ini"}},
     .answers = {"ok"},
     .lockedFatal = true,
     .calls = 21,
     .messages = {kFatal},
     .log =
         [](const std::string&) {
           // All 21 attempts log the same line, so the count here must match .calls, and is one
           // more than the number of waits.
           std::vector<std::string> log(21, kRetryMove);
           log.push_back("Fatal Error. Couldn't complete the patching-operation due to a locked file.");
           log.push_back("Please restart your computer and start Velmora again.");
           return log;
         },
     // Nothing ran, and the next start finds the command file again.
     .after = {{"old.dll", "o"}, {"Rename.ini", "nul=old.dll\n"}},
     .slept = 200u + 20 * 1000u},
    {.name = "CommandFileFreedAtTheLastAttemptStillRuns",
     .before = {{"old.dll", "o"}},
     .commands = "nul=old.dll\n",
     .faults = {{testsupport::FileOp::Move, "Rename.ini", 20}},
     .log = [](const std::string&) { return std::vector<std::string>(20, kRetryMove); },
     .after = {{"PatchesUndo/old.dll", "o"}},
     .slept = 200u + 20 * 1000u},
    {.name = "FileLockedDuringReplaceIsDeletedAfterTwentyBackupAttempts",
     .before = {{"client.exe", "old"}, {"client.exe.new", "new"}},
     .commands = "client.exe=client.exe.new\n",
     .faults = {{testsupport::FileOp::Move, "client.exe", 20}},
     .log = BackupRetries,
     .after = {{"client.exe", "new"}, {"PatchesUndo/client.exe", kMissing}},
     .slept = 200u + 19 * 1000u},
    {.name = "FileThatCannotBeDeletedEitherAsksAndTheRenameIsDenied",
     .before = {{"client.exe", "old"}, {"client.exe.new", "new"}},
     .commands = "client.exe=client.exe.new\n",
     .faults = {{testsupport::FileOp::Move, "client.exe"}, {testsupport::FileOp::Delete, "client.exe"}},
     .answers = {"ok"},
     .messages = {"Fatal Error!\nCould not delete the file client.exe.\n"
                  "Please delete this file manually, and then click OK"},
     .log =
         [](const std::string& e) {
           // The backup attempts run out first, then deleting fails and the user is asked. The
           // answer "ok" does not remove the file, so the rename finds client.exe still in its way
           // and goes through 20 attempts of its own before giving up.
           std::vector<std::string> log = BackupRetries(e);
           for (int i = 0; i < 20; ++i) {
             log.push_back("Access denied when renaming client.exe.new to PatchesUndo/client.exe");
             if (i < 19) log.push_back("Retrying rename:");
           }
           log.push_back("(Cmd: " + e + "client.exe ): Couldn't Rename " + e + "client.exe.new to " + e +
                         "client.exe (Exception=5)");
           return log;
         },
     .after = {{"client.exe", "old"}},
     .slept = 200u + 19 * 1000u + 19 * 1000u},
    {.name = "SourceHeldOpenFailsTheRenameAtOnce",
     .before = {{"client.exe", "old"}, {"client.exe.new", "new"}},
     .commands = "client.exe=client.exe.new\nnul=gone.dll\n",
     .faults = {{testsupport::FileOp::Move, "client.exe.new"}},
     .log =
         [](const std::string& e) {
           // Here client.exe has already moved to the backups when the rename of its replacement
           // fails, so it has to be put back or the installation would lack the file. There are no
           // retries, hence only 200 ms. The line about gone.dll shows that a failed command does
           // not stop the ones after it.
           return std::vector<std::string>{
               "(Cmd: " + e + "client.exe ): Couldn't Rename " + e + "client.exe.new to " + e +
                   "client.exe (Exception=11)",
               "Put '" + e + "client.exe' back from '" + e +
                   "PatchesUndo/client.exe', as its replacement could not be renamed",
               "Couldn't (re)move '" + e + "gone.dll' to '" + e + "PatchesUndo/gone.dll'"};
         },
     // The backup goes back: left in the backups, the next passed check would empty it away.
     .after = {{"client.exe", "old"}, {"client.exe.new", "new"}, {"PatchesUndo/client.exe", kMissing}},
     .slept = 200u},
    {.name = "FileLockedForDeleteIsLoggedAfterTwentyAttempts",
     .before = {{"old.dll", "o"}},
     .commands = "nul=old.dll\n",
     .faults = {{testsupport::FileOp::Move, "old.dll"}},
     .calls = 20,
     .log =
         [](const std::string& e) {
           // Unlike a backup before a replacement, the repeated attempts leave no lines of their
           // own: 20 calls and 19 waits end in a single entry.
           return std::vector<std::string>{"Couldn't (re)move '" + e + "old.dll' to '" + e + "PatchesUndo/old.dll'"};
         },
     .slept = 200u + 19 * 1000u},
};

class FinishPatchFault : public ::testing::TestWithParam<FaultCase> {};

// Runs one row of kFaultCases. Contents and commands are written as they stand, without Expand, so
// placeholders would not work in these rows.
TEST_P(FinishPatchFault, Outcome) {
  const FaultCase& c = GetParam();
  PatchEnv env;
  for (const auto& [rel, bytes] : c.before) env.inst.Write(rel, bytes);
  env.inst.Write("Rename.ini", c.commands);
  testsupport::FaultyFiles ff;
  // Failures are registered under the full path of the file being moved or deleted, so one for
  // client.exe.new leaves client.exe free to go to the backups.
  for (const Fault& f : c.faults) ff.Fail(f.op, env.inst.Path(f.rel), f.times);
  // The failing file system and the scripted answers must both be in place before FinishPatch,
  // which meets the locked file and may show a message.
  platform::SetFs(&ff);
  env.inst.StartFrontEnd(c.answers);

  const PatchOutcome patch = FinishPatch();
  EXPECT_TRUE(patch.found);
  EXPECT_EQ(patch.lockedFatal, c.lockedFatal);
  if (c.calls) {
    // Only the first entry of faults is counted, so a row that sets calls must list the file of
    // interest first.
    EXPECT_EQ(ff.Calls(c.faults[0].op, env.inst.Path(c.faults[0].rel)), c.calls);
  }
  EXPECT_EQ(env.inst.Messages(), c.messages);
  EXPECT_EQ(env.inst.Log(), c.log(env.inst.Root()));
  for (const auto& [rel, bytes] : c.after) EXPECT_EQ(env.inst.Read(rel), bytes) << rel;
  EXPECT_EQ(env.clock.m_slept, c.slept);
}

// The last argument names each test after its row instead of its index, so a single case can be
// selected by name and keeps that name when rows are added or moved.
INSTANTIATE_TEST_SUITE_P(Rows, FinishPatchFault, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
