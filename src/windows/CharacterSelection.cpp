// SPDX-License-Identifier: MIT
// The character box: reading the character list into it, the create-new row, selection
// and deletion, and the window for a character the server still has active.
#include <climits>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/ErrorLog.h"
#include "common/Timeouts.h"
#include "dimensions/LauncherConfig.h"
#include "login/BinaryStream.h"
#include "login/CharacterInfo_c.h"
#include "login/LoginShared.h"
#include "login/SocketThread.h"
#include "prefs/Preferences.h"
#include "prefs/Variant.h"
#include "ui/MessageBox.h"
#include "windows/CVelmoraDlg.h"
#include "windows/CharacterEntry_c.h"
#include "windows/LimboDlg_c.h"

namespace {

// Runs the character box as part of the main window itself, from the login reply to the values
// kept for play. SetupCharacterInfo fills the rows, CompleteCharacterBox selects one, and
// OnCharacterChanged saves the choice and updates the labels; deletion ends in that same handler.
// The rows hold plain pointers to entries owned by m_CharacterEntries, so both must be changed
// together. A character that is still active takes a separate path through a countdown window, and
// TakePlayData stores the final numbers as text.
std::string Numbered(std::size_t i, const std::string& name) {
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "%u. ", static_cast<unsigned>(i));
  return prefix + name;
}

std::string LevelText(std::int32_t level) { return "Level: " + UnsignedText(static_cast<std::uint32_t>(level)); }

// The labels beside the box.
constexpr int kLevelLabel = 1001, kBreedLabel = 1002, kLocationLabel = 1011;

// The older record form keeps at most this many characters of a name.
constexpr std::size_t kOldNameChars = 39;

}  // namespace

// Callers may pass -1 for no selection and test the result for nullptr. Item data of 0 reads back
// as nullptr too.
CharacterEntry_c* CVelmoraDlg::CharacterEntryAt(int row) const {
  if (row < 0 || row >= GetCount(IDC_CHARACTER)) return nullptr;
  return reinterpret_cast<CharacterEntry_c*>(GetItemData(IDC_CHARACTER, row));
}

int CVelmoraDlg::AddCharacterRow(std::unique_ptr<CharacterEntry_c> entry) {
  const int row = AddString(IDC_CHARACTER, entry->m_strDisplay);
  if (row < 0) return row;
  // The row gets the bare address while ownership goes to m_CharacterEntries on the next line. The
  // entry itself does not move, so the pointer holds until that vector drops it.
  SetItemData(IDC_CHARACTER, row, reinterpret_cast<std::uintptr_t>(entry.get()));
  m_CharacterEntries.push_back(std::move(entry));
  return row;
}

bool CVelmoraDlg::SetupCharacterInfo(const LoginResult& result) {
  // The worker is needed only for its timeout; the list itself is read from the finished result by
  // the overload below.
  if (!m_pWorker) return false;
  m_pWorker->SetTimeout(GeneralTimeout.load());
  // A named stream is needed because the overload takes a non-const reference and moves through it
  // as it reads.
  BinaryStream reply = result.ReplyStream();
  return SetupCharacterInfo(reply);
}

bool CVelmoraDlg::SetupCharacterInfo(BinaryStream& reply) {
  if (!HasItem(IDC_CHARACTER)) return false;
  // Old rows go before the new list is read, so a list that fails below never leaves characters of
  // an earlier reply in the box.
  ClearCharacterEntries();

  const CharacterList list = ReadCharacterList(reply);
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    const CharacterListRecord& r = list.records[i];
    auto entry = std::make_unique<CharacterEntry_c>();
    // This text id is what deletion sends and what IsCreateNew tests. The numeric id in m_Info is
    // kept separately and settled further down.
    entry->m_strId = UnsignedText(r.characterId);
    entry->m_strLocation = PlayfieldName(m_Playfields, r.playfield);
    if (r.hasInfo) {
      entry->m_Info = r.info;
      entry->m_strBreed = BreedText(r.info.m_nBreed);
      entry->m_strDisplay = Numbered(i, r.info.m_strName);
      entry->m_strLevel = LevelText(r.info.m_nLevel);
      entry->m_strProfession = ProfessionName(m_Professions, r.info.m_nProfession);
    } else {
      entry->m_strBreed = std::string(BreedName(r.breed)) + " " + GenderName(r.gender);
      // substr stops at the end of a shorter name, so only names over 39 characters are cut.
      entry->m_strDisplay = Numbered(i, r.name.substr(0, kOldNameChars));
    }
    // The character login sends the description's id; a description without one (the
    // older forms) would log in character 0, so it takes the record's.
    if (entry->m_Info.m_nCharacterId == 0) entry->m_Info.m_nCharacterId = r.characterId;
    if (!entry->m_strDisplay.empty()) AddCharacterRow(std::move(entry));
  }
  if (!list.error.empty()) {
    LogError("CVelmoraDlg::SetupCharacterInfo(): " + list.error);
    return false;
  }
  // A list that ran out before its end is not the account's list.
  if (!list.complete) return false;
  // Reached only with a complete list that has no error, so a broken reply leaves the stored flags
  // alone.
  Preferences::Instance().Set("ExpansionFlags", Variant(static_cast<std::int32_t>(list.expansionFlags)));
  return true;
}

