// SPDX-License-Identifier: MIT
// The house rules of src/, read off its include lines: every folder includes only the
// folders below it, and only the platform's implementation and the wx front end reach
// the system (POSIX, sockets, X11, curl, the toolkit); the subsystems reach files through
// platform::Files, never past it with file streams or std::filesystem. Read off the calls:
// the clock, sleeps, random numbers, file opening, errno and process starts are the
// platform's and the front ends' alone. A break names its file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    {"frontends/headless", {"platform", "ui"}},
    {"frontends/wx", {"platform", "ui"}},
    {"frontends/wx/web", {"platform", "ui", "frontends/wx"}},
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
     {"platform", "ui", "frontends/headless", "resources", "common", "prefs", "skin", "login", "dimensions", "upkeep",
      "settings", "windows"}},
    // A program of its own beside the launcher, on the floors below the windows.
    {"supporttool",
     {"platform", "ui", "frontends/headless", "resources", "common", "prefs", "skin", "login", "dimensions", "upkeep",
      "settings"}},
};

// The folders that stand for the system and may include its headers.
const std::set<std::string> kSystemFolders = {"platform/posix", "frontends/wx", "frontends/wx/web"};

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

// The folder a file or an included header belongs to: frontends/wx for "frontends/wx/WxHost.h".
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

// --- the calls ----------------------------------------------------------------------
// The clock, sleeps, random numbers, file opening, errno and process starts belong to
// platform/ and the front ends; everywhere else they go through platform/, so a test's
// clock, file and process doubles see every use. The scan reads code, not comments or
// strings, and leaves the include lines to the rules above.

const std::set<std::string> kMayCallTheSystem = {"platform", "platform/posix", "frontends/headless", "frontends/wx", "frontends/wx/web"};

struct CallRule {
  std::string what;  // the kind of call, as a break names it
  std::string use;   // what to use instead
  std::vector<std::string> names;
  bool call;  // the name counts only as a free call ("open(", "::open(", "std::rand(")
};

const std::vector<CallRule> kCallRules = {
    {"reads the clock", "platform::Clk() or platform::MonotonicNow()",
     {"steady_clock::now", "system_clock::now", "high_resolution_clock::now", "utc_clock::now", "file_clock::now",
      "::now", "clock_gettime", "gettimeofday", "time", "clock", "timespec_get"},
     true},
    {"sleeps", "platform::Clk().Sleep", {"sleep_for", "sleep_until", "sleep", "usleep", "nanosleep"}, true},
    {"draws random numbers", "platform::FillRandom or platform::RandomNumber",
     {"rand", "srand", "random", "srandom", "drand48", "lrand48", "mrand48", "arc4random", "getrandom"},
     true},
    {"draws random numbers", "platform::FillRandom or platform::RandomNumber",
     {"random_device", "mt19937", "mt19937_64", "minstd_rand", "minstd_rand0", "default_random_engine", "ranlux24",
      "ranlux48", "knuth_b"},
     false},
    {"opens a file", "platform::Fs()", {"fopen", "freopen", "fdopen", "open", "openat", "creat", "opendir"}, true},
    {"opens a file", "platform::Fs()", {"ifstream", "ofstream", "fstream", "filebuf", "basic_filebuf"}, false},
    {"starts a process", "platform/Process.h",
     {"fork", "vfork", "execl", "execlp", "execle", "execv", "execvp", "execvpe", "execve", "fexecve", "system",
      "popen", "posix_spawn", "posix_spawnp"},
     true},
};

// The text with comments, string and character literals blanked; line ends stay, so a
// break keeps its line number.
std::string CodeOnly(const std::string& text) {
  std::string out = text;
  const auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < out.size(); ++i)
      if (out[i] != '\n') out[i] = ' ';
  };
  const auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "//") == 0) {
      const std::size_t end = text.find('\n', i);
      blank(i, end == std::string::npos ? text.size() : end);
      i = end == std::string::npos ? text.size() : end;
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? text.size() : end + 2;
      blank(i, stop);
      i = stop;
    } else if (text[i] == 'R' && i + 1 < text.size() && text[i + 1] == '"' && (i == 0 || !wordChar(text[i - 1]))) {
      const std::size_t open = text.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = text.find(close, open);
      const std::size_t stop = end == std::string::npos ? text.size() : end + close.size();
      blank(i, stop);
      i = stop;
    } else if (text[i] == '"' || (text[i] == '\'' && (i == 0 || !wordChar(text[i - 1])))) {
      // A quote after a digit or a letter is a digit separator (1'000) or part of a name.
      const char quote = text[i];
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != quote && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      blank(i, j + 1);
      i = j + 1;
    } else {
      ++i;
    }
  }
  return out;
}

