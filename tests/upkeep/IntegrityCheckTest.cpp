// SPDX-License-Identifier: MIT
// The integrity check on a signed fixture installation: every outcome, each run once with
// the files hashed ahead on all cores and once one by one in list order, which must not
// differ in anything the player or the log sees.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FaultyFiles.h"
#include "support/StubFrontEnd.h"
#include "support/ProcessState.h"
#include "support/TempFolder.h"
#include "ui/Dialog.h"
#include "ui/FrontEnd.h"
#include "upkeep/ChecksumList.h"
#include "upkeep/IntegrityCheck.h"
#include "upkeep/SignatureCheck.h"
#include "upkeep/UpkeepFixture.h"
#include "upkeep/UpkeepState.h"

namespace fs = std::filesystem;
using upkeeptest::JsonField;
using upkeeptest::SignedInstallation;

namespace {

// Stands for the content of an absent file. Maintenance.dat and patcher-args.txt are compared with
// it after the fixture's Read, so it has to be the same text Read gives for a file that isn't
// there.
constexpr const char* kMissing = "<missing>";
// Asked when the key file, the list or its signature fails, before the listed files are looked at.
const std::string kChanged = "Your installation files have been changed. Click OK to fix it, or Cancel to quit.";
// Asked once at the end of the entries, however many of them failed.
const std::string kCorrupted =
    "One or more files seem to be corrupted or missing. Click OK to restore the file(s), or Cancel to Quit.";
// What Maintenance.dat holds when the list cannot be verified: both files are named, whichever of
// the two was damaged.
const std::string kListItems = "checksums.chk checksums.chk.sig";

// Replaces each occurrence of from, which must not be empty: an empty string is found at any
// position, so the loop would not end.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains from is not
  // replaced again.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Replaces the digest of the list entry for path.
std::string WithDigest(const std::string& list, const std::string& path, const std::string& digest) {
  // The newline in front and the colon behind pin the match to a whole path: data/world.dat does
  // not match inside client/data/world.dat. The entry therefore cannot be on the first line of the
  // list.
  const std::size_t at = list.find("\n" + path + ":");
  EXPECT_NE(at, std::string::npos) << path;
  // Skips the newline, the path and the colon. With the newline at 10 and the path a.dat, the path
  // takes 11 to 15, the colon 16, and the digest starts at 17.
  const std::size_t from = at + path.size() + 2;
  // The old digest is dropped up to its line end and the rest of the list is kept, so the entry's
  // line must end in a newline.
  return list.substr(0, from) + digest + list.substr(list.find('\n', from));
}

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, which a plain char may hold.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// One damage to a fresh installation and what the check must make of it. A row is run three times,
// so its setup must depend on nothing but the installation it is given.
struct IntegrityCase {
  const char* name;
  std::function<void(SignedInstallation&)> setup;
  // Button answers for the questions the check is expected to ask; a row that expects no message
  // leaves this empty.
  std::vector<std::string> answers;
  bool passed;
  // Also decides the expected essentialFiles: the patcher alone when true, none when false.
  bool downloadNeeded;
  // The complete list of messages, compared exactly, unlike logInOrder, which may leave out log
  // lines.
  std::vector<std::string> messages;
  std::string maintenance;  // kMissing: not written
  // True also makes the run wait for the patcher's output instead of reading it at once.
  bool patcherStarted;
  std::vector<std::string> logInOrder;  // {E} the installation, {K} its launcher data folder
};

// The rows go roughly through the stages of the check: the patcher itself, the key file, the list
// with its signature, and then the listed files. A failure in an early stage ends the check there,
// which is why those rows expect no message about corrupted files.
const IntegrityCase kCases[] = {
    {"all entries pass", [](SignedInstallation&) {}, {}, true, false, {}, kMissing, false,
     {"Checking integrity of files:", "No problems found."}},

    {"patcher missing, copied back from PatchesUndo",
     [](SignedInstallation& i) {
       // A rename does not create the folder it moves into.
       fs::create_directories(i.Path("PatchesUndo"));
       // Moved rather than copied, so the patcher is gone from its place and the backup holds the
       // sole copy.
       fs::rename(i.Path("VelmoraPatcher.exe"), i.Path("PatchesUndo/VelmoraPatcher.exe"));
     },
     {}, true, false, {}, kMissing, false,
     {"The file {E}VelmoraPatcher.exe is missing. Trying to copy from PatchesUndo.",
      "{E}VelmoraPatcher.exe was copied from PatchesUndo.", "Checking integrity of files:", "No problems found."}},

    {"patcher missing without a backup", [](SignedInstallation& i) { i.Remove("VelmoraPatcher.exe"); }, {}, false,
     true, {}, kMissing, false,
     {"The file {E}VelmoraPatcher.exe is missing. Trying to copy from PatchesUndo.",
      "Couldn't find '{E}VelmoraPatcher.exe' ; it has to be downloaded."}},

    {"zero-length patcher counts as missing", [](SignedInstallation& i) { i.Write("VelmoraPatcher.exe", ""); }, {},
     false, true, {}, kMissing, false, {"Couldn't find '{E}VelmoraPatcher.exe' ; it has to be downloaded."}},

    {"key file changed, repair chosen",
     [](SignedInstallation& i) { i.Write("cd_image/data/launcher/tarvex.pub", i.Read("cd_image/data/launcher/tarvex.pub") + "00"); },
     {"ok"}, false, false, {kChanged}, "tarvex.pub", true,
     {"Checksum for file '{K}tarvex.pub' failed", kChanged}},

    {"key file changed, cancelled",
     [](SignedInstallation& i) { i.Write("cd_image/data/launcher/tarvex.pub", "30 82"); },
     {"cancel"}, false, false, {kChanged}, kMissing, false, {"Checksum for file '{K}tarvex.pub' failed", kChanged}},

    {"key file missing", [](SignedInstallation& i) { i.Remove("cd_image/data/launcher/tarvex.pub"); }, {"ok"}, false,
     false, {kChanged}, "tarvex.pub", true,
     {"Error checksumming file '{K}tarvex.pub'", "Checksum for file '{K}tarvex.pub' failed", kChanged}},

    {"checksum list missing", [](SignedInstallation& i) { i.Remove("cd_image/data/launcher/checksums.chk"); }, {"ok"},
     false, false, {kChanged}, kListItems, true, {kChanged}},

    {"signature missing", [](SignedInstallation& i) { i.Remove("cd_image/data/launcher/checksums.chk.sig"); }, {"ok"},
     false, false, {kChanged}, kListItems, true, {kChanged}},

    {"list changed after signing",
     [](SignedInstallation& i) { i.Write("cd_image/data/launcher/checksums.chk", i.ListText() + "# added\n"); },
     {"ok"}, false, false, {kChanged}, kListItems, true, {kChanged}},

    {"signature one byte short",
     [](SignedInstallation& i) {
       // Trailing characters that are no hex digits, such as a line end, go first. Otherwise the
       // cut below could remove the line end and leave the signature whole.
       std::string sig = i.Read("cd_image/data/launcher/checksums.chk.sig");
       while (!sig.empty() && !std::isxdigit(static_cast<unsigned char>(sig.back()))) sig.pop_back();
       // Two hex digits are one byte, so what remains is still well-formed hex and just the length
       // is wrong.
       i.Write("cd_image/data/launcher/checksums.chk.sig", sig.substr(0, sig.size() - 2));
     },
     {"ok"}, false, false, {kChanged}, kListItems, true, {kChanged}},

    {"signature not hex at all",
     [](SignedInstallation& i) { i.Write("cd_image/data/launcher/checksums.chk.sig", "not a signature\n"); },
     {"cancel"}, false, false, {kChanged}, kMissing, false, {kChanged}},

    {"key with the right digest that is no key",
     [](SignedInstallation& i) {
       // The content is replaced before its digest is taken on the next line; the other order
       // would record the old key's digest and the row would end at the key check instead.
       i.Write("cd_image/data/launcher/tarvex.pub", "0badc0de");
       // With the matching digest in Site.ini the key file passes its own check. The failure then
       // comes from verifying the signature, so the list and signature are named for repair and
       // not tarvex.pub.
       i.Write("cd_image/data/launcher/Site.ini", "KeyDigest=" + i.Md5Of("cd_image/data/launcher/tarvex.pub") + "\n");
     },
     {"ok"}, false, false, {kChanged}, kListItems, true, {kChanged}},

    {"signature in upper-case hex with blanks still verifies",
     [](SignedInstallation& i) {
       std::string sig = i.Read("cd_image/data/launcher/checksums.chk.sig");
       // Ten digits are five whole bytes, so the blank and the CR LF fall between two bytes. The
       // rest of the digits keep their case, which makes the signature mixed.
       i.Write("cd_image/data/launcher/checksums.chk.sig", Upper(sig.substr(0, 10)) + " \r\n" + sig.substr(10));
     },
     {}, true, false, {}, kMissing, false, {"No problems found."}},

    {"mangled entry is shown and does not count as failed",
     [](SignedInstallation& i) { i.SetList("# a comment\n" + i.ListText() + " #note\n"); }, {"ok"}, true, false,
     {"Error in checksumfile: Entry for  #note is mangled."}, kMissing, false,
     {"Checking integrity of files:", "Error in checksumfile: Entry for  #note is mangled.", "No problems found."}},

    {"upper-case digest fails; cancel still leaves Maintenance.dat",
     [](SignedInstallation& i) {
       // The digest is the right one for the untouched file and differs in letter case alone, so
       // the failure shows that digests are compared as text.
       i.SetList(WithDigest(i.ListText(), "client/data/world.dat", Upper(i.Md5Of("client/data/world.dat"))));
     },
     {"cancel"}, false, false, {kCorrupted}, "client/data/world.dat", false,
     {"Checksum for file 'client/data/world.dat' failed"}},

    {"one byte flipped in a data file",
     [](SignedInstallation& i) {
       std::string data = i.Read("client/data/world.dat");
       // Flipping one bit keeps the file's size, so nothing but the digest can give the change
       // away.
       data[5000] ^= 1;
       i.Write("client/data/world.dat", data);
     },
     {"ok"}, false, false, {kCorrupted}, "client/data/world.dat", true,
     {"Checksum for file 'client/data/world.dat' failed"}},

    {"missing data files are listed in order",
     [](SignedInstallation& i) {
       // Removed in the opposite order to the expected one: the list is sorted as text, where
       // part17 comes before part3, and the report must follow the list.
       i.Remove("client/data/part3.bin");
       i.Remove("client/data/part17.bin");
     },
     {"ok"}, false, false, {kCorrupted}, "client/data/part17.bin client/data/part3.bin", true,
     {"Error checksumming file 'client/data/part17.bin'", "Checksum for file 'client/data/part17.bin' failed",
      "Error checksumming file 'client/data/part3.bin'", "Checksum for file 'client/data/part3.bin' failed"}},

    {"absolute path entries split after the drive letter",
     [](SignedInstallation& i) {
       // The first entry names a file that does not exist, the second an existing one by its full
       // path with the right digest. That the first alone ends up in Maintenance.dat shows that
       // both were split at the right colon.
       i.SetList(i.ListText() + "C:\\Games\\x.dat:" + i.Md5Of("client/client.exe") + "\n" + i.Path("client/client.exe") +
                 ":" + i.Md5Of("client/client.exe") + "\n");
     },
     {"cancel"}, false, false, {kCorrupted}, "C:\\Games\\x.dat", false,
     {"Error checksumming file 'C:\\Games\\x.dat'", "Checksum for file 'C:\\Games\\x.dat' failed"}},

    {"changed patcher is replaced from PatchesUndo and the check goes on",
     [](SignedInstallation& i) {
       // The backup has to be taken while the patcher is still intact; it is this copy that the
       // check brings back.
       fs::create_directories(i.Path("PatchesUndo"));
       fs::copy_file(i.Path("VelmoraPatcher.exe"), i.Path("PatchesUndo/VelmoraPatcher.exe"));
       // Listed a second time, last: by then it is the restored file that is read.
       i.SetList(i.ListText() + "./VelmoraPatcher.exe:" + i.Md5Of("VelmoraPatcher.exe") + "\n");
       // Changed last, so that the backup and both listed digests belong to the original. The
       // first entry fails and triggers the restore, and the second passes on the restored file;
       // had it failed too, Maintenance.dat would name more than one item.
       i.Write("VelmoraPatcher.exe", i.Read("VelmoraPatcher.exe") + "# changed\n");
     },
     {"ok"}, false, false, {kCorrupted}, "VelmoraPatcher.exe", true,
     {"Checksum for file 'VelmoraPatcher.exe' failed",
      "The file {E}VelmoraPatcher.exe is missing. Trying to copy from PatchesUndo.",
      "{E}VelmoraPatcher.exe was copied from PatchesUndo."}},

    {"changed patcher without a backup ends the check for the download",
     [](SignedInstallation& i) {
       // The list keeps the digest of the original, and no PatchesUndo copy exists to restore
       // from.
       i.Write("VelmoraPatcher.exe", "changed");
       i.Remove("client/data/world.dat");  // after the patcher in the list: never reached
     },
     {}, false, true, {}, kMissing, false,
     {"Checksum for file 'VelmoraPatcher.exe' failed",
      "Couldn't find '{E}VelmoraPatcher.exe' ; it has to be downloaded."}},
};

// Everything one run left behind that a player, the log or the patcher could see. Transcript,
// messages, log and standard output have the installation's folder replaced by {E}, so that runs
// in different temporary folders can be compared as they are.
struct CheckRun {
  bool passed = false;
  bool downloadNeeded = false;
  std::vector<std::string> essential;
  std::vector<std::string> transcript, messages, log;
  std::string out, maintenance, patcher, root;
};

// window: entries of the list held at once (0: the usual).
CheckRun RunCheck(const IntegrityCase& c, bool inOrder, unsigned window = 0) {
  SignedInstallation inst;
  // The damage is done before the front end starts and the check runs, so the check meets a
  // finished state.
  c.setup(inst);
  inst.StartFrontEnd(c.answers);
  // The settings are shared by the whole process and keep the values of the previous run, so both
  // fields are set again in each run.
  upkeep::Settings().hashInOrder = inOrder;
  // A freshly made settings object supplies the default, which undoes a small window left by an
  // earlier run.
  upkeep::Settings().listWindow = window != 0 ? window : upkeep::UpkeepSettings{}.listWindow;
  CheckRun r;
  // Capturing starts right before the check and ends right after it, so output of the setup does
  // not get into the comparison.
  testing::internal::CaptureStdout();
  IntegrityOutcome check = CheckIntegrity("16.4.1");
  r.out = testing::internal::GetCapturedStdout();
  r.passed = check.passed;
  r.downloadNeeded = check.downloadNeeded;
  r.essential = check.essentialFiles;
  r.root = inst.Root();
  r.maintenance = inst.Read("Maintenance.dat");
  // The patcher runs on its own and may write its arguments after the check has returned, so the
  // run waits where a start is expected. Elsewhere a single read has to find no file.
  r.patcher = c.patcherStarted ? inst.WaitForPatcher() : inst.Read("patcher-args.txt");
  // Paths differ between the two installations; everything else must not.
  auto local = [&](const std::string& s) { return Replace(s, inst.Root(), "{E}"); };
  for (const std::string& l : inst.Transcript()) r.transcript.push_back(local(l));
  for (const std::string& l : inst.Messages()) r.messages.push_back(local(l));
  for (const std::string& l : inst.Log()) r.log.push_back(local(l));
  r.out = local(r.out);
  return r;
}

// Tells whether the wanted lines occur in the log in this order, with any other lines between
// them. For the log a, b, a, c and the wanted a, c, at becomes 1 at the first a, stays there, and
// reaches 2 at c. An empty wanted list is met by any log.
bool InOrder(const std::vector<std::string>& log, const std::vector<std::string>& wanted) {
  std::size_t at = 0;
  for (const std::string& line : log)
    if (at < wanted.size() && line == wanted[at]) ++at;
  return at == wanted.size();
}

// Checks the run hashed ahead against the table, and then that the other two runs agree with each
// other and with it. Since the table is compared with one run alone, the equalities at the end
// carry its expectations over to the rest.
TEST(CheckIntegrity, Outcomes) {
  for (const IntegrityCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const CheckRun parallel = RunCheck(c, false);
    const CheckRun inOrder = RunCheck(c, true);
    // Windows of two entries: every few entries the next window's pool takes over, and
    // the patcher's restore restarts both windows' hashing.
    const CheckRun windowed = RunCheck(c, false, 2);

    EXPECT_EQ(parallel.passed, c.passed);
    EXPECT_EQ(parallel.downloadNeeded, c.downloadNeeded);
    EXPECT_EQ(parallel.essential, c.downloadNeeded ? std::vector<std::string>{"VelmoraPatcher.exe"}
                                                   : std::vector<std::string>{});
    EXPECT_EQ(parallel.messages, c.messages);
    EXPECT_EQ(parallel.maintenance, c.maintenance);
    // The patcher writes its argument with a line end; the version is the one RunCheck passes to
    // the check.
    EXPECT_EQ(parallel.patcher, c.patcherStarted ? "MAINTENANCE:16.4.1\n" : kMissing);
    std::vector<std::string> wanted;
    // The log was already rewritten in terms of {E}, so {K} is expanded to a path below {E} and
    // not to a real folder.
    for (const std::string& l : c.logInOrder)
      wanted.push_back(Replace(l, "{K}", "{E}cd_image/data/launcher/"));
    EXPECT_TRUE(InOrder(parallel.log, wanted)) << testing::PrintToString(parallel.log);

    // From here on whole logs and transcripts are compared, so a line out of place or repeated by
    // hashing ahead fails even if the table does not mention it.
    EXPECT_EQ(parallel.transcript, inOrder.transcript);
    EXPECT_EQ(parallel.log, inOrder.log);
    EXPECT_EQ(parallel.out, inOrder.out);
    EXPECT_EQ(parallel.passed, inOrder.passed);
    EXPECT_EQ(parallel.maintenance, inOrder.maintenance);
    EXPECT_EQ(windowed.transcript, inOrder.transcript);
    EXPECT_EQ(windowed.log, inOrder.log);
    EXPECT_EQ(windowed.out, inOrder.out);
    EXPECT_EQ(windowed.passed, inOrder.passed);
    EXPECT_EQ(windowed.maintenance, inOrder.maintenance);
  }
  // The last run left its window of two entries in the shared settings, which must not reach the
  // tests that follow.
  testsupport::ResetProcessState();
}

// Pins down what the popup's total counts and at which positions it opens and closes.
TEST(CheckIntegrity, ProgressPopupCountsTheEntries) {
  SignedInstallation inst;
  // Five lines but three entries: the comment and the blank line are not counted, while the line
  // without a separator is. This is why the popup ends at 3 / 3.
  inst.SetList("# header\n\nclient/client.exe:" + inst.Md5Of("client/client.exe") + "\nnoseparator\n" +
               "client/data/empty.dat:d41d8cd98f00b204e9800998ecf8427e\n");
  // The one answer is for the message about the mangled line, which does not make the check fail.
  inst.StartFrontEnd({"ok"});
  EXPECT_TRUE(CheckIntegrity("16.4.1").passed);
  std::vector<std::string> popups;
  for (const std::string& l : inst.Transcript())
    if (JsonField(l, "event") == "popup") popups.push_back(JsonField(l, "caption") + " / " + JsonField(l, "action"));
  EXPECT_EQ(popups, (std::vector<std::string>{"Checking integrity ( 1 / 3 ) / open", "Checking integrity ( 3 / 3 ) / close"}));
  // The last event in the transcript must carry the final position, so the popup does not close on
  // an earlier count.
  EXPECT_NE(inst.Transcript().back().find("\"position\":3"), std::string::npos) << inst.Transcript().back();
}

// Whole output is compared, so nothing else may be printed. The files are removed in the opposite
// order to the list's, where part12 sorts before part5, and the workers must not let the order in
// which they finish show.
TEST(CheckIntegrity, UnreadableFilesAreNamedOnStandardOutputInListOrder) {
  for (bool inOrder : {false, true}) {
    SCOPED_TRACE(inOrder);
    SignedInstallation inst;
    inst.Remove("client/data/part5.bin");
    inst.Remove("client/data/part12.bin");
    inst.StartFrontEnd({"cancel"});
    upkeep::Settings().hashInOrder = inOrder;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(CheckIntegrity("16.4.1").passed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "client/data/part12.bin can't be opened\nclient/data/part5.bin can't be opened\n");
  }
}

// A file that opens but fails to read half-way is as broken as one that does not open:
// named on standard output, logged, and handed to the patcher. Every way of hashing meets
// the failure: in list order, one file at a time on the workers, and in the workers'
// vector lanes (one thread: no file is large enough to be hashed alone there).
TEST(CheckIntegrity, ReadFailingInTheMiddleOfAFileCountsAsUnreadable) {
  // One way of hashing, chosen through the shared settings that each pass of the loop sets anew.
  struct Way {
    const char* name;
    bool inOrder;
    unsigned threads, lanes;
  };
  const Way ways[] = {{"in list order", true, 0, 0}, {"one file at a time", false, 2, 1}, {"vector lanes", false, 1, 0}};
  const std::string path = "client/data/world.dat";  // 100000 bytes: a lane buffer and a half
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    SignedInstallation inst;
    inst.StartFrontEnd({"ok"});
    upkeep::Settings().hashInOrder = w.inOrder;
    upkeep::Settings().hashThreads = w.threads;
    upkeep::Settings().hashLanes = w.lanes;
    testsupport::FaultyFiles faulty;
    // The file opens and delivers 70000 of its 100000 bytes. The failure thus comes after the
    // first lane buffer, when part of the file has already gone into the digest.
    faulty.FailReadAfter(path, 70000);
    // Installed after the fixture and the front end are set up, so that the fault is in force for
    // the check.
    platform::SetFs(&faulty);
    testing::internal::CaptureStdout();
    const IntegrityOutcome check = CheckIntegrity("16.4.1");
    const std::string out = testing::internal::GetCapturedStdout();
    // The pointer is global and faulty lives for one pass of the loop, so it is taken out again
    // before that object goes away.
    platform::SetFs(nullptr);

    EXPECT_FALSE(check.passed);
    EXPECT_FALSE(check.downloadNeeded);
    EXPECT_EQ(out, path + " can't be opened\n");
    EXPECT_EQ(inst.Messages(), std::vector<std::string>{kCorrupted});
    EXPECT_EQ(inst.Read("Maintenance.dat"), path);
    EXPECT_EQ(inst.WaitForPatcher(), "MAINTENANCE:16.4.1\n");
    EXPECT_TRUE(InOrder(inst.Log(), {"Error checksumming file '" + path + "'", "Checksum for file '" + path + "' failed"}))
        << testing::PrintToString(inst.Log());
    // Hashed ahead, the file is read once more when its entry comes up.
    EXPECT_EQ(faulty.Calls(testsupport::FileOp::OpenReader, path), w.inOrder ? 1 : 2);
  }
}

