// SPDX-License-Identifier: MIT
// Writes its arguments, one a line, to the file named by VELMORA_ARGV_OUT, then exits
// with the status in VELMORA_HELPER_EXIT (0 when unset). With VELMORA_FDS_OUT set, it
// first writes there the descriptors above 2 that it inherited.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>

void WriteInheritedDescriptors(const char* path) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return;
  int own = fileno(f);
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(dir)) {
      int fd = std::atoi(e->d_name);
      if (e->d_name[0] != '.' && fd > 2 && fd != own && fd != dirfd(dir)) std::fprintf(f, "%d\n", fd);
    }
    closedir(dir);
  }
  std::fclose(f);
}

int main(int argc, char** argv) {
  if (const char* fds = std::getenv("VELMORA_FDS_OUT")) WriteInheritedDescriptors(fds);
  const char* out = std::getenv("VELMORA_ARGV_OUT");
  if (!out) return 99;
  std::string part = std::string(out) + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return 98;
  for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  // Renamed into place so the test never reads half a file.
  std::rename(part.c_str(), out);
  const char* code = std::getenv("VELMORA_HELPER_EXIT");
  return code ? std::atoi(code) : 0;
}
