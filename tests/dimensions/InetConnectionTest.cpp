// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "common/ErrorLog.h"
#include "dimensions/DirectoryTestSupport.h"
#include "dimensions/InetConnection_c.h"
#include "dimensions/LauncherConfig.h"
#include "platform/Clock.h"
#include "support/FakeClock.h"
#include "support/FaultyFiles.h"
#include "ui/Dialog.h"

using namespace testsupport;

namespace {

const platform::Ipv4 kA{127, 0, 0, 1}, kB{127, 0, 0, 2}, kC{127, 0, 0, 3};

// Joins a temporary installation, a fake clock and a scripted network. A test writes its input
// files and sets the network's answers, calls Ui() with the answers for message boxes, then runs
// an object from MakeInet() and checks its results against the transcript, the error log, the
// recorded calls and the hook counters.
class DirectoryTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so the configuration is defined after inst has reset the
  // process state and is not wiped by it.
  void SetUp() override {
    DefineLauncherConfig();
    platform::SetClock(&clock);
  }
  // Both setters hold plain pointers: the clock belongs to this fixture and the file layer may be
  // a local of the test body. They are cleared here so that the next test does not inherit them.
  void TearDown() override {
    platform::SetClock(nullptr);
    platform::SetFs(nullptr);
  }
  // The headless front end must exist before any message box; tests make it with their answers.
  void Ui(const std::vector<std::string>& script) {
    // The old object must go first. With a plain assignment the new one would register itself and
    // the destructor of the old one would then set the front end to null.
    ui.reset();
    ui = std::make_unique<ScriptedUi>(inst.root, script);
  }
  // Each call gives a fresh object on the same network and installation, so a second one shows
  // what was really kept on disk. The lambdas read the fixture when they are called, so a test can
  // still change random afterwards. Version 16.4.1 is the one that server versions are compared
  // with.
  std::unique_ptr<InetConnection_c> MakeInet() {
    auto i = std::make_unique<InetConnection_c>(inst.Data(), &net);
    i->SetLocalVersion("16.4.1");
    i->SetRandom([this] { return random; });
    i->SetHooks({[this](const std::string& t) { progress.push_back("start " + t); },
                 [this] { progress.push_back("stop"); }, [this] { ++closeRequests; }});
    return i;
  }
  std::string ErrorLog() const { return ReadText(inst.root + "/client/Velmora.err"); }

  // Declared first and so destroyed last: the folder outlives the front end that has its script
  // and transcript there.
  TempInstallation inst;
  testsupport::FakeClock clock;
  FakeNetwork net;
  std::unique_ptr<ScriptedUi> ui;
  unsigned random = 0;
  std::vector<std::string> progress;
  int closeRequests = 0;
};

// DimensionServer.url is not written here, so the download has to stop with a message before it
// touches the network.
TEST_F(DirectoryTest, MissingServerFileIsReported) {
  Ui({});
  auto inet = MakeInet();
  EXPECT_FALSE(inet->DownloadDimensions());
  ASSERT_EQ(ui->Messages().size(), 1u);
  EXPECT_EQ(ui->Messages()[0],
            "Error in '" + inst.Data() + "DimensionServer.url': Dimension is missing. Please reinstall.");
  EXPECT_TRUE(net.calls.empty());
}

