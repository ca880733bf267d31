// Writes its arguments, one a line, to the file named by VELMORA_ARGV_OUT, then exits
// with the status in VELMORA_HELPER_EXIT (0 when unset).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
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