// A version with blanks, dashes and quotes must reach the patcher unchanged; splitting or
// unquoting it on the way would alter the recorded line.
TEST(CheckIntegrity, VersionWithBlanksStaysOneArgumentOfThePatcher) {
  SignedInstallation inst;
  // Something has to fail, or the patcher would not be started at all.
  inst.Remove("client/data/part1.bin");
  inst.StartFrontEnd({"ok"});
  EXPECT_FALSE(CheckIntegrity("1.0 --evil \"x\"").passed);
  EXPECT_EQ(inst.WaitForPatcher(), "MAINTENANCE:1.0 --evil \"x\"\n");
}

// A front end that cannot make windows, as when the system is out of resources.
class NoWindowsFrontEnd : public testsupport::StubFrontEnd {
 public:
  NoWindowsFrontEnd() : StubFrontEnd({800, 600}) {}
  const char* Name() const override { return "nowindows"; }
  // Messages still work in this front end. The text is kept and Ok is returned, so the check can
  // report the failure and go on to its end.
  ui::Answer ShowMessageBox(const std::string& text, const std::string&, ui::Buttons, ui::Icon, ui::Dialog*) override {
    shown.push_back(text);
    return ui::Answer::Ok;
  }
  std::vector<std::string> shown;
};

// Without its popup the check gives up after one message: it fails, asks for no download and
// writes no repair list.
TEST(CheckIntegrity, WithoutTheProgressPopupTheCheckStops) {
  SignedInstallation inst;
  // This missing file would be written to Maintenance.dat if the entries were checked after all,
  // which gives the last expectation its meaning.
  inst.Remove("client/data/part1.bin");
  NoWindowsFrontEnd front;
  ui::SetFrontEnd(&front);
  const IntegrityOutcome check = CheckIntegrity("16.4.1");
  EXPECT_FALSE(check.passed);
  // The front end is a local object, so the global pointer is cleared before it goes out of scope.
  // The expectation above does not abort the test, so this line is reached even when it fails.
  ui::SetFrontEnd(nullptr);
  EXPECT_EQ(front.shown, std::vector<std::string>{"Memory error! Please free up memory and try again."});
  EXPECT_FALSE(check.downloadNeeded);
  EXPECT_FALSE(inst.Exists("Maintenance.dat"));
}