TEST_F(DirectoryTest, DownloadSavesLocalCopyAndKeepsAcceptedEntries) {
  Ui({});
  // The comment line is skipped, and the folder path of the second line gets the file name
  // appended: "/dim/" becomes "/dim/dimensions.txt".
  WriteText(inst.Data() + "DimensionServer.url", "# demo\n127.0.0.1:8080/dim/\n");
  net.lookups["127.0.0.1"] = {Resolved({kA})};
  // The TESTCLIENT block is dropped from the list. Beta stays although its version is newer than
  // the local one; a version difference is shown in the box and is no reason to refuse an entry.
  const std::string list = Block("Alpha", "16.4.1", 7500) + Block("Test", "TESTCLIENT", 7500) + Block("Beta", "16.4.2", 7501);
  net.files["127.0.0.1:8080/dim/dimensions.txt"] = list;
  auto inet = MakeInet();
  ASSERT_TRUE(inet->DownloadDimensions());
  ASSERT_EQ(inet->Dimensions().size(), 2u);
  EXPECT_EQ(inet->Dimensions()[0].m_strDescription, "Alpha");
  EXPECT_EQ(inet->Dimensions()[1].m_strDescription, "Beta");
  // The copy is the reply byte for byte, including the block that was dropped, so reading it back
  // has to filter again.
  EXPECT_EQ(ReadText(inst.Data() + "dimensions.txt"), list);
  // Comparing the whole vector also proves that the timeout is set exactly once.
  EXPECT_EQ(net.timeouts, std::vector<int>{DimensionTimeout.load()});
  EXPECT_EQ(progress, (std::vector<std::string>{"start Looking up hostname...", "stop"}));
  EXPECT_NE(ErrorLog().find("Successfully downloaded file /dim/dimensions.txt"), std::string::npos);
  EXPECT_TRUE(ui->Messages().empty());

  // The local copy is what the cache gives back.
  auto again = MakeInet();
  // This object has downloaded nothing, so its two entries can only come from the file.
  ASSERT_TRUE(again->LoadCachedDimensions());
  EXPECT_EQ(again->Dimensions().size(), 2u);
}

TEST_F(DirectoryTest, CandidatesStartAtRandomAndEachIsTriedOnce) {
  Ui({});
  WriteText(inst.Data() + "DimensionServer.url", "dims.test:81/d/\n");
  net.lookups["dims.test"] = {Resolved({kA, kB, kC})};
  // Only the second address has a list a normal client accepts; the third one's holds
  // only a test dimension.
  net.files["127.0.0.3:81/d/dimensions.txt"] = Block("T", "TESTCLIENT", 1);
  net.files["127.0.0.2:81/d/dimensions.txt"] = Block("Alpha", "16.4.1", 1);
  random = 5;  // 5 % 3: the third candidate first
  auto inet = MakeInet();
  ASSERT_TRUE(inet->DownloadDimensions());
  // The order wraps around: index 2, then 0, then 1. The third address replies but offers nothing
  // acceptable, the first has no file at all, and the second ends the search.
  EXPECT_EQ(net.Calls("file "), (std::vector<std::string>{"file 127.0.0.3:81/d/dimensions.txt",
                                                          "file 127.0.0.1:81/d/dimensions.txt",
                                                          "file 127.0.0.2:81/d/dimensions.txt"}));
  ASSERT_EQ(inet->Dimensions().size(), 1u);
  std::string log = ErrorLog();
  EXPECT_NE(log.find("InetConnection_c::DownloadDimensions(): Didn't get dimensions."), std::string::npos);
}

// Two lines in the file make two candidates, and both are asked before the download gives up.
TEST_F(DirectoryTest, NoCandidateDeliversLeavesTheListEmpty) {
  Ui({});
  WriteText(inst.Data() + "DimensionServer.url", "127.0.0.1:1/\n127.0.0.2:2/\n");
  net.lookups["127.0.0.1"] = {Resolved({kA})};
  net.lookups["127.0.0.2"] = {Resolved({kB})};
  auto inet = MakeInet();
  EXPECT_FALSE(inet->DownloadDimensions());
  EXPECT_TRUE(inet->Dimensions().empty());
  EXPECT_EQ(net.Calls("file ").size(), 2u);
  EXPECT_FALSE(inet->LoadCachedDimensions());  // nothing was ever saved
}

