// SPDX-License-Identifier: MIT
#include "platform/Registry.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "platform/Files.h"
#include "platform/Text.h"

namespace platform {
namespace {

// Keeps string values in a text file below the user's configuration folder, where a [key path]
// line opens a section and name=value lines follow it. Reading and writing both load the whole
// file and locate the line through FindValue; writing then changes or adds one line and hands the
// full text to WriteFileAtomic. When no configuration folder can be determined the path is empty,
// and both calls fail.
std::string ConfigFolder() {
  const char* xdg = ::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;  // a relative value is invalid and ignored
  const char* home = ::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) return "";
  return std::string(home) + "/.config";
}

std::string StoreFile() {
  std::string folder = ConfigFolder();
  return folder.empty() ? "" : folder + "/velmora/registry.ini";
}

bool IsSection(const std::string& line, std::string* key) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  if (key) *key = line.substr(1, line.size() - 2);
  return true;
}

// The value line of `name` in the section `keyPath`: its index, or -1. `sectionEnd` gets the
// index after the section's last line (-1 when there is no such section). Key paths and
// value names ignore letter case.
int FindValue(const std::vector<std::string>& lines, const std::string& keyPath, const std::string& name,
              int& sectionEnd) {
  sectionEnd = -1;
  bool inSection = false;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    std::string key;
    if (IsSection(lines[i], &key)) {
      // The next header ends the search, so only the first section with this key path counts.
      if (inSection) return -1;
      inSection = EqualsNoCase(key, keyPath);
      if (inSection) sectionEnd = i + 1;
      continue;
    }
    if (!inSection) continue;
    // Blank lines do not move the end, so a new entry lands before the gap: [A], x=1, blank, [B]
    // gives 2.
    if (!lines[i].empty()) sectionEnd = i + 1;
    auto eq = lines[i].find('=');
    if (eq != std::string::npos && EqualsNoCase(lines[i].substr(0, eq), name)) return i;
  }
  return -1;
}

// Makes each parent folder from the top down, but not the last part: /a/b/f makes /a and /a/b.
// Starting at 1 skips the root slash.
bool CreateFolders(const std::string& file) {
  auto& fs = Fs();
  for (std::size_t i = 1; i < file.size(); ++i) {
    if (file[i] != '/') continue;
    if (!fs.CreateDirectory(file.substr(0, i))) return false;
  }
  return true;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::optional<std::string> ReadUserRegistryValue(const std::string& keyPath, const std::string& name) {
  std::string file = StoreFile();
  if (file.empty()) return std::nullopt;
  auto text = Fs().ReadFile(file);
  if (!text) return std::nullopt;
  std::vector<std::string> lines = TextLines(*text);
  int end = -1;
  int at = FindValue(lines, keyPath, name, end);
  if (at < 0) return std::nullopt;
  // Cut at the first equals sign, so a value may contain more of them: a=b=c reads as b=c.
  return lines[at].substr(lines[at].find('=') + 1);
}

// A name with an equals sign is refused because it would be split too early on reading: a=b with
// value c would come back as a with value b=c.
bool WriteUserRegistryValue(const std::string& keyPath, const std::string& name, const std::string& value) {
  // What the file cannot hold is refused rather than stored as something else.
  if (keyPath.empty() || name.empty() || HasLineBreak(keyPath) || HasLineBreak(name) || HasLineBreak(value) ||
      name.find('=') != std::string::npos || name.front() == '[' || keyPath.find(']') != std::string::npos) {
    return false;
  }
  std::string file = StoreFile();
  if (file.empty() || !CreateFolders(file)) return false;
  auto& fs = Fs();
  std::vector<std::string> lines;
  if (auto text = fs.ReadFile(file)) {
    lines = TextLines(*text);
  } else if (fs.Exists(file)) {
    return false;  // unreadable: rewriting it would lose the other values
  }
  int end = -1;
  int at = FindValue(lines, keyPath, name, end);
  std::string entry = name + "=" + value;
  if (at >= 0) {
    // The line takes the caller's spelling of the name, even if it was found in another letter
    // case.
    lines[at] = entry;
  } else if (end >= 0) {
    lines.insert(lines.begin() + end, entry);
  } else {
    if (!lines.empty() && !lines.back().empty()) lines.push_back("");
    lines.push_back("[" + keyPath + "]");
    lines.push_back(entry);
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return fs.WriteFileAtomic(file, out);
}

}  // namespace platform