std::vector<std::string> CallBreaks(const fs::path& src) {
  std::vector<std::string> breaks;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  const auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (const fs::path& file : files) {
    const std::string rel = fs::relative(file, src).generic_string();
    if (kMayCallTheSystem.count(FolderOf(rel))) continue;
    std::ifstream in(file);
    const std::string code = CodeOnly(std::string(std::istreambuf_iterator<char>(in), {}));
    std::size_t lineStart = 0;
    for (int n = 1; lineStart < code.size(); ++n) {
      const std::size_t lineEnd = std::min(code.find('\n', lineStart), code.size());
      const std::string line = code.substr(lineStart, lineEnd - lineStart);
      lineStart = lineEnd + 1;
      const std::size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos || line[first] == '#') continue;
      const std::string where = rel + ":" + std::to_string(n) + ": ";
      std::set<std::string> named;  // one break per name and line
      std::set<std::size_t> ends;   // "::now" after a clock already named is the same call
      for (const CallRule& rule : kCallRules) {
        for (const std::string& name : rule.names) {
          for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
            const std::size_t end = at + name.size();
            // "::now" stands for any clock's, an alias's too (SteadyClock::now()).
            if (wordChar(name[0]) && at > 0 && wordChar(line[at - 1])) continue;
            if (end < line.size() && wordChar(line[end])) continue;
            if (!ends.insert(end).second) continue;
            if (rule.call) {
              // A member of the same name (file.open(), clock.time()) is another function.
              if (at > 0 && (line[at - 1] == '.' || (at > 1 && line.compare(at - 2, 2, "->") == 0))) continue;
              // Qualified by another namespace than the standard's or the global one: not
              // the system's (platform::time() is no clock read of this file's).
              if (wordChar(name[0]) && at > 1 && line.compare(at - 2, 2, "::") == 0) {
                std::size_t q = at - 2;
                while (q > 0 && wordChar(line[q - 1])) --q;
                const std::string ns = line.substr(q, at - 2 - q);
                if (!ns.empty() && ns != "std" && ns != "this_thread" && name.find("::") == std::string::npos)
                  continue;
              }
              const std::size_t paren = line.find_first_not_of(" \t", end);
              if (paren == std::string::npos || line[paren] != '(') continue;
            }
            if (named.insert(name).second) breaks.push_back(where + rule.what + " (" + name + "); use " + rule.use);
          }
        }
      }
      // Setting errno, as code that answers in its style does, is no read of it.
      for (std::size_t at = line.find("errno"); at != std::string::npos; at = line.find("errno", at + 1)) {
        const std::size_t end = at + 5;
        if ((at > 0 && wordChar(line[at - 1])) || (end < line.size() && wordChar(line[end]))) continue;
        const std::size_t next = line.find_first_not_of(" \t", end);
        if (next != std::string::npos && line[next] == '=' && (next + 1 >= line.size() || line[next + 1] != '='))
          continue;
        breaks.push_back(where + "reads errno; take the reason from the platform call that failed");
        break;
      }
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
  put("frontends/wx/Host.cpp", "#include <wx/wx.h>\n#include \"windows/CVelmoraDlg.h\"\n");
  put("platform/posix/Socket.cpp", "#include <sys/socket.h>\n#include <X11/Xlib.h>\n");
  put("app/main.cpp", "#include \"windows/CVelmoraDlg.h\"\n#include \"frontends/headless/HeadlessFrontEnd.h\"\n");
  put("newfolder/Thing.cpp", "#include <vector>\n");

  const std::vector<std::string> expected = {
      "common/Log.h:1: <wx/string.h> is a system or toolkit header; reach it through platform/",
      "common/Log.h:2: <curl/curl.h> is a system or toolkit header; reach it through platform/",
      "dimensions/List.cpp:2: dimensions/ includes \"login/SocketThread.h\" from a floor it may not reach",
      "frontends/wx/Host.cpp:2: frontends/wx/ includes \"windows/CVelmoraDlg.h\" from a floor it may not reach",
      "login/Key.cpp:3: <sys/random.h> is a system or toolkit header; reach it through platform/",
      "newfolder/Thing.cpp: the folder newfolder has no place in the house",
      "upkeep/Check.cpp:2: upkeep/ includes \"app/CVelmoraApp.h\" from a floor it may not reach",
      "upkeep/Check.cpp:3: <filesystem> reaches files past platform::Files; use the platform's",
  };
  EXPECT_EQ(Joined(Breaks(src)), Joined(expected));
}

}  // namespace