// The first lookup fails and the user picks a button. Abort requests closing and fetches nothing.
// Ignore goes on with the host name in place of an address. Retry looks up again and gets the
// second answer, 127.0.0.1. The message appears once in each case.
TEST_F(DirectoryTest, LookupAnswers) {
  const std::string expected =
      "GetHostByName( \"dims.test\" ) failed (Host not found).\nPlease check that you are connected to the internet, "
      "and that the network-cable is connected to the network-card.\nClick Retry to try again, click Abort if you "
      "want to quit, or click Ignore to try logging in anyway.\n";
  struct Case {
    const char* answer;
    bool downloaded;
    int closeRequests;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"abort", false, 1, {}},
      {"ignore", true, 0, {"file dims.test:80/dimensions.txt"}},
      {"retry", true, 0, {"file 127.0.0.1:80/dimensions.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Assigning keeps the address of net, so the pointer passed on by MakeInet() remains valid
    // while calls and answers start afresh.
    net = FakeNetwork();
    closeRequests = 0;
    net.lookups["dims.test"] = {LookupError(11001), Resolved({kA})};
    net.files["dims.test:80/dimensions.txt"] = Block("Alpha", "16.4.1", 1);
    net.files["127.0.0.1:80/dimensions.txt"] = Block("Alpha", "16.4.1", 1);
    // No slash follows the port here, and the request still has to be for "/dimensions.txt".
    WriteText(inst.Data() + "DimensionServer.url", "http://dims.test:80\n");
    Ui({c.answer});
    auto inet = MakeInet();
    EXPECT_EQ(inet->DownloadDimensions(), c.downloaded);
    EXPECT_EQ(closeRequests, c.closeRequests);
    EXPECT_EQ(net.Calls("file "), c.files);
    ASSERT_EQ(ui->MessageLines().size(), 1u);
    EXPECT_EQ(ui->Messages()[0], expected);
    EXPECT_EQ(JsonField(ui->MessageLines()[0], "buttons"), "abortretryignore");
    EXPECT_NE(ErrorLog().find("GetHostByName( \"dims.test\" ) failed"), std::string::npos);
  }
}

TEST_F(DirectoryTest, TemporaryLookupFailureIsTriedTwentyTimes) {
  // One answer for the dimension pass and one for the patch server pass; both use this front end,
  // so the second message is added to the same transcript.
  Ui({"ignore", "ignore"});
  WriteText(inst.Data() + "DimensionServer.url", "busy.test:80/\n");
  // A single answer repeats without end, so the number of lookups is decided by the retry limit
  // alone.
  net.lookups["busy.test"] = {LookupError(11002)};
  auto inet = MakeInet();
  inet->DownloadDimensions();
  EXPECT_EQ(net.Calls("lookup ").size(), 20u);
  // Twenty attempts have nineteen gaps, which makes 1900 on the fake clock; no real time passes.
  EXPECT_EQ(clock.m_slept, 19u * 100u);  // a pause before each new attempt
  ASSERT_EQ(ui->Messages().size(), 1u);
  EXPECT_NE(ui->Messages()[0].find("(non-authoritative server not found, or possible server-failure)"),
            std::string::npos);

  // The patch server pass tries again at once, and its last line reads differently.
  net.calls.clear();
  // The counter adds up over the life of the clock and would otherwise still hold the pauses of
  // the first pass.
  clock.m_slept = 0;
  inet->DownloadPatchServers();
  EXPECT_EQ(net.Calls("lookup ").size(), 20u);
  EXPECT_EQ(clock.m_slept, 0u);
  ASSERT_EQ(ui->Messages().size(), 2u);
  const std::string last = ui->Messages()[1];
  // This text ends without a full stop, so the last ".\n" is the one before the final line, and
  // adding 2 skips those two characters.
  EXPECT_EQ(last.substr(last.rfind(".\n") + 2),
            "Click Retry to try again,click Abort if you want to quit, or click Ignore to try logging in anyway\n");
}

TEST_F(DirectoryTest, ZeroAddressFallsBackToTheHostText) {
  Ui({});
  WriteText(inst.Data() + "DimensionServer.url", "zero.test:80/\n");
  net.lookups["zero.test"] = {Resolved({platform::Ipv4{0, 0, 0, 0}})};
  auto inet = MakeInet();
  inet->DownloadDimensions();
  EXPECT_EQ(net.Calls("file "), std::vector<std::string>{"file zero.test:80/dimensions.txt"});
  EXPECT_NE(ErrorLog().find("gethostbyname() returned ip address 0.0.0.0. Setting it to \"zero.test\""),
            std::string::npos);
}

TEST_F(DirectoryTest, UnwritableLocalCopyWarnsAndKeepsTheList) {
  Ui({"ok"});
  testsupport::FaultyFiles faulty;
  // Only writing this one path fails, so the address file written below still arrives. The path
  // must be spelled exactly as the download builds it.
  faulty.Fail(testsupport::FileOp::Write, inst.Data() + "dimensions.txt");
  platform::SetFs(&faulty);
  WriteText(inst.Data() + "DimensionServer.url", "127.0.0.1:80/\n");
  net.lookups["127.0.0.1"] = {Resolved({kA})};
  net.files["127.0.0.1:80/dimensions.txt"] = Block("Alpha", "16.4.1", 1);
  auto inet = MakeInet();
  // The list in memory is good, so a failed save costs a warning and not the download.
  EXPECT_TRUE(inet->DownloadDimensions());
  ASSERT_EQ(ui->MessageLines().size(), 1u);
  EXPECT_EQ(ui->Messages()[0],
            "Could not write local copy of the dimension list. Please make sure you have write permission in the "
            "Velmora Online directory.");
  EXPECT_EQ(JsonField(ui->MessageLines()[0], "icon"), "exclamation");
}

// Only a reply that gave a dimension may replace the local copy: the next start offline
// falls back on it.
TEST_F(DirectoryTest, ReplyWithoutADimensionKeepsTheLocalCopy) {
  // Written anew for each row, so a reply that damages the copy cannot affect the next row.
  const std::string cached = Block("Alpha", "16.4.1", 7500);
  const struct {
    const char* name;
    std::string reply;
  } rows[] = {
      {"cut off inside the first block", "STARTINFO\r\ndescription = Al"},
      {"no block at all", "<html>maintenance</html>"},
      {"only a test dimension", Block("T", "TESTCLIENT", 1)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Ui({});
    WriteText(inst.Data() + "dimensions.txt", cached);
    WriteText(inst.Data() + "DimensionServer.url", "127.0.0.1:80/\n");
    net.lookups["127.0.0.1"] = {Resolved({kA})};
    net.files["127.0.0.1:80/dimensions.txt"] = row.reply;
    auto inet = MakeInet();
    EXPECT_FALSE(inet->DownloadDimensions());
    EXPECT_EQ(ReadText(inst.Data() + "dimensions.txt"), cached);
    // A new object, so that the entry must come from the file and not from something the failed
    // download left in memory.
    auto offline = MakeInet();
    ASSERT_TRUE(offline->LoadCachedDimensions());
    ASSERT_EQ(offline->Dimensions().size(), 1u);
    EXPECT_EQ(offline->Dimensions()[0].m_strDescription, "Alpha");
  }
}

// Reading a list is linear in its size: a list of megabytes (many lines in one block, many
// blocks, one long ports line) must not hold the window for seconds. The bound is far
// above what a linear read takes on a slow machine and far below what a read that
// rescans the text for every line takes.
TEST_F(DirectoryTest, LargeListsAreReadInLinearTime) {
  constexpr std::size_t kSize = 2 * 1024 * 1024;
  // This block never gets an ENDINFO, so the reader has to go through all of its lines and still
  // finds no dimension.
  std::string manyLines = "STARTINFO\r\n", manyBlocks, longPorts = "STARTINFO\r\nports = 1";
  while (manyLines.size() < kSize) manyLines += "connect=1\r\n";
  std::size_t blocks = 0;
  // Leaves in blocks the number of entries written, which is the expected count before the limit
  // is applied.
  for (; manyBlocks.size() < kSize; ++blocks) manyBlocks += Block("D" + std::to_string(blocks), "16.4.1", 7500);
  while (longPorts.size() < kSize) longPorts += ",7501";
  longPorts += "\r\ndescription = A\r\nconnect = 127.0.0.1\r\nversion = 16.4.1\r\nENDINFO\r\n";
  // The texts are held by reference, which avoids a second copy of each two-megabyte string.
  const struct {
    const char* name;
    const std::string& text;
    std::size_t dimensions;
  } rows[] = {{"one block of many lines", manyLines, 0}, {"many blocks", manyBlocks, blocks}, {"one long ports line", longPorts, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Ui({});
    WriteText(inst.Data() + "dimensions.txt", row.text);
    auto inet = MakeInet();
    // The real steady clock is needed here; the fake clock of the fixture would not show how long
    // the read takes.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(inet->LoadCachedDimensions(), row.dimensions > 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A list with more entries than kMaxDimensions is cut to that number, which is what happens to
    // the many blocks.
    EXPECT_EQ(inet->Dimensions().size(), std::min(row.dimensions, InetConnection_c::kMaxDimensions));
  }
}

// The file name in the address is replaced: "/dim/live.txt" leads to "/dim/patchservers.txt". With
// two semicolons the text after the second one is the server; a line with a single semicolon is
// kept whole. The last line needs no line end, and an index outside the list gives an empty
// string.
TEST_F(DirectoryTest, PatchServers) {
  Ui({});
  WriteText(inst.Data() + "DimensionServer.url", "127.0.0.1:80/dim/live.txt\n");
  net.lookups["127.0.0.1"] = {Resolved({kA})};
  net.files["127.0.0.1:80/dim/patchservers.txt"] = "one;two;first-address\r\nthree;second-address";
  auto inet = MakeInet();
  inet->DownloadPatchServers();
  EXPECT_EQ(inet->GetPatchServerCount(), 2);
  EXPECT_EQ(inet->GetPatchServer(0), "first-address");
  EXPECT_EQ(inet->GetPatchServer(1), "three;second-address");
  EXPECT_EQ(inet->GetPatchServer(2), "");
  EXPECT_EQ(inet->GetPatchServer(-1), "");
}

// --- the dimension box ---------------------------------------------------------------------

class DimensionBoxTest : public DirectoryTest {
 protected:
  // Puts the list in as the local copy, so that no download is involved, and rebuilds the controls
  // for each case of a loop. The ASSERT leaves just this function; the calling test runs on after
  // a failure.
  void Load(const std::string& list) {
    WriteText(inst.Data() + "dimensions.txt", list);
    inet = MakeInet();
    ASSERT_TRUE(inet->LoadCachedDimensions());
    dlg.BuildControls();
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < dlg.GetCount(1008); ++i) rows.push_back(dlg.GetLBText(1008, i));
    return rows;
  }
  // Loads, changes and stores the whole configuration, so other fields survive. It must run before
  // UpdateDimensionBox(), which picks the row by this name.
  void SaveSelected(const std::string& name) {
    Message cfg = LoadLauncherConfig();
    ReplaceString(cfg, "SelectedDimension", name);
    StoreLauncherConfig(cfg);
  }
  ui::Dialog dlg{102};
  // Given a pointer to net, which lives in the base fixture and is therefore destroyed later.
  std::unique_ptr<InetConnection_c> inet;
};

TEST_F(DimensionBoxTest, SuffixesFollowTheTestAndTheVersions) {
  Ui({});
  struct Case {
    const char* version;
    bool reachable;
    const char* row;
    bool up, needsPatch, oldServer;
  };
  // The local version is 16.4.1. A higher server version needs a patch and a lower one is an old
  // server; either way the entry is not up even if it answers. The short "16.4" sets both flags,
  // but the row names just the patch. An unreachable server shows "(Down)" first, followed by the
  // version suffix.
  const Case cases[] = {
      {"16.4.1", true, "Alpha", true, false, false},
      {"16.4.1", false, "Alpha (Down)", false, false, false},
      {"16.4.2", true, "Alpha (Need patch)", false, true, false},
      {"16.4.0", true, "Alpha (Old server)", false, false, true},
      {"16.4", true, "Alpha (Need patch)", false, true, true},
      {"16.4.2", false, "Alpha (Down) (Need patch)", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.reachable ? " up" : " down"));
    // Forgets the reachable server of the case before; otherwise the "down" rows would find it up.
    net = FakeNetwork();
    if (c.reachable) net.reachable["127.0.0.1:7500"] = true;
    Load(Block("Alpha", c.version, 7500));
    inet->UpdateDimensionBox(&dlg, 1008);
    EXPECT_EQ(Rows(), std::vector<std::string>{c.row});
    const ServerInfo_c& e = inet->Dimensions()[0];
    EXPECT_EQ(e.m_bUp, c.up);
    EXPECT_EQ(e.m_bNeedsPatch, c.needsPatch);
    EXPECT_EQ(e.m_bOldServer, c.oldServer);
  }
}

TEST_F(DimensionBoxTest, SavedDimensionIsSelectedAndTheOnlyOneTested) {
  Ui({});
  // Spelled in capitals while the list says "Beta": the saved name is matched without regard to
  // case.
  SaveSelected("BETA");
  net.reachable["127.0.0.1:2"] = true;
  Load(Block("Alpha", "16.4.1", 1) + Block("Beta", "16.4.1", 2) + Block("Gamma", "16.4.1", 3));
  inet->UpdateDimensionBox(&dlg, 1008);
  EXPECT_EQ(net.Calls("test "), std::vector<std::string>{"test 127.0.0.1:2"});
  EXPECT_EQ(dlg.GetCurSel(1008), 1);
  // Alpha and Gamma are not up but carry no "(Down)", because that suffix is for a server that was
  // tested and did not answer.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  // The item data is the index into Dimensions(), which leads from a row back to its entry.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dlg.GetItemData(1008, i), static_cast<std::uintptr_t>(i));
  // Every entry but the tested one is marked not up.
  EXPECT_FALSE(inet->Dimensions()[0].m_bUp);
  EXPECT_TRUE(inet->Dimensions()[1].m_bUp);
  EXPECT_FALSE(inet->Dimensions()[2].m_bUp);
  EXPECT_EQ(progress, (std::vector<std::string>{"start Updating dimensions...", "stop"}));
}

TEST_F(DimensionBoxTest, NoSavedDimensionTestsTheFirst) {
  Ui({});
  Load(Block("Alpha", "16.4.1", 1) + Block("Beta", "16.4.1", 2));
  inet->UpdateDimensionBox(&dlg, 1008);
  EXPECT_EQ(net.Calls("test "), std::vector<std::string>{"test 127.0.0.1:1"});
  EXPECT_EQ(dlg.GetCurSel(1008), 0);
  // Nothing is reachable here: the tested first row is marked down, and the untested second row is
  // left plain.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Alpha (Down)", "Beta"}));
}

TEST_F(DimensionBoxTest, ReachableAgainDropsTheDownSuffixOnly) {
  Ui({});
  Load(Block("Alpha", "16.4.2", 7500));
  inet->UpdateDimensionBox(&dlg, 1008);
  EXPECT_EQ(Rows(), std::vector<std::string>{"Alpha (Down) (Need patch)"});
  net.reachable["127.0.0.1:7500"] = true;
  inet->UpdateDimensionBox(&dlg, 1008);
  EXPECT_EQ(Rows(), std::vector<std::string>{"Alpha (Need patch)"});
}

// A list of 400 entries froze the windows for 68 s: every row inserted redrew the whole
// box. The box is now filled in a few steps, however long the list, and no more than
// kMaxDimensions rows are listed; the others are logged.
TEST_F(DimensionBoxTest, ALongListFillsTheBoxInAFewStepsAndIsBounded) {
  // Counts change notices for the box alone; the comparison adds 1 for id 1008 and 0 for other
  // controls. The remaining overrides do nothing.
  struct CountingPeer : ui::WindowPeer {
    int boxChanges = 0;
    void ControlChanged(int id) override { boxChanges += id == 1008; }
    void TitleChanged() override {}
    void WindowMoved() override {}
    void Invalidate(int) override {}
    void SetFocusTo(int) override {}
    void SetTimer(unsigned, unsigned) override {}
    void KillTimer(unsigned) override {}
    void PostCommand(int, int) override {}
    void EndModal(int) override {}
    void PostClose() override {}
    ui::Rect MapDialogRect(const ui::Rect& r) const override { return r; }
    void Navigate(int, const std::string&, const std::string&) override {}
    void BringToFront() override {}
  };
  const std::size_t limit = InetConnection_c::kMaxDimensions;
  // One count below the limit, one exactly at it and one above: 256 + 144 gives the 400 named in
  // the log text. The texts below spell out 256 and 400, so they have to change along with
  // kMaxDimensions.
  for (const std::size_t count : {std::size_t{40}, limit, limit + 144}) {
    SCOPED_TRACE(count);
    Ui({});
    // Selects the last row that can be listed: D39 for 40 entries, D255 for 256 and for 400. The
    // selection and the "(Down)" suffix are then checked at the far end of the box.
    SaveSelected("D" + std::to_string(std::min(count, limit) - 1));
    std::string list;
    for (std::size_t i = 0; i < count; ++i) list += Block("D" + std::to_string(i), "16.4.1", 7500);
    // The log is emptied for each count, so the check that nothing was logged is about this round.
    WriteText(inst.root + "/client/Velmora.err", "");
    Load(list);
    CountingPeer peer;
    // Attached after Load(), so that building the controls is not counted, and detached again
    // before the local peer goes out of scope.
    dlg.AttachPeer(&peer);
    inet->UpdateDimensionBox(&dlg, 1008);
    dlg.AttachPeer(nullptr);
    EXPECT_LE(peer.boxChanges, 3);
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), std::min(count, limit));
    EXPECT_EQ(rows.front(), "D0");
    EXPECT_EQ(rows.back(), "D" + std::to_string(rows.size() - 1) + " (Down)");
    EXPECT_EQ(dlg.GetCurSel(1008), static_cast<int>(rows.size()) - 1);
    EXPECT_EQ(dlg.GetItemData(1008, static_cast<int>(rows.size()) - 1), rows.size() - 1);
    const std::string log = ErrorLog();
    if (count > limit)
      EXPECT_NE(log.find("The dimension list names 400 dimensions; only the first 256 are listed. Not listed: D256, "
                         "D257, D258"),
                std::string::npos)
          << log;
    else
      EXPECT_EQ(log.find("The dimension list names"), std::string::npos) << log;
    // Of the 144 entries left out, the log names twenty, D256 to D275, and sums up the other 124.
    if (count > limit) EXPECT_NE(log.find(", D275 and 124 more"), std::string::npos) << log;
  }
}

