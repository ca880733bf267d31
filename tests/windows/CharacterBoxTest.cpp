// SPDX-License-Identifier: MIT
// The character box as the character list fills it, and the active-character window,
// in-process on the headless front end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/LauncherFiles.h"
#include "dimensions/LauncherConfig.h"
#include "login/BinaryStream.h"
#include "prefs/Preferences.h"
#include "prefs/Variant.h"
#include "support/TempFolder.h"
#include "ui/Dialog.h"
#include "ui/FrontEnd.h"
#include "frontends/headless/HeadlessFrontEnd.h"
#include "windows/CVelmoraDlg.h"
#include "windows/CharacterEntry_c.h"
#include "windows/LimboDlg_c.h"
#include "support/ProcessState.h"

namespace fs = std::filesystem;

namespace {

// A character list body, written the way the server sends it.
class ListWriter {
 public:
  // Binds the stream to the fixed block. The write methods below return the writer itself, so a
  // whole reply body can be chained in one expression.
  ListWriter() : m_s(m_block, sizeof m_block) {}
  ListWriter& U32(std::uint32_t v) {
    m_s.WriteUInt32(v);
    return *this;
  }
  ListWriter& Bytes(const std::string& b) {
    m_s.Write(b.data(), b.size());
    return *this;
  }
  // A string goes out as its length and then its bytes, with no terminator: "C0" is the number 2
  // and two bytes, and an empty string is just the number 0.
  ListWriter& Text(const std::string& t) { return U32(static_cast<std::uint32_t>(t.size())).Bytes(t); }
  // A full description (format 4).
  ListWriter& Info(std::uint32_t id, const std::string& name, int breed, int profession, int level,
                   const std::string& area) {
    // The leading 4 is the description's own format number, separate from the record version that
    // Record writes. The order of the values is the wire order, so a value added or moved here
    // shifts everything read after it.
    U32(4).U32(id).Text(name).U32(breed).U32(2).U32(profession).U32(level).Text(area).U32(0).Text("");
    return U32(0).U32(0).U32(0);
  }
  // A record of version 4: playfield proxy, unused value, description.
  ListWriter& Record(std::uint32_t id, std::uint32_t playfield, const std::string& name, int breed = 1,
                     int profession = 1, int level = 10, char proxyVersion = 0x61) {
    // The proxy starts with a single byte, not a 32-bit number. Fill accepts the default 0x61, and
    // the failure test passes 0x62 to make it stop at that record. The id is written here and
    // again in the description.
    U32(4).U32(id).Bytes(std::string(1, proxyVersion)).U32(0).U32(playfield).U32(0).U32(0).U32(0).U32(0).U32(0);
    return Info(id, name, breed, profession, level, "area");
  }
  // A record of the older form (version 2).
  ListWriter& OldRecord(std::uint32_t id, std::uint32_t playfield, const std::string& name, int breed, int gender) {
    U32(2).U32(id).U32(playfield).U32(0);
    // The first number is the byte length of the block that follows: three 32-bit values (12), the
    // name, and its terminating zero (1). "Oldie" gives 13 + 5 = 18. Unlike Text, the name carries
    // its terminator and has no length of its own.
    return U32(static_cast<std::uint32_t>(13 + name.size())).U32(0).U32(breed).U32(gender).Bytes(name + '\0');
  }
  // Closes the list with a zero and the expansion flags, which a successful Fill stores in the
  // ExpansionFlags preference.
  ListWriter& End(std::uint32_t expansion) { return U32(0).U32(expansion); }
  // Each call gives a new stream over the whole block, so one list can be read twice. The stream
  // spans all 2048 bytes, not just the written ones; reading past the end of the list meets zeros.
  BinaryStream Reader() const { return BinaryStream(static_cast<const void*>(m_block), sizeof m_block); }

