// SPDX-License-Identifier: MIT
#pragma once
// The main window's texts and the text rules that need no window: the messages of the
// login's checks, the pages that stand in for ones that cannot be had, the dimension
// box lookup and the error page addresses.
//   std::string why = MainWindowTexts::UnplayableDimensionMessage(server, boxEntries);

#include <string>
#include <vector>

class ServerInfo_c;

class MainWindowTexts {
 public:
  // Why the dimension (the box's selection, or nullptr) cannot be played, decided from
  // its flags; "" when it can. entries: how many the box holds.
  static std::string UnplayableDimensionMessage(const ServerInfo_c* dimension, int entries);
  // The dimension's name as the box shows it, without the status marks the list added.
  static std::string ShownName(const ServerInfo_c& dimension);
  // Whether the box shows the dimension in red: down, older than the client, or to be patched.
  static bool ShownAsUnplayable(const ServerInfo_c& dimension);
  // What Login on a down dimension says when the list came from the cache and no
  // dimension answered: the player's connection, not the dimension, is the likely cause.
  static std::string OfflineMessage();
  // What Play answered with "no play data" (the dimension busy) says.
  static std::string DimensionBusyMessage();
  // What the page view shows until the first page is in.
  static std::string PageLoadingText();
  // Said when the active-character window's countdown ran out.
  static std::string CountdownOverMessage(const std::string& name);
  // What stands in for the show page, and for an error page, that cannot be loaded.
  static std::string ShowPageFallbackText();
  static std::string ErrorPageFallbackText(int errorCode);
  // The error page address for a code and sub-code (-1: none) under a base.
  static std::string ErrorPageAddress(const std::string& base, int errorCode, int subCode);

  // Finds an entry equal to text without regard to case, once every " (...)" group is
  // stripped from both; -1 when none, or for an empty text or box.
  static int FindComboEntry(const std::vector<std::string>& items, const std::string& text);
  static std::string StripSuffixGroups(const std::string& text);
};
