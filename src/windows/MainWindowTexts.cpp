// SPDX-License-Identifier: MIT
#include "windows/MainWindowTexts.h"

#include <algorithm>
#include <cstdio>

#include "common/SiteSettings.h"
#include "dimensions/ServerInfo_c.h"
#include "platform/Text.h"

namespace {

// The size test comes first, or the subtraction would wrap for a text shorter than the ending.
bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The box shows a newer dimension as to be patched and never also as older.
bool OlderThanTheClient(const ServerInfo_c& d) { return d.m_bOldServer && !d.m_bNeedsPatch; }

}  // namespace

// Removes the first group and searches again from the start, so "Alpha (Old server) (Locked)"
// becomes "Alpha". Each pass shortens the text, so the loop ends; an opening without a closing
// bracket stops it and stays. A group ends at the first ")", so "A (b (c))" leaves "A)".
std::string MainWindowTexts::StripSuffixGroups(const std::string& text) {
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

int MainWindowTexts::FindComboEntry(const std::vector<std::string>& items, const std::string& text) {
  if (text.empty() || items.empty()) return -1;
  // Stripping both sides lets a stored name match its entry after the status marks have changed:
  // "alpha" finds "Alpha (Locked)". The first match wins.
  const std::string wanted = StripSuffixGroups(text);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (platform::EqualsNoCase(StripSuffixGroups(items[i]), wanted)) return static_cast<int>(i);
  return -1;
}

std::string MainWindowTexts::ShownName(const ServerInfo_c& d) {
  // The list appends its marks in this order, each at most once; a name of the list's
  // own that holds a mark's words keeps them.
  std::string name = d.m_strDisplayName;
  const std::pair<bool, const char*> marks[] = {{d.m_bNeedsPatch, " (Need patch)"},
                                                 {OlderThanTheClient(d), " (Old server)"},
                                                 {d.m_bLocked, " (Locked)"},
                                                 {d.m_bConnectionDown, " (Down)"}};
  for (const auto& [set, mark] : marks)
    if (set && EndsWith(name, mark)) name.erase(name.size() - std::char_traits<char>::length(mark));
  return name;
}

bool MainWindowTexts::ShownAsUnplayable(const ServerInfo_c& d) {
  // A locked dimension is not counted here, although UnplayableDimensionMessage refuses it.
  return d.m_bConnectionDown || OlderThanTheClient(d) || d.m_bNeedsPatch;
}

std::string MainWindowTexts::UnplayableDimensionMessage(const ServerInfo_c* d, int entries) {
  // No selection and an entry without a name are treated alike.
  if (!d || d->m_strDisplayName.empty()) return "You must select a valid Dimension before logging in.";
  // A dimension that only needs a patch gets the empty text and may go on to the login, even if it
  // is also flagged old, because OlderThanTheClient gives way to the patch flag.
  if (!d->m_bConnectionDown && !OlderThanTheClient(*d) && !d->m_bLocked) return "";
  // With a single entry there is no other dimension to select, so one text serves all three
  // reasons and leaves out that advice.
  if (entries <= 1) return "The Dimension you want to play on is down at the moment, Please try to connect later.";
  std::string message = "The Dimension you selected " + ShownName(*d);
  // With several flags set only the first reason is named: down, then older, then locked.
  if (d->m_bConnectionDown)
    message += " is down at the moment.";
  else if (OlderThanTheClient(*d))
    message += " has an older version than you have.";
  else
    message += " is locked.";
  return message + "\nPlease select a valid Dimension.";
}

std::string MainWindowTexts::OfflineMessage() {
  return "The launcher cannot reach the game's servers at the moment.\nPlease check your Internet connection, then "
         "try again.";
}

std::string MainWindowTexts::DimensionBusyMessage() {
  return "The dimension is busy and could not take your character into the game just now.\nPlease wait a moment, "
         "then press Play again.";
}

std::string MainWindowTexts::PageLoadingText() {
  return "The news page is loading...\r\n\r\nYou can log in and play while it is on its way.";
}

std::string MainWindowTexts::CountdownOverMessage(const std::string& name) {
  return name + " could not be taken over in time.\nThe launcher goes back to the login: log in again to play with " +
         "this or another character.";
}

std::string MainWindowTexts::ShowPageFallbackText() {
  // The host and the contact are settings, read at each call; FallbackPageHtml escapes them when
  // this text becomes a page.
  return "Sorry, can't connect to " + Site().ProductSite + "!\r\nPlease check that your Internet connection is OK, or contact " +
         Site().SupportContact;
}

std::string MainWindowTexts::ErrorPageFallbackText(int errorCode) {
  // Fits the longest int, "-2147483648", with its terminator.
  char code[16];
  std::snprintf(code, sizeof code, "%i", errorCode);
  // The blank line after the first sentence makes FallbackPageHtml start a second paragraph there.
  return std::string("An error occurred while Talking to the server (Error ") + code + ").\r\n\r\nCan not connect to " +
         Site().ProductSite +
         " to give you information on what the error is.\r\nPlease check that your Internet connection is OK.";
}

std::string MainWindowTexts::ErrorPageAddress(const std::string& base, int errorCode, int subCode) {
  std::string address = base;
  // The base may come with or without its final slash; an empty base gives an address that starts
  // with "/".
  if (address.empty() || address.back() != '/') address += '/';
  // Two ints of up to 11 characters, the dash and ".html" take 28, plus the terminator.
  char name[48];
  // Only -1 means no sub-code; 0 is a real one. Code 12 gives "12.html" with -1, "12-0.html" with
  // 0 and "12-3.html" with 3.
  if (subCode == -1)
    std::snprintf(name, sizeof name, "%i.html", errorCode);
  else
    std::snprintf(name, sizeof name, "%i-%i.html", errorCode, subCode);
  return address + name;
}