// Without a dialog there is nothing to fill, but the server test must still run and the log must
// name the missing box.
TEST_F(DimensionBoxTest, MissingBoxStillTestsAndLogs) {
  Ui({});
  Load(Block("Alpha", "16.4.1", 1));
  inet->UpdateDimensionBox(nullptr, 1008);
  EXPECT_EQ(net.Calls("test ").size(), 1u);
  EXPECT_NE(ErrorLog().find("Dimension combobox doesn't exist?!"), std::string::npos);
}

// --- message pages -------------------------------------------------------------------------

TEST_F(DirectoryTest, MessagePages) {
  Ui({});
  auto inet = MakeInet();
  // Only the text between the two markers is shown. The line break after the first marker
  // disappears and <br> becomes CRLF. The address has no port, so the request goes to 80.
  net.files["10.0.0.9:80/news/index.html"] = "<html><!--VMMSG.begin -->\nHello<br>World<!--VMMSG.end --></html>";
  EXPECT_TRUE(inet->FetchMessagePage("http://10.0.0.9/news/index.html"));
  EXPECT_EQ(inet->GetMessageText(), "Hello\r\nWorld");

  // A port in the address is the port to fetch from.
  net.files["127.0.0.1:8123/n.html"] = "<b>x</b>";
  EXPECT_TRUE(inet->FetchMessagePage("http://127.0.0.1:8123/n.html"));
  // Without the markers the page still counts as fetched: its text is shown with the tags removed,
  // below a notice.
  EXPECT_EQ(inet->GetMessageText(), "Parser-tags missing! Dumping page:\r\nx");

  EXPECT_FALSE(inet->FetchMessagePage("news/index.html"));
  EXPECT_EQ(net.calls.back(), "file :80news/index.html");
  EXPECT_EQ(inet->GetMessageText(), "The site '' is not available at the moment.If the problem persists, please "
                                    "contact support: " + Site().SupportContact);
}

}  // namespace