TEST(CleanBackupFolder, RemovesFilesAndKeepsFolders) {
  SignedInstallation inst;
  inst.Write("client/PatchesUndo/a.dll", "a");
  inst.Write("client/PatchesUndo/sub/b.bmp", "b");
  fs::create_directories(inst.Path("client/PatchesUndo/empty"));
  // Leaves the file with read permission alone; a read-only backup has to be removed like the
  // others.
  fs::permissions(inst.Path("client/PatchesUndo/a.dll"), fs::perms::owner_read, fs::perm_options::replace);
  const std::string folder = inst.Path("client/PatchesUndo");
  CleanBackupFolder(folder);
  EXPECT_FALSE(inst.Exists("client/PatchesUndo/a.dll"));
  EXPECT_FALSE(inst.Exists("client/PatchesUndo/sub/b.bmp"));
  EXPECT_TRUE(fs::is_directory(inst.Path("client/PatchesUndo/sub")));
  EXPECT_TRUE(fs::is_directory(inst.Path("client/PatchesUndo/empty")));
  std::vector<std::string> log = inst.Log();
  // The order in which a folder's entries are listed is unspecified, so the log is sorted and the
  // expected lines are written in sorted order.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Cleaning folder '" + folder + "/*.*'",
                     "Cleaning folder '" + folder + "/empty/*.*'",
                     "Cleaning folder '" + folder + "/sub/*.*'",
                     "Removed backed up file (obsolete): " + folder + "/a.dll",
                     "Removed backed up file (obsolete): " + folder + "/sub/b.bmp",
                 }));
}

