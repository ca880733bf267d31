// SPDX-License-Identifier: MIT
#pragma once
// A new file that only its owner may read, whatever the umask: it is never there with
// wider permissions, not even for a moment, so nobody can open it before it is whole.
//   std::string why;
//   if (!platform::WritePrivateFile(path, bytes, why)) Report(why);

#include <string>

namespace platform {

// Creates path (which must not exist) with mode 0600 and writes bytes; on failure
// nothing is left behind and why holds the system's reason.
bool WritePrivateFile(const std::string& path, const std::string& bytes, std::string& why);

}  // namespace platform
