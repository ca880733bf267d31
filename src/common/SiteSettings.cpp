// SPDX-License-Identifier: MIT
#include "common/SiteSettings.h"

#include <cctype>
#include <mutex>
#include <optional>
#include <vector>

#include "common/ErrorLog.h"
#include "common/LauncherFiles.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

// The demo world's values: a missing Site.ini still reaches the demo servers.
// The login values are the demo login server's: the 1024-bit MODP group prime and its
// public value. The key digest has no demo default (each demo build makes its own key),
// so without Site.ini the integrity check refuses the key.
SiteSettings Defaults() {
  SiteSettings s;
  s.SupportContact = "support@velmora-online.test";
  s.ProductSite = "www.velmora-online.test";
  s.LoginModulus =
      "ffffffffffffffffc90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b139b22514a08798e3404dd"
      "ef9519b3cd3a431b302b0a6df25f14374fe1356d6d51c245e485b576625e7ec6f44c42e9a637ed6b0bff5cb6f406b7ed"
      "ee386bfb5a899fa5ae9f24117c4b1fe649286651ece65381ffffffffffffffff";
  s.LoginServerValue =
      "e44213971675013422bcbbda868f4001a4d285713762509d2b78c41c32441cb5f5c5a231ab80062a5075c84f46b8e7c1"
      "1441b0e18c3e447afc582489788f021bef2a9e1f923913de0dc1e6c1b7193b967f5ea9085242c85fd22ee945742aeb36"
      "c5782387a7d703375bd48b8ae69229223e93d4db241f37ceae4a07d7f17fc5aa";
  s.KeyDigest = "00000000000000000000000000000000";
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool IsLowerHex(const std::string& s, std::size_t digits) {
  if (s.size() != digits) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Both texts have the same number of digits, so their order is the numbers' order.
bool LessThan(const std::string& a, const std::string& b) { return a < b; }

// n - 1 in as many digits; n is not zero.
std::string MinusOne(std::string n) {
  for (std::size_t i = n.size(); i-- > 0;) {
    if (n[i] != '0') {
      n[i] = n[i] == 'a' ? '9' : static_cast<char>(n[i] - 1);
      break;
    }
    n[i] = 'f';
  }
  return n;
}

}  // namespace

SiteSettingsCache& TheSiteSettingsCache() {
  static SiteSettingsCache cache;
  return cache;
}

std::string LoginKeyValuesProblem(const std::string& modulus, const std::string& serverValue) {
  // 1024 bits: the first digit has its top bit set.
  if (!IsLowerHex(modulus, 256) || modulus[0] < '8')
    return "LoginModulus is not a 1024-bit number of 256 hexadecimal digits";
  if (!IsLowerHex(serverValue, 256)) return "LoginServerValue is not 256 hexadecimal digits";
  const std::string one = std::string(255, '0') + "1";
  // 0 and 1 give no key at all, p - 1 one of two keys anyone can work out, p and above
  // are no value of the group.
  if (!LessThan(one, serverValue) || !LessThan(serverValue, MinusOne(modulus)))
    return "LoginServerValue does not lie between 1 and LoginModulus - 1";
  return {};
}

std::string SiteSettingsPath() { return LauncherDataFolder() + "Site.ini"; }

SiteSettings ParseSiteSettings(const std::string& text) {
  SiteSettings s = Defaults();
  SkippedLines skipped("Site.ini");
  const std::vector<std::string> lines = platform::TextLines(text);
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    const std::string line = Trim(lines[number - 1]);
    if (line.empty() || line[0] == '#') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      skipped.Add(number, line);
      continue;
    }
    std::string key = platform::ToLower(Trim(line.substr(0, eq)));
    std::string value = Trim(line.substr(eq + 1));
    if (key == "supportcontact") {
      if (!value.empty()) s.SupportContact = value;
    } else if (key == "productsite") {
      if (!value.empty()) s.ProductSite = value;
    } else if (key == "loginmodulus") {
      // Taken as written: a value that is no use is refused below, not swapped for the
      // demo world's, which would send the login where the file never meant it to go.
      if (!value.empty()) s.LoginModulus = platform::ToLower(value);
    } else if (key == "loginservervalue") {
      if (!value.empty()) s.LoginServerValue = platform::ToLower(value);
    } else if (key == "keydigest") {
      if (IsLowerHex(platform::ToLower(value), 32)) s.KeyDigest = platform::ToLower(value);
    } else {
      skipped.Add(number, line);
    }
  }
  s.LoginKeyProblem = LoginKeyValuesProblem(s.LoginModulus, s.LoginServerValue);
  return s;
}

const SiteSettings& Site() {
  SiteSettingsCache& cache = TheSiteSettingsCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (!cache.site) {
    std::optional<std::string> text = platform::Fs().ReadFile(SiteSettingsPath());
    cache.site = ParseSiteSettings(text ? *text : std::string());
  }
  return *cache.site;
}