// A link in the backup folder may lead to files that are no backups, so cleaning must not descend
// through it.
TEST(CleanBackupFolder, DoesNotCleanThroughALinkToAnotherFolder) {
  SignedInstallation inst;
  inst.Write("elsewhere/precious.txt", "keep");
  inst.Write("client/PatchesUndo/a.dll", "a");
  fs::create_directory_symlink(inst.Path("elsewhere"), inst.Path("client/PatchesUndo/link"));
  CleanBackupFolder(inst.Path("client/PatchesUndo"));
  // Shows that the cleaning did run; otherwise the kept file below would prove nothing.
  EXPECT_FALSE(inst.Exists("client/PatchesUndo/a.dll"));
  EXPECT_EQ(inst.Read("elsewhere/precious.txt"), "keep");
}

// The exact comparison of the log means that a missing folder adds no error line after the usual
// one.
TEST(CleanBackupFolder, MissingFolderIsOnlyLogged) {
  SignedInstallation inst;
  CleanBackupFolder(inst.Path("client/PatchesUndo"));
  EXPECT_EQ(inst.Log(), std::vector<std::string>{"Cleaning folder '" + inst.Path("client/PatchesUndo") + "/*.*'"});
}

// A colon after the first letter belongs to the drive if a slash or backslash follows.
// C:/Games/x.dat:abc splits at the second colon, but C:x.dat:abc at the first. Further colons stay
// in the digest, and without a separator the path receives the whole entry, the digest is empty
// and the result is false.
TEST(SplitEntry, DriveLetterColonIsNotTheSeparator) {
  struct Row { std::string entry, path, digest; bool split; };
  const Row rows[] = {
      {"a.dat:0123", "a.dat", "0123", true},
      {"C:\\Games\\x.dat:abc", "C:\\Games\\x.dat", "abc", true},
      {"C:/Games/x.dat:abc", "C:/Games/x.dat", "abc", true},
      {"C:x.dat:abc", "C", "x.dat:abc", true},
      {"a:b:c", "a", "b:c", true},
      {"C:\\nodigest", "C:\\nodigest", "", false},
      {"plain", "plain", "", false},
  };
  for (const Row& r : rows) {
    std::string path, digest;
    EXPECT_EQ(SplitEntry(r.entry, path, digest), r.split) << r.entry;
    EXPECT_EQ(path, r.path) << r.entry;
    EXPECT_EQ(digest, r.digest) << r.entry;
  }
}

