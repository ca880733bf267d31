// SPDX-License-Identifier: MIT
#include "windows/CharacterBox.h"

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
#include "login/SocketThread_c.h"
#include "prefs/Preferences.h"
#include "prefs/Variant.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"
#include "windows/LimboDlg_c.h"
#include "windows/LoginFlow.h"
#include "windows/MainWindowTexts.h"

namespace {

// Turns a login reply into rows of the character box and keeps the entries behind them. Fill reads
// the list, Complete then adds the create-new row if needed and selects one, and OnChanged saves
// that selection and refreshes the labels and Delete. Each row's item data is a plain pointer into
// m_Entries, so a row must be cleared or gone before its entry is freed. The character that is
// still active has its own entry, apart from the rows.
std::string Numbered(std::size_t i, const std::string& name) {
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "%u. ", static_cast<unsigned>(i));
  return prefix + name;
}

std::string LevelText(std::int32_t level) { return "Level: " + UnsignedText(static_cast<std::uint32_t>(level)); }

// Template 102's box, its Delete button and the labels beside it.
constexpr int IDC_CHARACTER = 1009, IDC_DELETECHARACTER = 1034;
constexpr int kLevelLabel = 1001, kBreedLabel = 1002, kLocationLabel = 1011;

// The create-new row of the box, or -1.
int CreateNewRow(const ui::Dialog& window) {
  // The row is found by its text, so the entries' ids play no part here.
  std::vector<std::string> items;
  for (int i = 0, n = window.GetCount(IDC_CHARACTER); i < n; ++i) items.push_back(window.GetLBText(IDC_CHARACTER, i));
  return MainWindowTexts::FindComboEntry(items, kCreateNewCharacter);
}

// The older record form keeps at most this many characters of a name.
constexpr std::size_t kOldNameChars = 39;

}  // namespace

CharacterBox::~CharacterBox() = default;

CharacterEntry_c* CharacterBox::EntryAt(int row) const {
  // The range test comes first because GetCurSel's result is passed in unchecked. A row whose item
  // data was set to 0 also gives nullptr.
  if (row < 0 || row >= m_window.GetCount(IDC_CHARACTER)) return nullptr;
  return reinterpret_cast<CharacterEntry_c*>(m_window.GetItemData(IDC_CHARACTER, row));
}

int CharacterBox::AddRow(std::unique_ptr<CharacterEntry_c> entry) {
  const int row = m_window.AddString(IDC_CHARACTER, entry->m_strDisplay);
  if (row < 0) return row;
  // The pointer is taken before the move below. Moving a unique_ptr leaves the object where it is,
  // so the address stays good even when m_Entries grows. On the early return above, the entry is
  // freed with the parameter.
  m_window.SetItemData(IDC_CHARACTER, row, reinterpret_cast<std::uintptr_t>(entry.get()));
  m_Entries.push_back(std::move(entry));
  return row;
}

bool CharacterBox::Fill(BinaryStream& reply) {
  if (!m_window.HasItem(IDC_CHARACTER)) return false;
  Clear();

  const CharacterList list = ReadCharacterList(reply);
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    const CharacterListRecord& r = list.records[i];
    auto entry = std::make_unique<CharacterEntry_c>();
    entry->m_strId = UnsignedText(r.characterId);
    entry->m_strLocation = PlayfieldName(m_Playfields, r.playfield);
    if (r.hasInfo) {
      entry->m_Info = r.info;
      entry->m_strBreed = BreedText(r.info.m_nBreed);
      // The number is the record's place in the list, counted from 0, so the first name shows as
      // "0. Name".
      entry->m_strDisplay = Numbered(i, r.info.m_strName);
      entry->m_strLevel = LevelText(r.info.m_nLevel);
      entry->m_strProfession = ProfessionName(m_Professions, r.info.m_nProfession);
    } else {
      // The short form carries no level or profession, so those texts stay empty. Breed 1 with
      // gender 2 gives "plainkin male", without the "Breed: " prefix of the full form.
      entry->m_strBreed = std::string(BreedName(r.breed)) + " " + GenderName(r.gender);
      entry->m_strDisplay = Numbered(i, r.name.substr(0, kOldNameChars));
    }
    // The character login sends the description's id; a description without one (the
    // older forms) would log in character 0, so it takes the record's.
    if (entry->m_Info.m_nCharacterId == 0) entry->m_Info.m_nCharacterId = r.characterId;
    if (!entry->m_strDisplay.empty()) AddRow(std::move(entry));
  }
  // Checked only after the loop, so the records read before the error are already rows when this
  // returns false.
  if (!list.error.empty()) {
    LogError("CVelmoraDlg::SetupCharacterInfo(): " + list.error);
    return false;
  }
  // A list that ran out before its end is not the account's list.
  if (!list.complete) return false;
  Preferences::Instance().Set("ExpansionFlags", Variant(static_cast<std::int32_t>(list.expansionFlags)));
  return true;
}

