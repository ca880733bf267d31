// SPDX-License-Identifier: MIT
// The house rules of src/, read off its include lines: every folder includes only the
// folders below it, and only the platform's implementation and the wx front end reach
// the system (POSIX, sockets, X11, curl, the toolkit); the subsystems reach files through
// platform::Files, never past it with file streams or std::filesystem. A break names its
// file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// What each folder may include besides itself, lowest floor first. A folder missing here
// is a break too: a new one must be given its place.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"platform", {}},
    {"platform/posix", {"platform"}},
    {"ui", {"platform"}},
    {"ui/headless", {"platform", "ui"}},
    {"ui/wx", {"platform", "ui"}},
    {"ui/wx/web", {"platform", "ui", "ui/wx"}},
    {"resources", {"ui"}},
    {"common", {"platform"}},
    {"prefs", {"platform", "common"}},
    {"skin", {"platform", "ui", "resources", "common"}},
    {"login", {"platform", "ui", "common", "prefs"}},
    {"dimensions", {"platform", "ui", "common", "prefs"}},
    {"upkeep", {"platform", "ui", "resources", "common", "prefs", "skin"}},
    {"settings", {"platform", "ui", "resources", "common", "prefs", "skin"}},
    {"windows", {"platform", "ui", "resources", "common", "prefs", "skin", "login", "dimensions", "upkeep", "settings"}},
    {"app",
     {"platform", "ui", "ui/headless", "resources", "common", "prefs", "skin", "login", "dimensions", "upkeep",
      "settings", "windows"}},
    // A program of its own beside the launcher, on the floors below the windows.
    {"supporttool",
     {"platform", "ui", "ui/headless", "resources", "common", "prefs", "skin", "login", "dimensions", "upkeep",
      "settings"}},
};

// The folders that stand for the system and may include its headers.
const std::set<std::string> kSystemFolders = {"platform/posix", "ui/wx", "ui/wx/web"};

// The subsystems and what they share reach files and the console through platform/ only,
// so a test's file double sees every read and write.
const std::set<std::string> kThroughPlatform = {"common", "prefs", "skin", "login", "dimensions",
                                                "upkeep", "settings", "windows", "app"};
const std::set<std::string> kPlatformsOwn = {"filesystem", "fstream", "iostream"};

// Everything else includes the C++ standard library and these chosen libraries only.
const std::set<std::string> kStandard = {
    "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "cassert", "cctype", "cerrno", "cfenv",
    "cfloat", "charconv", "chrono", "cinttypes", "climits", "clocale", "cmath", "codecvt", "compare", "complex",
    "concepts", "condition_variable", "coroutine", "csetjmp", "csignal", "cstdarg", "cstddef", "cstdint", "cstdio",
    "cstdlib", "cstring", "ctime", "cuchar", "cwchar", "cwctype", "deque", "exception", "execution", "filesystem",
    "format", "forward_list", "fstream", "functional", "future", "initializer_list", "iomanip", "ios", "iosfwd",
    "iostream", "istream", "iterator", "latch", "limits", "list", "locale", "map", "memory", "memory_resource",
    "mutex", "new", "numbers", "numeric", "optional", "ostream", "queue", "random", "ranges", "ratio", "regex",
    "scoped_allocator", "semaphore", "set", "shared_mutex", "source_location", "span", "sstream", "stack",
    "stdexcept", "stop_token", "streambuf", "string", "string_view", "syncstream", "system_error", "thread",
    "tuple", "type_traits", "typeindex", "typeinfo", "unordered_map", "unordered_set", "utility", "valarray",
    "variant", "vector", "version"};
// Prefix match: "cryptopp/" covers every header of that library.
const std::vector<std::string> kLibraries = {
    "gmp.h",         // the login's key exchange
    "cryptopp/",     // the checksum list's signature
    "immintrin.h",   // the digest lanes' vector instructions (compiler intrinsics)
    "tinyxml.h",     // the preference files
    "ace/",          // the preference table's lock
    "archive.h", "archive_entry.h", "zlib.h",  // the support tool's bundles
};

bool IsChosenLibrary(const std::string& header) {
  return std::any_of(kLibraries.begin(), kLibraries.end(), [&](const std::string& lib) {
    return lib.back() == '/' ? header.rfind(lib, 0) == 0 : header == lib;
  });
}