// The list is read in pieces of 64 KiB: its entries are the lines ChecksumEntries finds
// in the whole text, also where a line, a CR LF or the byte-order mark meets a piece's edge.
TEST(ChecksumList, EntriesAreTheLinesOfTheWholeText) {
  const std::string piece(65536, 'p');
  // Builds a text in which before ends exactly at the 64 KiB edge and after starts the next piece.
  // The 8 is the length of the first line with its newline: for a single CR, 8 + 65527 + 1 gives
  // 65536.
  const auto edge = [&](const std::string& before, const std::string& after) {
    return "a.dat:1\n" + std::string(65536 - 8 - before.size(), 'x') + before + after;
  };
  const std::string rows[] = {
      "",
      "a:1",
      "\xef\xbb\xbf# bom\na:1\r\nb:2\rc:3\n\n#x\nd:4",
      "\xef\xbb\xbf",
      "a:1\r",
      edge("\r", "\nnext:2\n"),      // CR LF split across the edge
      edge("\r", "next:2\n"),         // a CR alone at the edge
      edge("", "\nnext:2"),            // the line ends exactly at the edge
      "long:" + piece + piece + "\nafter:1\n",  // a line over two pieces
  };
  for (const std::string& text : rows) {
    SCOPED_TRACE(text.substr(0, 40));
    SignedInstallation inst;
    // The fixture's list is replaced together with its signature, as the Verify below has to
    // succeed on it.
    inst.SetList(text);
    ChecksumList list(inst.Data("checksums.chk"));
    SignatureVerifier verifier(inst.Data("checksums.chk.sig"), inst.Data("tarvex.pub"));
    // Verify comes before the entries are counted or read. ASSERT stops the test here, since
    // nothing after it has meaning for an unverified list.
    ASSERT_TRUE(list.Verify(verifier));
    // These views point into text, which must stay alive and unchanged while they are used.
    const std::vector<std::string_view> wanted = ChecksumEntries(text);
    EXPECT_EQ(list.EntryCount(), wanted.size());
    // Holds copies, because e is set anew by each call of Next.
    std::vector<std::string> got;
    std::string_view e;
    while (list.Next(e) == ChecksumList::Step::Entry) got.emplace_back(e);
    EXPECT_EQ(got, std::vector<std::string>(wanted.begin(), wanted.end()));
  }
}

