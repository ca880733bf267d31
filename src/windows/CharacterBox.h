// SPDX-License-Identifier: MIT
#pragma once
// The main window's character box (1009): the rows of the login's character list and
// their entries, the create-new row, the labels beside the box, the deletion, and the
// window for a character the server still has active.
//   CharacterBox box(window);
//   if (box.Fill(reply)) box.Complete();   // rows, create-new row, first selection

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "windows/CharacterEntry_c.h"

namespace ui {
class Dialog;
}
class BinaryStream;
class LoginFlow;
class SocketThread_c;

class CharacterBox {
 public:
  explicit CharacterBox(ui::Dialog& window) : m_window(window) {}
  ~CharacterBox();
  CharacterBox(const CharacterBox&) = delete;
  CharacterBox& operator=(const CharacterBox&) = delete;

  // The names the rows and labels are made with (professions.txt, pfnrmap.dat).
  std::vector<std::string>& Professions() { return m_Professions; }
  std::map<std::string, std::string>& Playfields() { return m_Playfields; }

  // The character list of a login reply as rows; false for a list that is not the
  // account's whole list (the rows read stay), or without the box.
  bool Fill(BinaryStream& reply);
  // The create-new row (when fewer than 8), the saved or first selection, its labels.
  void Complete();
  // The selection changed: it is saved, and the labels and Delete follow it.
  void OnChanged();
  // Asks, and removes the selected character through the worker (the flow's login, its
  // request flag); nothing while another request waits.
  void DeleteSelected(SocketThread_c* worker, LoginFlow& flow);
  // Empties the box and deletes its entries.
  void Clear();
  // The row's entry, or nullptr.
  CharacterEntry_c* EntryAt(int row) const;

  // The window for a character still active (true: the player logs in with it, and it
  // becomes the active entry).
  // closing: whether the main window is being closed (then a countdown run out is not told).
  bool RunActiveCharacterWindow(BinaryStream& reply, const std::function<bool()>& closing = {});
  const CharacterEntry_c* Active() const { return m_pActive.get(); }
  void ForgetActive() { m_pActive.reset(); }

 private:
  // The box keeps the entry; the row points at it.
  int AddRow(std::unique_ptr<CharacterEntry_c> entry);

  ui::Dialog& m_window;
  std::map<std::string, std::string> m_Playfields;
  std::vector<std::string> m_Professions;
  std::shared_ptr<CharacterEntry_c> m_pActive;
  // The rows of the box; a row's item data points into here. Kept here, so rows gone
  // with their box, or removed one by one, leave nothing behind.
  std::vector<std::unique_ptr<CharacterEntry_c>> m_Entries;
};
