// SPDX-License-Identifier: MIT
// DimensionServer.url: the dimension servers' addresses, read for the dimension list and
// for the patch server list.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "dimensions/DimensionText.h"
#include "platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::Text(data, size);
  for (bool patchServers : {false, true}) {
    for (const DimensionServer& s : ParseDimensionServerLines(text, patchServers)) {
      if (patchServers) fuzz::Check(platform::EndsWithNoCase(s.path, "patchservers.txt"), "a patch server path names the list");
      IsDottedHost(s.host);
    }
  }
  std::string host, path;
  SplitPageAddress(text, host, path);
  return 0;
}
