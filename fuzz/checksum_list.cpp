// SPDX-License-Identifier: MIT
// The lines of the checksum list (checksums.chk): PATH:DIGEST entries, checked against
// files of a small installation.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "platform/Text.h"
#include "upkeep/IntegrityCheck.h"

namespace {

// The list is signed, so its paths are the publisher's; here they are kept inside a
// scratch folder so that a mutated path cannot read the machine's devices or files.
bool InsideScratch(const std::string& path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  return path.find("..") == std::string::npos;
}

char g_folder[] = "/tmp/velmora-fuzz-checksums-XXXXXX";

void RemoveScratch() {
  for (const char* name : {"ok.txt", "sub/b.dat", "empty", "sub"}) std::remove((std::string(g_folder) + "/" + name).c_str());
  ::rmdir(g_folder);
}

void MakeScratch() {
  if (!::mkdtemp(g_folder) || ::chdir(g_folder) != 0) std::abort();
  std::atexit(RemoveScratch);
  ::mkdir("sub", 0755);
  for (const char* name : {"ok.txt", "sub/b.dat", "empty"}) {
    std::FILE* f = std::fopen(name, "wb");
    if (!f) std::abort();
    if (std::string(name) != "empty") std::fputs("hello\n", f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeScratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox::Get();  // the silent log and the front end; the digests read the real scratch files
  platform::SetFs(nullptr);
  for (const std::string& line : platform::TextLines(fuzz::Text(data, size))) {
    if (line.empty() || line[0] == '#') continue;
    std::string path, digest;
    const bool split = SplitEntry(line, path, digest);
    fuzz::Check(split || digest.empty(), "an entry without ':' has no digest");
    if (split) fuzz::Check(path.size() + 1 + digest.size() <= line.size(), "path and digest are parts of the entry");
    if (InsideScratch(path)) VerifyEntry(line);
  }
  return 0;
}