namespace {

TEST(Layers, OnlyThePlatformAndTheFrontEndsCallTheClockSleepRandomFilesErrnoAndProcesses) {
  const std::vector<std::string> breaks = CallBreaks(fs::path(VELMORA_SOURCE_DIR) / "src");
  EXPECT_TRUE(breaks.empty()) << Joined(breaks);
}

// Each kind of call outside platform/, beside lines that only look like one: a comment,
// a string, a member of the same name, another namespace's function, errno set.
TEST(Layers, EachKindOfForbiddenCallIsNamedWithItsFileAndLine) {
  testsupport::TempFolder tmp("velmora-layer-calls");
  const fs::path src = tmp.Path() / "src";
  const auto put = [&](const std::string& rel, const std::string& text) {
    fs::create_directories((src / rel).parent_path());
    std::ofstream(src / rel) << text;
  };
  put("upkeep/Report.cpp",
      "#include <chrono>\n"
      "auto started = std::chrono::steady_clock::now();\n"
      "// steady_clock::now() in a comment\n"
      "const char* s = \"std::rand() in a string\";\n"
      "std::this_thread::sleep_for(ms);\n"
      "platform::Clk().Sleep(10); x.time(); platform::time(3);\n"
      "using Steady = std::chrono::steady_clock; auto t = Steady::now();\n");
  put("login/Pick.cpp",
      "unsigned r = std::rand();\n"
      "std::mt19937 gen(seed);\n"
      "std::random_device rd;\n"
      "int n = 1'000; char c = 'a'; /* rand() */ long t = ::time(nullptr);\n");
  put("prefs/Load.cpp",
      "std::ifstream in(path);\n"
      "FILE* f = fopen(path, \"rb\");\n"
      "int fd = ::open(path, O_RDONLY);\n"
      "file.open(path); reader->open(path);\n");
  put("common/Errors.cpp", "errno = EINVAL;\nif (errno == EINTR) retry();\nconst int e = errno;\n");
  put("supporttool/Run.cpp", "pid_t p = fork();\nexecv(path, argv);\nstd::system(command);\nFILE* p = popen(c, \"r\");\n");
  put("platform/posix/Clock.cpp", "auto t = std::chrono::steady_clock::now();\nint fd = open(p, 0);\n");
  put("frontends/wx/Timer.cpp", "std::this_thread::sleep_for(ms);\n");
  put("frontends/headless/Run.cpp", "if (errno == EINTR) {}\n");

  const std::vector<std::string> expected = {
      "common/Errors.cpp:2: reads errno; take the reason from the platform call that failed",
      "common/Errors.cpp:3: reads errno; take the reason from the platform call that failed",
      "login/Pick.cpp:1: draws random numbers (rand); use platform::FillRandom or platform::RandomNumber",
      "login/Pick.cpp:2: draws random numbers (mt19937); use platform::FillRandom or platform::RandomNumber",
      "login/Pick.cpp:3: draws random numbers (random_device); use platform::FillRandom or platform::RandomNumber",
      "login/Pick.cpp:4: reads the clock (time); use platform::Clk() or platform::MonotonicNow()",
      "prefs/Load.cpp:1: opens a file (ifstream); use platform::Fs()",
      "prefs/Load.cpp:2: opens a file (fopen); use platform::Fs()",
      "prefs/Load.cpp:3: opens a file (open); use platform::Fs()",
      "supporttool/Run.cpp:1: starts a process (fork); use platform/Process.h",
      "supporttool/Run.cpp:2: starts a process (execv); use platform/Process.h",
      "supporttool/Run.cpp:3: starts a process (system); use platform/Process.h",
      "supporttool/Run.cpp:4: starts a process (popen); use platform/Process.h",
      "upkeep/Report.cpp:2: reads the clock (steady_clock::now); use platform::Clk() or platform::MonotonicNow()",
      "upkeep/Report.cpp:5: sleeps (sleep_for); use platform::Clk().Sleep",
      "upkeep/Report.cpp:7: reads the clock (::now); use platform::Clk() or platform::MonotonicNow()",
  };
  EXPECT_EQ(Joined(CallBreaks(src)), Joined(expected));
}

}  // namespace