void CVelmoraDlg::CompleteCharacterBox() {
  int createNew = 0;
  if (GetCount(IDC_CHARACTER) < 8) {
    // An existing create-new row is reused, so calling this twice does not add a second one.
    createNew = FindComboEntry(IDC_CHARACTER, kCreateNewCharacter);
    if (createNew < 0) {
      createNew = AddCharacterRow(CharacterEntry_c::CreateNew(CharacterEntry_c::kFirstVariant));
      // If the row could not be added, the default falls back to row 0 instead of passing on a
      // negative index.
      if (createNew < 0) createNew = 0;
    }
  }
  int selected = createNew;
  if (std::optional<std::int16_t> saved = ConfigInt16(LoadLauncherConfig(), "SelectedCharacter"); saved && *saved != -1)
    selected = *saved;
  // The saved row may lie beyond the end of the present list, for example row 5 when only 3 rows
  // exist; the first row is then taken.
  if (SetCurSel(IDC_CHARACTER, selected) < 0) SetCurSel(IDC_CHARACTER, 0);
  InvalidateItem(IDC_CHARACTER);
  OnCharacterChanged();
}

void CVelmoraDlg::OnCharacterChanged() {
  // Both controls are required before anything is read or saved, so a window without them leaves
  // the configuration untouched.
  if (!HasItem(IDC_DELETECHARACTER) || !HasItem(IDC_CHARACTER)) return;
  const int row = GetCurSel(IDC_CHARACTER);
  if (row < 0) return;
  Message cfg = LoadLauncherConfig();
  // The configuration is loaded, changed in this one value and stored again, so its other values
  // are carried over.
  ReplaceInt16(cfg, "SelectedCharacter", static_cast<std::int16_t>(row));
  StoreLauncherConfig(cfg);
  if (const CharacterEntry_c* e = CharacterEntryAt(row)) {
    EnableItem(IDC_DELETECHARACTER, !e->IsCreateNew());
    SetItemText(kLocationLabel, e->m_strLocation);
    SetItemText(kBreedLabel, e->m_strBreed);
    SetItemText(kLevelLabel, e->m_strLevel + " / " + e->m_strProfession);
  } else {
    // A row without an entry cannot be deleted. The labels keep their last texts in this case.
    EnableItem(IDC_DELETECHARACTER, false);
  }
  InvalidateItem(IDC_DELETECHARACTER);
}

