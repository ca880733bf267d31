// SPDX-License-Identifier: MIT
// The lines of the checksum list (checksums.chk): PATH:DIGEST entries, checked against
// files of a small installation; and the list read in pieces gives the same entries as
// the whole text.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "platform/Text.h"
#include "upkeep/ChecksumList.h"
#include "upkeep/IntegrityCheck.h"
#include "upkeep/SignatureCheck.h"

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

// The reader's signature pass sees every byte; here any bytes count as signed.
class AnyBytes : public SignatureVerifier {
 public:
  void Update(const void*, std::size_t size) override { seen += size; }
  bool Verified() override { return true; }
  std::size_t seen = 0;
};

void ReadInPieces(const std::string& text) {
  fuzz::Sandbox& box = fuzz::Sandbox::Get();
  box.files.Reset();
  const std::string path = box.Data() + "checksums.chk";
  box.files.Put(path, text);
  platform::SetFs(&box.files);
  ChecksumList list(path);
  AnyBytes verifier;
  fuzz::Check(list.Verify(verifier), "a readable list verifies");
  fuzz::Check(verifier.seen == text.size(), "the signature pass sees every byte");
  const std::vector<std::string_view> whole = ChecksumEntries(text);
  fuzz::Check(list.EntryCount() == whole.size(), "the counted entries are the whole text's");
  std::size_t n = 0;
  std::string_view e;
  ChecksumList::Step step;
  while ((step = list.Next(e)) == ChecksumList::Step::Entry) {
    fuzz::Check(n < whole.size() && e == whole[n], "each entry is the whole text's entry");
    ++n;
  }
  fuzz::Check(step == ChecksumList::Step::End && n == whole.size(), "every entry, then the end");
  platform::SetFs(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeScratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::Text(data, size);
  ReadInPieces(text);
  // The reader takes 64 KiB at a time: behind a long comment the input meets a piece's edge.
  ReadInPieces("#" + std::string(65536 - 6, 'x') + "\n" + text);
  fuzz::Sandbox::Get();  // the silent log and the front end; the digests read the real scratch files
  platform::SetFs(nullptr);
  for (const std::string& line : platform::TextLines(text)) {
    if (line.empty() || line[0] == '#') continue;
    std::string path, digest;
    const bool split = SplitEntry(line, path, digest);
    fuzz::Check(split || digest.empty(), "an entry without ':' has no digest");
    if (split) fuzz::Check(path.size() + 1 + digest.size() <= line.size(), "path and digest are parts of the entry");
    if (InsideScratch(path)) VerifyEntry(line);
  }
  return 0;
}
