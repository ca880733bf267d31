// SPDX-License-Identifier: MIT
#pragma once
// Values that are settings rather than constants, from cd_image/data/launcher/Site.ini
// (Key=Value lines, keys without regard to case, '#' comments). A missing file or key
// keeps the built-in default, which is the demo world's value.

#include <mutex>
#include <optional>
#include <string>

struct SiteSettings {
  std::string SupportContact;
  std::string ProductSite;       // host name, e.g. "www.velmora-online.test"
  std::string LoginModulus;      // 256 lower-case hex digits
  std::string LoginServerValue;  // 256 lower-case hex digits
  std::string KeyDigest;         // 32 lower-case hex digits: MD5 of tarvex.pub
  // Why the login values cannot be used, empty when they can: a login with them would
  // give the password away or fail, so none is made.
  std::string LoginKeyProblem;
};

// The site settings file, as the player's messages name it.
std::string SiteSettingsPath();
// Empty when the modulus is 1024 bits in 256 lower-case hex digits and the server value,
// in as many, lies strictly between 1 and the modulus - 1; else the reason.
std::string LoginKeyValuesProblem(const std::string& modulus, const std::string& serverValue);

// Read once on first use from LauncherDataFolder() + "Site.ini".
const SiteSettings& Site();
// Parses a Site.ini text over the defaults (tests, and Site()).
SiteSettings ParseSiteSettings(const std::string& text);
// The settings once read, under its mutex. Emptied, Site() reads the file again (the test
// support does so between cases).
struct SiteSettingsCache {
  std::mutex mutex;
  std::optional<SiteSettings> site;
};
SiteSettingsCache& TheSiteSettingsCache();
