// SPDX-License-Identifier: MIT
#include "upkeep/SignedList.h"

#include <optional>
#include <string_view>

#include "common/LauncherFiles.h"
#include "common/SiteSettings.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "upkeep/ChecksumList.h"
#include "upkeep/FileDigest.h"
#include "upkeep/IntegrityCheck.h"
#include "upkeep/SignatureCheck.h"

// Looks a name up in the signed checksum list and compares a file's digest with the one listed.
// Trust is built in order: the key file must match the digest in the site settings, the list's
// signature must hold under that key, and only then are entries read. An entry starts as
// ListNotTrusted, so each early return reports that state. CheckAgainstSignedList turns the
// outcome into a reason, or an empty string on a match.
SignedEntry SignedListEntry(const std::string& name) {
  SignedEntry entry;
  const std::string k = LauncherDataFolder();
  const std::string keyFile = k + kKeyFileName;
  const std::string listFile = k + kChecksumFileName;
  const std::string sigFile = k + kSignatureFileName;
  unsigned char keyDigest[kDigestSize];
  // The signature only ties the list to whatever key is on disk, so the key is pinned first.
  if (ComputeFileDigest(keyFile, keyDigest) != DigestStatus::Ok || DigestHex(keyDigest) != Site().KeyDigest)
    return entry;
  platform::Files& fs = platform::Fs();
  if (!fs.Exists(listFile) || !fs.Exists(sigFile)) return entry;
  ChecksumList list(listFile);
  {
    SignatureVerifier verifier(sigFile, keyFile);
    if (!list.Verify(verifier)) return entry;
  }
  std::string_view line;
  ChecksumList::Step step;
  while ((step = list.Next(line)) == ChecksumList::Step::Entry) {
    std::string_view path, digest;
    // The first entry with this name wins; lines that do not split are passed over.
    if (SplitListEntry(line, path, digest) && platform::EqualsNoCase(path, name)) {
      entry.state = SignedEntry::Listed;
      entry.digest = digest;
      return entry;
    }
  }
  // The loop also stops on a step that is neither Entry nor End. The name might stand in the
  // unread rest, so the state then stays ListNotTrusted.
  if (step == ChecksumList::Step::End) entry.state = SignedEntry::NotListed;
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
  // An exact text comparison, so both sides must use the same case of hex digits.
  if (actual != entry.digest)
    return "its MD5 digest " + actual + " is not the " + entry.digest + " of the signed checksum list";
  return "";
}
