// SPDX-License-Identifier: MIT
#include "platform/Process.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/Files.h"
#include "platform/InstallationLock.h"
#include "platform/Text.h"

extern char** environ;

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Where Windows looked for a program named without a folder: the launcher's folder, the
// working folder, then PATH. `workingFirst` is the order the shell uses for documents.
std::string FindProgram(const std::string& name, bool workingFirst) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : "";
  std::vector<std::string> folders;
  if (workingFirst) folders = {WorkingFolder(), ExecutableFolder()};
  else folders = {ExecutableFolder(), WorkingFolder()};
  if (const char* path = ::getenv("PATH")) {
    std::string all = path;
    std::size_t i = 0;
    while (i <= all.size()) {
      std::size_t j = all.find(':', i);
      if (j == std::string::npos) j = all.size();
      // An empty PATH entry means the working folder, which is already in the list.
      if (j > i) folders.push_back(all.substr(i, j - i));
      i = j + 1;
    }
  }
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    std::string candidate = folder + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return "";
}

struct Argv {
  explicit Argv(const std::vector<std::string>& args) {
    for (const auto& a : args) ptrs.push_back(const_cast<char*>(a.c_str()));
    ptrs.push_back(nullptr);
  }
  std::vector<char*> ptrs;
};

// Spawns without a shell and without handing down the launcher's open descriptors
// (sockets, log files) or its ignored signals. Returns the pid, or -1 with errno set.
// passFd (when not -1) becomes the program's descriptor 3: the installation lock a
// restarted launcher takes over.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int passFd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (passFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, passFd, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  } else {
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  }
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  Argv argv(args);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.ptrs.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Programs started without waiting are reaped in the background, so they leave no zombies.
void ReapLater(pid_t pid) {
  try {
    std::thread([pid] { WaitFor(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the program still runs, only its exit entry lingers.
  }
}

}  // namespace

bool LowerCurrentThreadPriority() {
  // On Linux a nice value belongs to a thread when it is given the thread's id.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, tid);
  if (now == -1 && errno != 0) return false;
  return setpriority(PRIO_PROCESS, tid, now + 1) == 0;
}

std::string QuoteCommandWord(const std::string& word, bool always) {
  if (!always && !word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: doubled there, plus one for the quote itself.
    if (c == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> args;
  const std::string& s = commandLine;
  std::size_t i = 0, n = s.size();
  while (i < n && IsBlank(s[i])) ++i;
  if (i >= n) return args;

  // The program name has simpler rules: quotes group, backslashes are plain characters.
  std::string first;
  if (s[i] == '"') {
    ++i;
    while (i < n && s[i] != '"') first += s[i++];
    if (i < n) ++i;
  } else {
    while (i < n && !IsBlank(s[i])) first += s[i++];
  }
  args.push_back(first);

  for (;;) {
    while (i < n && IsBlank(s[i])) ++i;
    if (i >= n) break;
    std::string arg;
    int backslashes = 0;
    int quotes = 0;  // odd inside a quoted part
    while (i < n) {
      char c = s[i];
      if (IsBlank(c) && quotes == 0) break;
      if (c == '\\') {
        arg += c;
        ++backslashes;
        ++i;
      } else if (c == '"') {
        if (backslashes % 2 == 0) {
          // 2n backslashes and a quote: n backslashes, and the quote opens or closes.
          arg.resize(arg.size() - backslashes / 2);
          ++quotes;
        } else {
          // 2n+1 backslashes and a quote: n backslashes and a literal quote.
          arg.resize(arg.size() - backslashes / 2 - 1);
          arg += '"';
        }
        ++i;
        backslashes = 0;
        // A run of quotes: every third one is a literal quote.
        while (i < n && s[i] == '"') {
          if (++quotes == 3) {
            arg += '"';
            quotes = 0;
          }
          ++i;
        }
        if (quotes == 2) quotes = 0;
      } else {
        arg += c;
        backslashes = 0;
        ++i;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

bool StartProcess(const std::string& commandLine, bool passInstallationLock) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty()) {
    errno = ENOENT;
    return false;
  }
  std::string program = FindProgram(args[0], false);
  if (program.empty()) {
    errno = ENOENT;
    return false;
  }
  pid_t pid = Spawn(program, args, passInstallationLock ? InstallationLockDescriptor() : -1);
  if (pid < 0) return false;
  ReapLater(pid);
  return true;
}

int RunAndWait(const std::string& commandLine) {
  // The shell opens a document as written, blanks and all; only when no such file exists
  // is the text taken as a program with arguments.
  std::vector<std::string> args;
  struct stat st;
  if (!commandLine.empty() && ::stat(commandLine.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    args = {commandLine};
  } else {
    args = SplitCommandLine(commandLine);
  }
  if (args.empty()) return -1;

  std::string program = FindProgram(args[0], true);
  if (program.empty()) {
    // Not a program: a document, opened by the desktop's handler for its type.
    std::string document = args[0];
    if (::stat(document.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    std::string opener = FindProgram("xdg-open", false);
    if (opener.empty()) return -1;
    // An absolute path, so the opener cannot mistake the name for an option or an address.
    args = {"xdg-open", FullPath(document)};
    program = opener;
  }
  pid_t pid = Spawn(program, args);
  if (pid < 0) return -1;
  return WaitFor(pid);
}

int ExecReplace(const std::string& path, const std::vector<std::string>& argv) {
  Argv args(argv);
  // The new program should start with SIGPIPE as a fresh process has it.
  struct sigaction old {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGPIPE, &dfl, &old);
  ::execv(path.c_str(), args.ptrs.data());
  const int error = errno;
  ::sigaction(SIGPIPE, &old, nullptr);
  return error;
}

BrowserOpen OpenInBrowser(const std::string& url) {
  if (!IsWebAddress(url)) return BrowserOpen::NotWebAddress;
  std::string opener = FindProgram("xdg-open", false);
  if (opener.empty()) return BrowserOpen::NoOpener;
  pid_t pid = Spawn(opener, {"xdg-open", url});
  if (pid < 0) return BrowserOpen::StartFailed;
  ReapLater(pid);
  return BrowserOpen::Opened;
}

const char* BrowserOpenProblem(BrowserOpen result) {
  switch (result) {
    case BrowserOpen::Opened: return "";
    case BrowserOpen::NotWebAddress: return "not an http or https address";
    case BrowserOpen::NoOpener: return "no program to open web pages (xdg-open) was found";
    case BrowserOpen::StartFailed: return "xdg-open could not be started";
  }
  return "";
}

std::optional<std::string> GetEnv(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const char* v = ::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

bool PutEnv(const std::string& assignment) {
  std::size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  std::string name = assignment.substr(0, eq);
  std::string value = assignment.substr(eq + 1);
  if (value.empty()) return ::unsetenv(name.c_str()) == 0;
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

unsigned UsableProcessors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  // More processors than a cpu_set_t holds, or no mask to read.
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace platform
