#pragma once
// Values that are settings rather than constants, from cd_image/data/launcher/Site.ini
// (Key=Value lines, keys without regard to case, '#' comments). A missing file or key
// keeps the built-in default, which is the demo world's value.

#include <string>

struct SiteSettings {
  std::string SupportContact;
  std::string ProductSite;       // host name, e.g. "www.velmora-online.test"
  std::string LoginModulus;      // 256 lower-case hex digits
  std::string LoginServerValue;  // 256 lower-case hex digits
  std::string KeyDigest;         // 32 lower-case hex digits: MD5 of tarvex.pub
};

// Read once on first use from LauncherDataFolder() + "Site.ini".
const SiteSettings& Site();
// Parses a Site.ini text over the defaults (tests, and Site()).
SiteSettings ParseSiteSettings(const std::string& text);
void ResetSiteSettingsForTest();
