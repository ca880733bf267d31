// SPDX-License-Identifier: MIT
#include "common/InstallationFiles.h"

#include <cstdlib>
#include <vector>

#include "common/ErrorLog.h"
#include "platform/Text.h"

using platform::StartsWithNoCase;
using platform::TextLines;

namespace {

constexpr std::size_t kMaxLocalVersion = 19;

}  // namespace

// An empty text gives an empty version and largeClient false.
LocalVersionInfo ParseVersionId(const std::string& fileText) {
  const std::vector<std::string> lines = TextLines(fileText);
  std::string line = lines.empty() ? std::string() : lines.front();
  LocalVersionInfo info;
  if (line.find("_EP1") != std::string::npos) {
    info.largeClient = true;
    // Searches from the start after each removal, so a marker formed by joining the two sides goes
    // too: "7_E_EP1P1" becomes "7_EP1", then "7". Doing this before the cut keeps the marker from
    // using up any of the 19 characters.
    for (std::size_t p; (p = line.find("_EP1")) != std::string::npos;) line.erase(p, 4);
  }
  // The version is kept in 19 characters; a longer line is cut there.
  if (line.size() > kMaxLocalVersion) line.resize(kMaxLocalVersion);
  info.version = line;
  return info;
}

void ParseUrlFile(const std::string& text, const std::string& exeFolder, std::string& errorKey, UrlSettings& urls,
                  SkippedLines* skipped) {
  std::size_t number = 0;
  for (std::string line : TextLines(text)) {
    ++number;
    if (skipped && !line.empty() && line[0] != '#' && line.find('=') == std::string::npos) skipped->Add(number, line);
    // The number is the length of the prefix just matched, "=" included. When a setting is
    // repeated, the last line wins.
    if (StartsWithNoCase(line, "SHOWURL=")) urls.showUrl = line.substr(8);
    if (StartsWithNoCase(line, "ACCOUNTURL=")) urls.accountUrl = line.substr(11);
    if (StartsWithNoCase(line, "LOGINURL=")) urls.loginUrl = line.substr(9);
    if (StartsWithNoCase(line, "ERRORURL=")) {
      line = line.substr(9);
      // An https base is a web address too; only other values name a local folder.
      if (StartsWithNoCase(line, "http://") || StartsWithNoCase(line, "https://")) {
        urls.errorBase = line;
      } else {
        std::string folder = exeFolder;
        if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '/';
        urls.errorBase = folder + line;
      }
    }
    // The key is matched at the start of the line without regard to case, and one character after
    // it is skipped as the separator. With key "12", the line "12=7" gives at = 3 and the number
    // 7, while a bare "12" is too short and gives 0. Clearing the key makes the first match final;
    // an empty key would match every line.
    if (!errorKey.empty() && StartsWithNoCase(line, errorKey)) {
      std::size_t at = errorKey.size() + 1;
      urls.errorNumber = at <= line.size() ? std::atoi(line.c_str() + at) : 0;
      errorKey.clear();
    }
  }
}
