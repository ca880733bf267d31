// SPDX-License-Identifier: MIT
#include "upkeep/PatchPaths.h"

#include <vector>

namespace upkeep {

bool PatchPathInside(const std::string& raw, std::string& native) {
  native.clear();
  std::string path = raw;
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty() || path[0] == '/') return false;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return false;
  // A quote would let a "run" line pass arguments of its own.
  if (path.find('"') != std::string::npos) return false;
  // Resolved by name, as the system resolves "..", so "a\\..\\b" is "b" even without "a".
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  if (parts.empty() || path.back() == '/') return false;
  for (const std::string& p : parts) native += (native.empty() ? "" : "/") + p;
  return true;
}

std::string PathName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace upkeep
