#include "upkeep/PatchPaths.h"

#include <cctype>

namespace upkeep {

bool PatchPathInside(const std::string& raw, std::string& native) {
  native = raw;
  for (char& c : native)
    if (c == '\\') c = '/';
  if (native.empty() || native[0] == '/') return false;
  if (native.size() >= 2 && native[1] == ':' && std::isalpha(static_cast<unsigned char>(native[0])))
    return false;
  // A quote would let a "run" line pass arguments of its own.
  if (native.find('"') != std::string::npos) return false;
  int depth = 0;
  bool namesFile = false;
  std::size_t start = 0;
  while (start <= native.size()) {
    std::size_t end = native.find('/', start);
    if (end == std::string::npos) end = native.size();
    const std::string part = native.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    namesFile = depth > 0;
    start = end + 1;
  }
  return namesFile && native.back() != '/';
}

std::string PathName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace upkeep
