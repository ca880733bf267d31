// SPDX-License-Identifier: MIT
// The main window's text rules that need no window: dimension box lookup and error page
// addresses.
#include <algorithm>
#include <cstdio>

#include "platform/Text.h"
#include "windows/CVelmoraDlg.h"

// Turns box texts and error codes into the strings the main window needs, working only from the
// arguments. An entry is matched after each closed " (...)" group is dropped from both sides, so
// "Alpha (Down)" still matches "alpha"; an unclosed group stays in the text. The dimension message
// is empty when no blocking mark is found, and error codes become a page name under the base
// address.
std::string CVelmoraDlg::StripSuffixGroups(const std::string& text) {
  std::string s = text;
  for (;;) {
    std::size_t open = s.find(" (");
    if (open == std::string::npos) break;
    std::size_t close = s.find(')', open + 2);
    if (close == std::string::npos) break;
    s.erase(open, close - open + 1);
  }
  return s;
}

int CVelmoraDlg::FindComboEntry(const std::vector<std::string>& items, const std::string& text) {
  if (text.empty() || items.empty()) return -1;
  const std::string wanted = StripSuffixGroups(text);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (platform::EqualsNoCase(StripSuffixGroups(items[i]), wanted)) return static_cast<int>(i);
  return -1;
}

std::string CVelmoraDlg::UnplayableDimensionMessage(const std::string& boxText, int entries) {
  auto has = [&](const char* mark) { return boxText.find(mark) != std::string::npos; };
  if (boxText.empty()) return "You must select a valid Dimension before logging in.";
  if (!has(" (Down)") && !has(" (Old server)") && !has(" (Locked)")) return "";
  if (entries <= 1) return "The Dimension you want to play on is down at the moment, Please try to connect later.";
  // The name as the box shows it, without the status marks the list adds.
  std::size_t cut = boxText.size();
  // find gives npos, the largest value, for a missing mark, so the minimum is the earliest mark
  // present: "Alpha (Need patch) (Down)" is cut at 5, leaving "Alpha".
  for (const char* mark : {" (Down)", " (Old server)", " (Locked)", " (Need patch)"})
    cut = std::min(cut, boxText.find(mark));
  std::string message = "The Dimension you selected " + boxText.substr(0, cut);
  if (has(" (Down)"))
    message += " is down at the moment.";
  else if (has(" (Old server)"))
    message += " has an older version than you have.";
  else
    message += " is locked.";
  return message + "\nPlease select a valid Dimension.";
}

std::string CVelmoraDlg::ErrorPageAddress(const std::string& base, int errorCode, int subCode) {
  std::string address = base;
  if (address.empty() || address.back() != '/') address += '/';
  char name[48];
  // A sub code of -1 stands for none: 7 and -1 give "7.html", 7 and 2 give "7-2.html".
  if (subCode == -1)
    std::snprintf(name, sizeof name, "%i.html", errorCode);
  else
    std::snprintf(name, sizeof name, "%i-%i.html", errorCode, subCode);
  return address + name;
}
