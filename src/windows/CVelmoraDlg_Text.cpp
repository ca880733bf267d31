// The main window's text rules that need no window: dimension box lookup and error page
// addresses.
#include <cstdio>

#include "platform/Text.h"
#include "windows/CVelmoraDlg.h"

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

std::string CVelmoraDlg::ErrorPageAddress(const std::string& base, int errorCode, int subCode) {
  std::string address = base;
  if (address.empty() || address.back() != '/') address += '/';
  char name[48];
  if (subCode == -1)
    std::snprintf(name, sizeof name, "%i.html", errorCode);
  else
    std::snprintf(name, sizeof name, "%i-%i.html", errorCode, subCode);
  return address + name;
}