void CharacterBox::Complete() {
  int createNew = 0;
  // With 8 rows or more no create-new row is looked for or added, and the default selection stays
  // at row 0.
  if (m_window.GetCount(IDC_CHARACTER) < 8) {
    createNew = CreateNewRow(m_window);
    if (createNew < 0) {
      createNew = AddRow(CharacterEntry_c::CreateNew(CharacterEntry_c::kFirstVariant));
      if (createNew < 0) createNew = 0;
    }
  }
  int selected = createNew;
  // A saved -1 counts as nothing saved. Other values replace the default without a range check;
  // the SetCurSel fallback below handles a row the box refuses.
  if (std::optional<std::int16_t> saved = ConfigInt16(LoadLauncherConfig(), "SelectedCharacter"); saved && *saved != -1)
    selected = *saved;
  if (m_window.SetCurSel(IDC_CHARACTER, selected) < 0) m_window.SetCurSel(IDC_CHARACTER, 0);
  m_window.InvalidateItem(IDC_CHARACTER);
  // Called by hand so that the labels and Delete match the new selection. It also writes the row
  // really selected back to the configuration.
  OnChanged();
}

void CharacterBox::OnChanged() {
  if (!m_window.HasItem(IDC_DELETECHARACTER) || !m_window.HasItem(IDC_CHARACTER)) return;
  const int row = m_window.GetCurSel(IDC_CHARACTER);
  // Without a selection nothing is saved, so the stored row is not overwritten with -1.
  if (row < 0) return;
  Message cfg = LoadLauncherConfig();
  // The row number is saved, not the character's id, so it refers to a position in the box.
  ReplaceInt16(cfg, "SelectedCharacter", static_cast<std::int16_t>(row));
  StoreLauncherConfig(cfg);
  if (const CharacterEntry_c* e = EntryAt(row)) {
    m_window.EnableItem(IDC_DELETECHARACTER, !e->IsCreateNew());
    m_window.SetItemText(kLocationLabel, e->m_strLocation);
    m_window.SetItemText(kBreedLabel, e->m_strBreed);
    m_window.SetItemText(kLevelLabel, e->m_strLevel + " / " + e->m_strProfession);
  } else {
    m_window.EnableItem(IDC_DELETECHARACTER, false);
  }
  m_window.InvalidateItem(IDC_DELETECHARACTER);
}