 private:
  // Declared before m_s, so it is zeroed before the stream is bound to it. The longest list here,
  // eight records with two-letter names, takes 4 + 8 * 95 + 8 = 772 bytes; a much longer one needs
  // a larger block.
  std::uint8_t m_block[2048] = {};
  BinaryStream m_s;
};

// Empties the character box in the derived destructor, which runs while the CVelmoraDlg part and
// its controls still exist.
class TestDlg : public CVelmoraDlg {
 public:
  ~TestDlg() override { Characters().Clear(); }
};

class CharacterBoxTest : public ::testing::Test {
 protected:
  // The old working directory is read before the switch to the temporary folder, because TearDown
  // has to return to it. The preferences are defined last, after the process state has been reset.
  void SetUp() override {
    fs::create_directories(m_root / "cd_image/data/launcher");
    fs::create_directories(m_root / "client/Prefs");
    m_oldCwd = fs::current_path();
    fs::current_path(m_root);
    testsupport::ResetProcessState();
    ResetPreferences();
  }
  // Defines both preferences anew: an empty LauncherConfig, which means no saved selection, and
  // ExpansionFlags at 0. The table test calls it for each row so that one row's saved selection
  // does not reach the next.
  void ResetPreferences() {
    Preferences::Instance().Clear();
    PrefEntry config("LauncherConfig");
    config.value = Variant::FromMessage(Message());
    Preferences::Instance().Define(config);
    PrefEntry flags("ExpansionFlags");
    flags.value = Variant(std::int32_t(0));
    Preferences::Instance().Define(flags);
  }
  // The global front end pointer is cleared before its object is destroyed, and the working
  // directory leaves the temporary folder before m_folder is destroyed with the fixture.
  void TearDown() override {
    ui::SetFrontEnd(nullptr);
    m_fe.reset();
    fs::current_path(m_oldCwd);
    testsupport::ResetProcessState();
  }
  // The headless front end answering from these lines.
  void Script(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    // The temporary stream closes at the end of this statement, so the script is completely on
    // disk before the front end is created.
    std::ofstream((m_root / "script.txt").string()) << text;
    ::setenv("VELMORA_UI_SCRIPT", (m_root / "script.txt").c_str(), 1);
    ::setenv("VELMORA_UI_TRANSCRIPT", (m_root / "transcript.jsonl").c_str(), 1);
    // The assignment to m_fe destroys the previous front end, so the global pointer must let go of
    // it first. This matters when a test calls Script more than once.
    ui::SetFrontEnd(nullptr);
    m_fe = CreateHeadlessFrontEnd();
    ui::SetFrontEnd(m_fe.get());
  }
  // Professions are looked up by position, so code 1 is "Soldier" and code 50 has no name.
  // Playfields are looked up by their number as text: 200 becomes "Harbour District".
  std::unique_ptr<TestDlg> Window() {
    auto dlg = std::make_unique<TestDlg>();
    dlg->BuildControls();
    dlg->Characters().Professions() = {"Unknown", "Soldier", "Martial Artist", "Engineer"};
    dlg->Characters().Playfields() = {{"100", "Velmora City"}, {"200", "Harbour District"}};
    return dlg;
  }
  // Changes one value in the stored configuration and keeps the rest. ResetPreferences must have
  // run before, since it defines the entry and would also wipe a selection saved earlier.
  void SaveSelection(std::int16_t row) {
    Message cfg = LoadLauncherConfig();
    ReplaceInt16(cfg, "SelectedCharacter", row);
    StoreLauncherConfig(cfg);
  }
  static std::vector<std::string> Rows(const CVelmoraDlg& d) {
    std::vector<std::string> rows;
    for (int i = 0; i < d.GetCount(CVelmoraDlg::IDC_CHARACTER); ++i) rows.push_back(d.GetLBText(CVelmoraDlg::IDC_CHARACTER, i));
    return rows;
  }