// Between the signature pass and the entries the file may change: entries of the pieces
// that still match come out, then the reader stops, before any entry of a changed piece.
TEST(ChecksumList, AListChangedAfterVerifyingStopsAtTheChangedPiece) {
  constexpr std::size_t kPiece = 65536;
  std::string text;
  // Lines are added until three whole pieces are filled. The text ends less than one line past
  // that point, so the last piece is a short one.
  for (int i = 0; text.size() < 3 * kPiece; ++i) text += "file" + std::to_string(i) + ".dat:0123456789abcdef\n";
  const std::vector<std::string_view> all = ChecksumEntries(text);
  // Counts the line ends before an offset, which is the number of entries that are complete by
  // then.
  const auto linesBefore = [&](std::size_t at) { return static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n')); };
  // The change gets its own copy of the text, so the original stays valid for the views in all.
  // firstChangedPiece is the byte offset at which the first differing piece begins.
  struct Row { const char* name; std::function<std::string(std::string)> change; std::size_t firstChangedPiece; };
  // Byte 70000 and the cut at 100000 both lie between 65536 and 131072, so the second piece is the
  // first to differ. Text added at the end changes the last piece, whose start is the size rounded
  // down to a multiple of the piece.
  const Row rows[] = {
      {"a byte in the second piece", [](std::string t) { t[70000] ^= 1; return t; }, kPiece},
      {"cut short", [](std::string t) { return t.substr(0, 100000); }, kPiece},
      {"grown", [](std::string t) { return t + "extra.dat:00\n"; }, text.size() / kPiece * kPiece},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SignedInstallation inst;
    inst.SetList(text);
    ChecksumList list(inst.Data("checksums.chk"));
    SignatureVerifier verifier(inst.Data("checksums.chk.sig"), inst.Data("tarvex.pub"));
    ASSERT_TRUE(list.Verify(verifier));
    // Written without signing, and after Verify has accepted the old content, so it is the reading
    // of the entries that has to notice.
    inst.Write("cd_image/data/launcher/checksums.chk", r.change(text));
    std::size_t n = 0;
    std::string_view e;
    ChecksumList::Step step;
    while ((step = list.Next(e)) == ChecksumList::Step::Entry) {
      // Guards the index below: a reader that hands out too many entries ends the test instead of
      // reading past the vector.
      ASSERT_LT(n, all.size());
      EXPECT_EQ(e, all[n]);
      ++n;
    }
    EXPECT_EQ(step, ChecksumList::Step::Changed);
    // A line that starts in a matching piece but ends in the changed one is not handed out, as its
    // line end lies behind the offset.
    EXPECT_EQ(n, linesBefore(r.firstChangedPiece));
  }
}

// Runs the signing tool and returns its standard output. A failed start or a non-zero exit gives a
// marked text that cannot equal a digest, so callers need no separate check. The command goes
// through the shell unquoted, so paths in args must not contain blanks.
std::string RunTool(const std::string& args) {
  std::string out;
  std::FILE* p = ::popen((std::string(VELMORA_SIGNER) + " " + args).c_str(), "r");
  if (!p) return "<no tool>";
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // pclose waits for the tool to end, so whatever it writes is finished when the caller goes on.
  return ::pclose(p) == 0 ? out : "<failed> " + out;
}

// The signing tool as the demo generator uses it: keys first, KeyDigest into Site.ini,
// then list and sign the installation. A byte flipped afterwards brings the question.
TEST(SignerTool, SignedInstallationPassesUntilAByteChanges) {
  upkeeptest::Installation inst;
  inst.Write("VelmoraPatcher.exe", "patcher");
  inst.Write("Velmora.exe", "launcher");
  // Long enough to have a byte at 65536, which is changed further down.
  inst.Write("client/client.exe", std::string(70000, 'x'));
  inst.Write("client/Prefs/Prefs.xml", "<changes at every run/>");
  inst.Write("client/PatchesUndo/old.dll", "backup");
  testsupport::TempFolder keyFolder("velmora-signer-keys");
  const std::string keys = keyFolder.Path().string();

  std::string digest = RunTool("keygen " + keys + " 1024");
  // 32 hex digits and the newline. ASSERT, because the last character is removed next and the rest
  // goes into Site.ini.
  ASSERT_EQ(digest.size(), 33u) << digest;
  digest.pop_back();
  // Must come before the install step: Site.ini is itself listed, so writing it later would break
  // its digest.
  inst.Write("cd_image/data/launcher/Site.ini", "# demo\nKeyDigest=" + digest + "\n");
  EXPECT_EQ(RunTool("install " + inst.Root() + " " + keys), digest + "\n");
  EXPECT_EQ(RunTool("digest " + inst.Data("tarvex.pub")), digest + "\n");
  fs::remove_all(keys);  // the check needs only what the installation holds

  const std::string list = inst.Read("cd_image/data/launcher/checksums.chk");
  // The newline and the colon make sure that a whole entry is found and not a part of a longer
  // path.
  for (const char* listed : {"\nVelmoraPatcher.exe:", "\nclient/client.exe:", "\ncd_image/data/launcher/Site.ini:",
                             "\ncd_image/data/launcher/tarvex.pub:"})
    EXPECT_NE(list.find(listed), std::string::npos) << listed;
  // Files that change in normal use, backups, the list itself and the private key must stay out; a
  // list cannot hold its own digest.
  for (const char* unlisted : {"Prefs.xml", "PatchesUndo", "checksums.chk:", "tarvex.key"})
    EXPECT_EQ(list.find(unlisted), std::string::npos) << unlisted;

  // One front end serves both checks. The answer is left for the second, since the first must not
  // ask anything.
  inst.StartFrontEnd({"cancel"});
  EXPECT_TRUE(CheckIntegrity("16.4.1").passed);
  EXPECT_TRUE(inst.Messages().empty());

  std::string client = inst.Read("client/client.exe");
  // Changes one bit of the first byte after 64 KiB, turning x into X, so the difference lies
  // beyond the first 64 KiB of the file.
  client[65536] ^= 0x20;
  inst.Write("client/client.exe", client);
  EXPECT_FALSE(CheckIntegrity("16.4.1").passed);
  EXPECT_EQ(inst.Messages(), std::vector<std::string>{kCorrupted});
  // The repair list is written although the question was cancelled.
  EXPECT_EQ(inst.Read("Maintenance.dat"), "client/client.exe");
}

}  // namespace
