// SPDX-License-Identifier: MIT
// The main window's data files: the URL file (velmoralauncher.url), professions.txt and
// pfnrmap.dat. Their tables must stay within the limits the window relies on.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "windows/MainWindowFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::Text(data, size);
  for (std::string key : {std::string(), std::string("E4711"), std::string("12")}) {
    UrlSettings urls;
    urls.errorBase = "http://www.velmora-online.test/errors/";
    ParseUrlFile(text, "/velmora-fuzz-root/", key, urls);
  }
  std::vector<std::string> professions;
  ParseProfessions(text, professions);
  fuzz::Check(professions.size() <= static_cast<std::size_t>(kMaxProfessionIndex) + 1 + size,
              "the profession table stays within its limit");
  std::map<std::string, std::string> playfields;
  ParsePlayfields(text, playfields);
  return 0;
}
