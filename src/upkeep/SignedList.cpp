// SPDX-License-Identifier: MIT
#include "upkeep/SignedList.h"

#include <optional>

#include "common/LauncherFiles.h"
#include "common/SiteSettings.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "upkeep/FileDigest.h"
#include "upkeep/IntegrityCheck.h"
#include "upkeep/SignatureCheck.h"

SignedEntry SignedListEntry(const std::string& name) {
  SignedEntry entry;
  const std::string k = LauncherDataFolder();
  const std::string keyFile = k + kKeyFileName;
  const std::string listFile = k + kChecksumFileName;
  const std::string sigFile = k + kSignatureFileName;
  unsigned char keyDigest[kDigestSize];
  if (ComputeFileDigest(keyFile, keyDigest) != DigestStatus::Ok || DigestHex(keyDigest) != Site().KeyDigest)
    return entry;
  platform::Files& fs = platform::Fs();
  if (!fs.Exists(listFile) || !fs.Exists(sigFile) || !VerifySignature(sigFile, keyFile, listFile)) return entry;
  std::optional<std::string> list = fs.ReadFile(listFile);
  if (!list) return entry;
  entry.state = SignedEntry::NotListed;
  for (const std::string& line : platform::TextLines(*list)) {
    if (line.empty() || line[0] == '#') continue;
    std::string path, digest;
    if (SplitEntry(line, path, digest) && platform::EqualsNoCase(path, name)) {
      entry.state = SignedEntry::Listed;
      entry.digest = digest;
      return entry;
    }
  }
  return entry;
}

std::string CheckAgainstSignedList(const std::string& path, const std::string& name) {
  const SignedEntry entry = SignedListEntry(name);
  if (entry.state == SignedEntry::ListNotTrusted)
    return "the installation's checksum list or its signature is missing or not genuine";
  if (entry.state == SignedEntry::NotListed) return "the signed checksum list does not name " + name;
  unsigned char digest[kDigestSize];
  if (ComputeFileDigest(path, digest) != DigestStatus::Ok) return "the downloaded file cannot be read";
  const std::string actual = DigestHex(digest);
  if (actual != entry.digest)
    return "its MD5 digest " + actual + " is not the " + entry.digest + " of the signed checksum list";
  return "";
}
