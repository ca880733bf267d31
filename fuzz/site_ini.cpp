// SPDX-License-Identifier: MIT
// Site.ini: the site's settings over the built-in defaults. A key value that is not of
// its form keeps the default, so the login and the key check always get well-formed hex.
#include <cctype>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "common/SiteSettings.h"

namespace {

bool LowerHex(const std::string& s, std::size_t digits) {
  if (s.size() != digits) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox::Get();  // the lines passed over go to a silent log
  const SiteSettings s = ParseSiteSettings(fuzz::Text(data, size));
  // The login values are kept as written; only usable ones may be sent.
  const auto hex256 = [](std::string v) {
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return LowerHex(v, 256);
  };
  fuzz::Check(!s.LoginKeyProblem.empty() || (hex256(s.LoginModulus) && hex256(s.LoginServerValue)),
              "usable login values are 256 hex digits");
  fuzz::Check(LowerHex(s.KeyDigest, 32), "the key digest is 32 hex digits");
  fuzz::Check(!s.SupportContact.empty() && !s.ProductSite.empty(), "the texts are never empty");
  return 0;
}