void CVelmoraDlg::OnDeleteCharacter() {
  if (m_bRequestRunning) return;
  const int row = GetCurSel(IDC_CHARACTER);
  CharacterEntry_c* entry = CharacterEntryAt(row);
  if (!entry) return;
  const std::string& shown = entry->m_strDisplay;
  // Cuts the row number off for the question: "2. Ann" becomes "Ann". For a text under 3
  // characters the start is its own size, which gives an empty name.
  const std::string name = shown.substr(shown.size() < 3 ? shown.size() : 3);
  // The second button, No, is the default, so pressing Enter straight away does not delete the
  // character.
  if (ui::AppMessageBox("Are you sure you want to delete '" + name + "' ?", ui::Buttons::YesNo, ui::Icon::None,
                        ui::DefaultButton::Second) != ui::Answer::Yes)
    return;
  // This is the same member TakePlayData fills, and it is set before the test for "0", so choosing
  // the create-new row changes it too.
  m_strCharacterId = entry->m_strId;
  if (m_strCharacterId == "0") return;
  SocketThread_c* w = m_pWorker;
  if (!w) return;

  // The wait dispatches messages: nothing may start a second request or go Back (which
  // frees the entries) meanwhile.
  m_bRequestRunning = true;
  EnableItem(ui::IDOK, false);
  EnableItem(ui::IDCANCEL, false);
  EnableItem(IDC_DELETECHARACTER, false);
  w->SetTimeout(GeneralTimeout.load());
  w->RemoveCharacter(m_strCharacterId);
  const LoginResult result = w->WaitForResult();
  m_bRequestRunning = false;
  // The buttons come back before the result is looked at, so a failed removal leaves the window
  // usable. OnCharacterChanged then decides about Delete from the selected row.
  for (int id : {int(ui::IDOK), int(ui::IDCANCEL), int(IDC_DELETECHARACTER)}) {
    EnableItem(id, true);
    InvalidateItem(id);
  }

  if (result.status == kStatusCharacterRemoved) {
    // Look the entry up again: the rows are the box's, and only a matching row is removed.
    for (int i = 0; i < GetCount(IDC_CHARACTER); ++i) {
      if (CharacterEntryAt(i) != entry) continue;
      SetItemData(IDC_CHARACTER, i, 0);
      DeleteString(IDC_CHARACTER, i);
      break;
    }
    // Only now is the entry freed, after its row has gone. The pointer is still compared here but
    // must not be followed afterwards.
    std::erase_if(m_CharacterEntries, [entry](const auto& kept) { return kept.get() == entry; });
    if (FindComboEntry(IDC_CHARACTER, kCreateNewCharacter) < 0)
      AddCharacterRow(CharacterEntry_c::CreateNew(CharacterEntry_c::kAfterDeletion));
    // The deleted row was the selected one, so a new selection is made, and the call below saves
    // it as row 0.
    SetCurSel(IDC_CHARACTER, 0);
    OnCharacterChanged();
  } else {
    OnCharacterChanged();  // Delete stays disabled for the create-new row
  }
  // A server error can come with any status, so it is tested on its own after both branches.
  if (result.serverErrorCode != 0) w->ShowServerErrorPage(result);
}

void CVelmoraDlg::ClearCharacterEntries() {
  // Pointers in the rows are zeroed first and the entries freed last. Freeing them earlier would
  // leave rows pointing at deleted objects while the box is being emptied.
  for (int i = 0; i < GetCount(IDC_CHARACTER); ++i) SetItemData(IDC_CHARACTER, i, 0);
  ResetContent(IDC_CHARACTER);
  m_CharacterEntries.clear();
}

bool CVelmoraDlg::RunActiveCharacterWindow(BinaryStream& reply) {
  // The seconds stand before the character's description in the reply, so they must be read first.
  std::int32_t seconds = reply.ReadInt32();
  if (seconds < 10) seconds = 10;
  // Half of INT_MAX is the most that can be doubled for the window below without signed overflow.
  if (seconds > INT_MAX / 2) seconds = INT_MAX / 2;
  CharacterInfo_c info;
  info.Read(reply);

  LimboDlg_c limbo(info.m_strName, info.m_strArea, ProfessionName(m_Professions, info.m_nProfession),
                   static_cast<std::uint32_t>(info.m_nLevel), seconds * 2, this);
  if (limbo.DoModal() != ui::IDOK) {
    // Without a word the window just vanished and the player did not know why.
    if (!m_bClosing) ui::AppMessageBox(CountdownOverMessage(info.m_strName), ui::Buttons::Ok, ui::Icon::Information);
    return false;
  }

  auto entry = std::make_shared<CharacterEntry_c>();
  entry->m_Info = info;
  entry->m_strBreed = BreedText(info.m_nBreed);
  entry->m_strDisplay = info.m_strName;
  entry->m_strLevel = LevelText(info.m_nLevel);
  entry->m_strLocation = info.m_strArea;
  entry->m_strId = UnsignedText(info.m_nCharacterId);
  // Set only when the countdown window ends with OK; on the other path an earlier active character
  // stays as it was.
  m_pActiveCharacter = std::move(entry);
  return true;
}

PlayData CVelmoraDlg::ReadPlayData(BinaryStream& reply) {
  // The worker let only a whole reply through.
  return ReadPlayDataBody(reply).value_or(PlayData{});
}

// Every number is kept as unsigned decimal text. The address is therefore one plain number, not a
// dotted form, and the ready flag is set last, once all the texts are in place.
void CVelmoraDlg::TakePlayData(const PlayData& d) {
  m_strCharacterId = UnsignedText(d.characterId);
  m_strServerAddress = UnsignedText(d.address);
  m_strServerPort = UnsignedText(d.port);
  m_strC1 = UnsignedText(d.c1);
  m_strC2 = UnsignedText(d.c2);
  m_bPlayReady = 1;
}