void CharacterBox::DeleteSelected(SocketThread_c* worker, LoginFlow& flow) {
  if (flow.RequestRunning()) return;
  const int row = m_window.GetCurSel(IDC_CHARACTER);
  CharacterEntry_c* entry = EntryAt(row);
  if (!entry) return;
  const std::string& shown = entry->m_strDisplay;
  // Skips the three characters of a prefix such as "0. ", so "0. Bob" asks about "Bob". The size
  // test keeps the start inside the string, since substr throws beyond its end.
  const std::string name = shown.substr(shown.size() < 3 ? shown.size() : 3);
  if (ui::AppMessageBox("Are you sure you want to delete '" + name + "' ?", ui::Buttons::YesNo, ui::Icon::None,
                        ui::DefaultButton::Second) != ui::Answer::Yes)
    return;
  // The deleted character's id; the hand-off's stays as it was.
  const std::string characterId = entry->m_strId;
  // "0" is the id of the create-new row, which has no character on the server to remove.
  if (characterId == "0") return;
  SocketThread_c* w = worker;
  if (!w) return;

  // The wait dispatches messages: nothing may start a second request or go Back (which
  // frees the entries) meanwhile.
  flow.SetRequestRunning(true);
  m_window.EnableItem(ui::IDOK, false);
  m_window.EnableItem(ui::IDCANCEL, false);
  m_window.EnableItem(IDC_DELETECHARACTER, false);
  w->SetTimeout(GeneralTimeout.load());
  w->RemoveCharacter(flow.Login(), characterId);
  const LoginResult result = w->WaitForResult();
  flow.SetRequestRunning(false);
  // All three are enabled again whatever the result. OnChanged must run after this, in both
  // branches below, to disable Delete again where the selected row calls for it.
  for (int id : {int(ui::IDOK), int(ui::IDCANCEL), int(IDC_DELETECHARACTER)}) {
    m_window.EnableItem(id, true);
    m_window.InvalidateItem(id);
  }

  if (result.status == kStatusCharacterRemoved) {
    // Look the entry up again: the rows are the box's, and only a matching row is removed.
    for (int i = 0; i < m_window.GetCount(IDC_CHARACTER); ++i) {
      if (EntryAt(i) != entry) continue;
      // The row lets go of its pointer before it is deleted, so nothing that runs during the
      // deletion can reach the entry through it.
      m_window.SetItemData(IDC_CHARACTER, i, 0);
      m_window.DeleteString(IDC_CHARACTER, i);
      break;
    }
    // This frees the entry, so it comes after the search that compares rows with it. From here on
    // entry must not be dereferenced.
    std::erase_if(m_Entries, [entry](const auto& kept) { return kept.get() == entry; });
    // A box that held 8 characters may have had no create-new row, because Complete skips it then.
    // The deletion has made room for one.
    if (CreateNewRow(m_window) < 0)
      AddRow(CharacterEntry_c::CreateNew(CharacterEntry_c::kAfterDeletion));
    m_window.SetCurSel(IDC_CHARACTER, 0);
    OnChanged();
  } else {
    OnChanged();  // Delete stays disabled for the create-new row
  }
  // Kept separate from the status test and left to the end, so the box is already up to date when
  // the page is shown.
  if (result.serverErrorCode != 0) w->ShowServerErrorPage(result);
}

void CharacterBox::Clear() {
  // The order matters: rows drop their pointers, then the rows go, and only then are the entries
  // freed, so no row ever points at a freed entry.
  for (int i = 0; i < m_window.GetCount(IDC_CHARACTER); ++i) m_window.SetItemData(IDC_CHARACTER, i, 0);
  m_window.ResetContent(IDC_CHARACTER);
  m_Entries.clear();
}

bool CharacterBox::RunActiveCharacterWindow(BinaryStream& reply, const std::function<bool()>& closing) {
  std::int32_t seconds = reply.ReadInt32();
  // The limits keep the wait at 10 seconds or more and let seconds * 2 below fit an int:
  // 2147483647 / 2 is 1073741823, which doubles to 2147483646.
  if (seconds < 10) seconds = 10;
  if (seconds > INT_MAX / 2) seconds = INT_MAX / 2;
  CharacterInfo_c info;
  info.Read(reply);

  LimboDlg_c limbo(info.m_strName, info.m_strArea, ProfessionName(m_Professions, info.m_nProfession),
                   static_cast<std::uint32_t>(info.m_nLevel), seconds * 2, &m_window);
  if (limbo.DoModal() != ui::IDOK) {
    // Without a word the window just vanished and the player did not know why.
    if (!closing || !closing())
      ui::AppMessageBox(MainWindowTexts::CountdownOverMessage(info.m_strName), ui::Buttons::Ok, ui::Icon::Information);
    return false;
  }

  // Reached only after OK. This entry is not added to m_Entries, so Clear does not free it, and
  // its display text is the bare name without a row number.
  auto entry = std::make_shared<CharacterEntry_c>();
  entry->m_Info = info;
  entry->m_strBreed = BreedText(info.m_nBreed);
  entry->m_strDisplay = info.m_strName;
  entry->m_strLevel = LevelText(info.m_nLevel);
  entry->m_strLocation = info.m_strArea;
  entry->m_strId = UnsignedText(info.m_nCharacterId);
  m_pActive = std::move(entry);
  return true;
}
