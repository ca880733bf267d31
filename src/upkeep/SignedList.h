// SPDX-License-Identifier: MIT
#pragma once
// What the signed checksum list says of one file, trusted only when the key file is the
// genuine one and the list's signature holds. A downloaded program is run only when its
// digest is the one the list gives it.
//   SignedEntry e = SignedListEntry("VelmoraPatcher.exe");
//   if (e.state == SignedEntry::Listed && e.digest == Md5Of(file)) ...

#include <string>

struct SignedEntry {
  enum State { Listed, NotListed, ListNotTrusted };
  State state = ListNotTrusted;
  std::string digest;  // 32 lower-case hex digits when Listed
};

// name is compared with the entries' paths without regard to case.
SignedEntry SignedListEntry(const std::string& name);

// Empty when the file at path is the one the signed list names as `name`; otherwise the
// reason, in words for the log.
std::string CheckAgainstSignedList(const std::string& path, const std::string& name);