  // The transcript lines written so far.
  std::string Transcript() const {
    // Reads the whole file at once; if it cannot be opened, the result is an empty string.
    std::ifstream f((m_root / "transcript.jsonl").string());
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  testsupport::TempFolder m_folder{"velmora-loginflow"};
  // Takes its path from m_folder, so it must stay declared after it.
  fs::path m_root = m_folder.Path(), m_oldCwd;
  std::unique_ptr<ui::FrontEnd> m_fe;
};

struct Shown {
  std::vector<std::string> rows;
  int selected;
  std::string level, breed, location;
  bool deleteEnabled;
};

// Reads the result back from the dialog's controls rather than from the entries, so the tests
// compare what the player would see. The numbered items are the level, breed and location texts.
Shown Show(const CVelmoraDlg& d) {
  Shown s;
  for (int i = 0; i < d.GetCount(CVelmoraDlg::IDC_CHARACTER); ++i) s.rows.push_back(d.GetLBText(CVelmoraDlg::IDC_CHARACTER, i));
  s.selected = d.GetCurSel(CVelmoraDlg::IDC_CHARACTER);
  s.level = d.GetItemText(1001);
  s.breed = d.GetItemText(1002);
  s.location = d.GetItemText(1011);
  s.deleteEnabled = d.IsItemEnabled(CVelmoraDlg::IDC_DELETECHARACTER);
  return s;
}

}  // namespace

// Each row sends a list through Fill and Complete and compares the controls. A saved 5 with three
// characters is beyond the last row, 3, so row 0 is chosen; a saved 7 with eight characters is the
// last row and is kept.
TEST_F(CharacterBoxTest, ListsBecomeRowsWithTheChosenCharactersDetails) {
  ListWriter eight;
  eight.U32(8);
  for (int i = 0; i < 8; ++i) eight.Record(100 + i, 100, "C" + std::to_string(i));
  eight.End(0);

  const struct {
    const char* name;
    ListWriter list;
    int savedSelection;  // -2: none saved
    Shown shown;
  } rows[] = {
      {"no characters", ListWriter().U32(0).End(0), -2,
       {{"[Create new character]"}, 0, "Level: 0 / Not set", "Breed: Not set", "PF: Startup", false}},
      {"eight characters, no create-new row", eight, 7,
       {{"0. C0", "1. C1", "2. C2", "3. C3", "4. C4", "5. C5", "6. C6", "7. C7"}, 7, "Level: 10 / Soldier",
        "Breed: Plainkin", "Velmora City", true}},
      {"saved selection out of range", ListWriter().U32(3).Record(1, 100, "A").Record(2, 200, "B", 4, 3, 5).Record(3, 100, "C").End(0), 5,
       {{"0. A", "1. B", "2. C", "[Create new character]"}, 0, "Level: 10 / Soldier", "Breed: Plainkin", "Velmora City", true}},
      {"saved -1 picks the create-new row", ListWriter().U32(1).Record(1, 200, "A", 4, 3, 5).End(0), -1,
       {{"0. A", "[Create new character]"}, 1, "Level: 0 / Not set", "Breed: Not set", "PF: Startup", false}},
      {"brawnkyn, unknown profession and playfield", ListWriter().U32(1).Record(1, 1234, "Tom", 4, 50, 3).End(0), 0,
       {{"0. Tom", "[Create new character]"}, 0, "Level: 3 / <unknown>", "Breed: Brawnkin", "UNKNOWN <1234>", true}},
      {"breed out of the table", ListWriter().U32(1).Record(1, 100, "Odd", 7, 2, 1).End(0), 0,
       {{"0. Odd", "[Create new character]"}, 0, "Level: 1 / Martial Artist", "Breed: <invalid>", "Velmora City", true}},
      {"breed 0", ListWriter().U32(1).Record(1, 100, "Nil", 0, 0, 1).End(0), 0,
       {{"0. Nil", "[Create new character]"}, 0, "Level: 1 / Unknown", "Breed: <nothing>", "Velmora City", true}},
      {"older record form", ListWriter().U32(1).OldRecord(77, 200, "Oldie", 1, 2).End(0), 0,
       {{"0. Oldie", "[Create new character]"}, 0, " / ", "plainkin male", "Harbour District", true}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ResetPreferences();
    // -2 is just this table's marker and is not stored. -1 is a real saved value that picks the
    // create-new row.
    if (row.savedSelection != -2) SaveSelection(static_cast<std::int16_t>(row.savedSelection));
    auto dlg = Window();
    BinaryStream reply = row.list.Reader();
    ASSERT_TRUE(dlg->Characters().Fill(reply));
    // Fill alone leaves just the characters, as the later tests expect. The create-new row appears
    // after Complete, and not when there are eight characters.
    dlg->Characters().Complete();
    const Shown s = Show(*dlg);
    EXPECT_EQ(s.rows, row.shown.rows);
    EXPECT_EQ(s.selected, row.shown.selected);
    EXPECT_EQ(s.level, row.shown.level);
    EXPECT_EQ(s.breed, row.shown.breed);
    EXPECT_EQ(s.location, row.shown.location);
    EXPECT_EQ(s.deleteEnabled, row.shown.deleteEnabled);
  }
}

TEST_F(CharacterBoxTest, OlderRecordsLogInWithTheRecordsId) {
  // The older form has no description of its own; playing it must not send character 0.
  auto dlg = Window();
  ListWriter list;
  // The version belongs to the record, not to the list, so both forms can follow each other in one
  // reply.
  list.U32(2).OldRecord(77, 200, "Oldie", 1, 2).Record(88, 100, "New").End(0);
  BinaryStream reply = list.Reader();
  ASSERT_TRUE(dlg->Characters().Fill(reply));
  ASSERT_EQ(Rows(*dlg), (std::vector<std::string>{"0. Oldie", "1. New"}));
  EXPECT_EQ(dlg->Characters().EntryAt(0)->m_strId, "77");
  EXPECT_EQ(dlg->Characters().EntryAt(0)->m_Info.m_nCharacterId, 77u);
  EXPECT_EQ(dlg->Characters().EntryAt(1)->m_Info.m_nCharacterId, 88u);
}

// Reading stops at the second record: the first row stays, the third is not reached, and neither
// are the flags at the end, so the preference keeps its 0 instead of becoming 5.
TEST_F(CharacterBoxTest, BadPlayfieldProxyKeepsTheRowsReadAndFails) {
  auto dlg = Window();
  ListWriter list;
  list.U32(3).Record(1, 100, "Good").Record(2, 100, "Bad", 1, 1, 1, 0x62).Record(3, 100, "Lost").End(5);
  BinaryStream reply = list.Reader();
  EXPECT_FALSE(dlg->Characters().Fill(reply));
  EXPECT_EQ(Rows(*dlg), (std::vector<std::string>{"0. Good"}));
  EXPECT_EQ(Preferences::Instance().Get("ExpansionFlags").AsInt32(), 0);
}

TEST_F(CharacterBoxTest, ExpansionFlagsAreStoredAndAMissingBoxFails) {
  auto dlg = Window();
  ListWriter list;
  list.U32(1).Record(1, 100, "A").End(0x15);
  BinaryStream reply = list.Reader();
  ASSERT_TRUE(dlg->Characters().Fill(reply));
  EXPECT_EQ(Preferences::Instance().Get("ExpansionFlags").AsInt32(), 0x15);

  // The list is the same one that was just accepted, so the second Fill can fail only because the
  // box is gone.
  dlg->DestroyItem(CVelmoraDlg::IDC_CHARACTER);
  BinaryStream again = list.Reader();
  EXPECT_FALSE(dlg->Characters().Fill(again));
}

TEST_F(CharacterBoxTest, PlayDataAndTheDottedAddress) {
  ListWriter w;
  // The port is two bytes with the high one first: 0x1d4c is 29 * 256 + 76 = 7500.
  w.U32(123).U32(0x0A000001).Bytes(std::string("\x1d\x4c", 2)).U32(7).U32(8);
  BinaryStream reply = w.Reader();
  const PlayData d = LoginFlow::ReadPlayData(reply);
  EXPECT_EQ(d.characterId, 123u);
  EXPECT_EQ(d.address, 0x0A000001u);
  EXPECT_EQ(d.port, 7500);
  EXPECT_EQ(d.c1, 7u);
  EXPECT_EQ(d.c2, 8u);

  const struct {
    const char* text;
    std::uint32_t value;
  } addresses[] = {{"10.0.0.1", 16777226u}, {"127.0.0.1", 16777343u}, {"255.255.255.254", 0xFEFFFFFFu},
                   {"10.0.0", 0xFFFFFFFFu}, {"10.0.0.256", 0xFFFFFFFFu}, {"host.example", 0xFFFFFFFFu},
                   {"10.0.0.1 ", 0xFFFFFFFFu}, {"", 0xFFFFFFFFu}};
  for (const auto& a : addresses) EXPECT_EQ(DottedAddressValue(a.text), a.value) << a.text;
}

TEST_F(CharacterBoxTest, ActiveCharacterWindowAcceptedBecomesTheActiveEntry) {
  Script({"ok"});
  auto dlg = Window();
  ListWriter w;
  w.U32(3).Info(4242, "Lia", 4, 2, 12, "Backyard");
  BinaryStream reply = w.Reader();
  ASSERT_TRUE(dlg->Characters().RunActiveCharacterWindow(reply));
  const CharacterEntry_c* e = dlg->Characters().Active();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->m_strId, "4242");
  EXPECT_EQ(e->m_strDisplay, "Lia");
  EXPECT_EQ(e->m_strBreed, "Breed: Brawnkin");
  EXPECT_EQ(e->m_strLevel, "Level: 12");
  EXPECT_EQ(e->m_strLocation, "Backyard");
  // Profession 2 was sent, but the active entry leaves this text empty and its level text names no
  // profession either.
  EXPECT_EQ(e->m_strProfession, "");
  EXPECT_EQ(e->m_Info.m_nCharacterId, 4242u);
}

TEST_F(CharacterBoxTest, ActiveCharacterWindowIgnoresEscapeUntilItsCountdownRanDown) {
  // Two ticks: Cancel is refused, then the countdown closes the window by itself.
  Script({"cancel", "cancel", "cancel", "cancel"});
  LimboDlg_c limbo("Lia", "Backyard", "Martial Artist", 12, 2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(limbo.DoModal(), ui::IDCANCEL);
  // An accepted Cancel would end with IDCANCEL too, so the elapsed time shows that it was refused.
  // A countdown from 2 must last about three tick periods; the 100 ms allow for timer inaccuracy.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3 * LimboDlg_c::kTickMs - 100));
  EXPECT_EQ(limbo.Countdown(), 0);

  EXPECT_EQ(LimboDlg_c::MessageText("Lia", "Martial Artist", 12, "Backyard"),
            "The following character is active on the server:\nName\t\t: Lia\nProfession\t: Martial Artist\nLevel\t\t: "
            "12\nArea\t\t: Backyard\n\nClick \"Login\" to log in with this character. To choose another character; "
            "wait until this dialog box disappears and do normal login.");
}

TEST_F(CharacterBoxTest, PlayAndDeleteDoNothingWhileARequestWaitsOrBeforeTheCharacterChoice) {
  // A second OK press queued behind the login, or one that arrives while a request
  // waits, must neither ask anything nor post a request; it only gives its count back.
  const struct {
    const char* name;
    bool requestRunning;
    const char* okText;
    int countBefore, countAfter;
  } rows[] = {
      {"during a request", true, "&Play", 2, 1},
      {"queued behind the login", false, "&Login", 2, 1},
      {"after a failed login", false, "Login", 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // With an empty script there are no answers ready, and a message box would leave a "message"
    // event in the transcript, which is checked at the end of the row.
    Script({});
    auto dlg = Window();
    ListWriter list;
    list.U32(1).Record(1, 100, "A").End(0);
    BinaryStream reply = list.Reader();
    ASSERT_TRUE(dlg->Characters().Fill(reply));
    dlg->SetCurSel(CVelmoraDlg::IDC_CHARACTER, 0);
    dlg->SetItemText(ui::IDOK, row.okText);
    dlg->Flow().SetRequestRunning(row.requestRunning);
    // Raises the count as queued presses would. OnPlay then gives one back, 2 to 1, while a count
    // of 0 stays 0 and does not go negative.
    for (int i = 0; i < row.countBefore; ++i) dlg->Flow().On(LoginFlow::Event::OkPressed);
    dlg->OnPlay();
    if (row.requestRunning) dlg->Characters().DeleteSelected(nullptr, dlg->Flow());
    EXPECT_EQ(dlg->Flow().OkCount(), row.countAfter);
    EXPECT_FALSE(dlg->EndRequested());
    // One row means nothing was deleted; Complete was not called, so there is no create-new row to
    // count.
    EXPECT_EQ(dlg->GetCount(CVelmoraDlg::IDC_CHARACTER), 1);
    EXPECT_EQ(Transcript().find("\"event\":\"message\""), std::string::npos) << Transcript();
  }
}