// The folder a file or an included header belongs to: ui/wx for "ui/wx/WxHost.h".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::vector<std::string> Breaks(const fs::path& src) {
  std::vector<std::string> breaks;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string rel = fs::relative(file, src).generic_string();
    const std::string folder = FolderOf(rel);
    const auto place = kMayInclude.find(folder);
    if (place == kMayInclude.end()) {
      breaks.push_back(rel + ": the folder " + folder + " has no place in the house");
      continue;
    }
    std::ifstream in(file);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      const std::size_t at = line.find_first_not_of(" \t");
      if (at == std::string::npos || line.compare(at, 1, "#") != 0) continue;
      const std::size_t word = line.find_first_not_of(" \t", at + 1);
      if (word == std::string::npos || line.compare(word, 7, "include") != 0) continue;
      const std::size_t open = line.find_first_of("<\"", word + 7);
      if (open == std::string::npos) continue;
      const std::size_t close = line.find(line[open] == '<' ? '>' : '"', open + 1);
      if (close == std::string::npos) continue;
      const std::string header = line.substr(open + 1, close - open - 1);
      const std::string where = rel + ":" + std::to_string(n) + ": ";
      if (line[open] == '<') {
        if (!kSystemFolders.count(folder) && !kStandard.count(header) && !IsChosenLibrary(header))
          breaks.push_back(where + "<" + header + "> is a system or toolkit header; reach it through platform/");
        else if (kThroughPlatform.count(folder) && kPlatformsOwn.count(header))
          breaks.push_back(where + "<" + header + "> reaches files past platform::Files; use the platform's");
        continue;
      }
      const std::string target = FolderOf(header);
      if (target.empty() || target == folder) continue;
      if (!place->second.count(target))
        breaks.push_back(where + folder + "/ includes \"" + header + "\" from a floor it may not reach");
    }
  }
  return breaks;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(Layers, EveryIncludeInSrcPointsDownAndOnlyTheSystemFoldersReachTheSystem) {
  const std::vector<std::string> breaks = Breaks(fs::path(VELMORA_SOURCE_DIR) / "src");
  EXPECT_TRUE(breaks.empty()) << Joined(breaks);
}

// The rules themselves, on a small tree with one break of each kind beside lines that keep them.
TEST(Layers, EachKindOfBreakIsNamedWithItsFileAndLine) {
  testsupport::TempFolder tmp("velmora-layers");
  const fs::path src = tmp.Path() / "src";
  const auto put = [&](const std::string& rel, const std::string& text) {
    fs::create_directories((src / rel).parent_path());
    std::ofstream(src / rel) << text;
  };
  put("login/Key.cpp", "#include \"login/Key.h\"\n\n#include <sys/random.h>\n#include <vector>\n#include <gmp.h>\n");
  put("dimensions/List.cpp", "#include \"common/ErrorLog.h\"\n  #  include \"login/SocketThread.h\"\n");
  put("upkeep/Check.cpp",
      "// #include <unistd.h> in a comment is no include\n#include \"app/CVelmoraApp.h\"\n#include <filesystem>\n");
  put("supporttool/Report.cpp", "#include <iostream>\n#include <fstream>\n");
  put("common/Log.h", "#include <wx/string.h>\n#include <curl/curl.h>\n#include <cryptopp/rsa.h>\n");
  put("ui/wx/Host.cpp", "#include <wx/wx.h>\n#include \"windows/CVelmoraDlg.h\"\n");
  put("platform/posix/Socket.cpp", "#include <sys/socket.h>\n#include <X11/Xlib.h>\n");
  put("app/main.cpp", "#include \"windows/CVelmoraDlg.h\"\n#include \"ui/headless/HeadlessFrontEnd.h\"\n");
  put("newfolder/Thing.cpp", "#include <vector>\n");

  const std::vector<std::string> expected = {
      "common/Log.h:1: <wx/string.h> is a system or toolkit header; reach it through platform/",
      "common/Log.h:2: <curl/curl.h> is a system or toolkit header; reach it through platform/",
      "dimensions/List.cpp:2: dimensions/ includes \"login/SocketThread.h\" from a floor it may not reach",
      "login/Key.cpp:3: <sys/random.h> is a system or toolkit header; reach it through platform/",
      "newfolder/Thing.cpp: the folder newfolder has no place in the house",
      "ui/wx/Host.cpp:2: ui/wx/ includes \"windows/CVelmoraDlg.h\" from a floor it may not reach",
      "upkeep/Check.cpp:2: upkeep/ includes \"app/CVelmoraApp.h\" from a floor it may not reach",
      "upkeep/Check.cpp:3: <filesystem> reaches files past platform::Files; use the platform's",
  };
  EXPECT_EQ(Joined(Breaks(src)), Joined(expected));
}

}  // namespace
