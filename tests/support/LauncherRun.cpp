// SPDX-License-Identifier: MIT
#include "support/LauncherRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "support/Transcript.h"
#include "support/Wait.h"

// Builds a small signed installation in a temporary folder and runs the launcher in it as a child
// process. Prepare turns a run's options into arguments, an environment and output files, and
// Spawn starts the child with them. RunLauncher then waits and gathers exit status, output and
// transcript into a RunResult, while RunningLauncher leaves the child going and reads its files on
// request. The installation's patcher and client are shell scripts that log their arguments, which
// PatcherStarts reads back.
extern char** environ;

namespace fs = std::filesystem;

namespace apptest {

namespace {

std::string Signer() { return std::string(VELMORA_BINARY_DIR) + "/tools/velmora-signer"; }

// The command goes through the shell, so callers put paths in single quotes, and a path must not
// contain one itself. Only standard output is captured unless the command adds 2>&1. A nonzero
// exit throws, which stops the fixture's setup at the step that failed.
std::string RunCapture(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + cmd);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (::pclose(p) != 0) throw std::runtime_error("failed: " + cmd);
  return out;
}

// One key pair per test process: small, since only the check's plumbing is under test.
const fs::path& KeyFolder() {
  static TempDir keys;
  static std::once_flag once;
  // If key generation throws, call_once does not count it as done, and the next caller tries
  // again.
  std::call_once(once, [] { RunCapture("'" + Signer() + "' keygen '" + keys.Str() + "' 1024 2>&1"); });
  return keys.Path();
}

// The log lands beside the script under its own name, such as client/client.exe.calls, and grows
// by a line per start. C++ turns \t into a real tab inside the script, while \\n reaches printf as
// \n. A start without arguments writes an empty line.
const char kRecorder[] =
    "#!/bin/sh\n"
    "# Records how it was started: one line per start, the arguments separated by a tab.\n"
    "log=\"$(dirname \"$0\")/$(basename \"$0\").calls\"\n"
    "first=1; line=''\n"
    "for a in \"$@\"; do if [ $first = 1 ]; then line=\"$a\"; first=0; else line=\"$line\t$a\"; fi; done\n"
    "printf '%s\\n' \"$line\" >> \"$log\"\n";

// Replaces the whole mode with 0744; execve refuses a script without an execute bit.
void MakeExecutable(const fs::path& p) {
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace

std::string TranscriptEvent::Field(const std::string& name) const { return testsupport::JsonField(line, name); }

std::vector<std::string> RunResult::MessageTexts() const {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.Field("event") == "message") out.push_back(e.Field("text"));
  return out;
}

// The whole text must be equal; a part of a message does not match.
bool RunResult::HasMessage(const std::string& text) const {
  for (const auto& t : MessageTexts())
    if (t == text) return true;
  return false;
}

int RunResult::CountEvents(const std::string& event) const {
  int n = 0;
  for (const auto& e : events)
    if (e.Field("event") == event) ++n;
  return n;
}

namespace {

// argv and envp point into the strings of args and env. The object is filled in place and passed
// by reference, because pointers in a copy would still refer to the original's strings.
struct Prepared {
  std::vector<std::string> args, env;
  std::vector<char*> argv, envp;
  fs::path transcript, out, err;
};

void Prepare(Prepared& p, const std::string& exe, const std::vector<std::string>& words, const std::string& script,
             const fs::path& scratch, const RunOptions& options) {
  static std::atomic<int> counter{0};
  // The process id keeps test processes apart and the counter keeps runs within one apart, so runs
  // sharing a scratch folder do not overwrite each other's files.
  std::string tag = std::to_string(::getpid()) + "-" + std::to_string(counter++);
  fs::path scriptFile = scratch / ("script-" + tag + ".txt");
  p.transcript = scratch / ("transcript-" + tag + ".jsonl");
  p.out = scratch / ("stdout-" + tag + ".txt");
  p.err = scratch / ("stderr-" + tag + ".txt");
  WriteText(scriptFile, script);
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    // No stray launcher settings; no display unless the test wants the window search.
    bool display = v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0;
    if ((display && !options.keepDisplay) || v.rfind("VELMORA", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0)
      continue;
    p.env.push_back(v);
  }
  p.env.push_back("VELMORA_UI=" + options.ui);
  p.env.push_back("VELMORA_UI_SCRIPT=" + scriptFile.string());
  p.env.push_back("VELMORA_UI_TRANSCRIPT=" + p.transcript.string());
  // Points the child at a configuration folder inside scratch, so it does not use that of the
  // person running the tests.
  p.env.push_back("XDG_CONFIG_HOME=" + (scratch / "config").string());
  p.env.insert(p.env.end(), options.env.begin(), options.env.end());
  p.args.push_back(exe);
  p.args.insert(p.args.end(), words.begin(), words.end());
  // Pointers are taken only once args is complete: a later push_back could move the strings and
  // leave them dangling. The same holds for env below.
  for (auto& a : p.args) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);
  for (auto& e : p.env) p.envp.push_back(e.data());
  p.envp.push_back(nullptr);
}

// The child leaves through _exit, so it neither flushes buffers copied from the test process nor
// runs its exit handlers. A status of 126 means cwd could not be entered, and 127 that the program
// could not be started.
pid_t Spawn(Prepared& p, const fs::path& cwd) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // The output files are opened before chdir, so relative scratch paths still refer to the
    // test's own folder. A relative exe, in contrast, is looked up from cwd.
    int fd = ::open(p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) ::dup2(fd, 1);
    int efd = ::open(p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (efd >= 0) ::dup2(efd, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(p.args[0].c_str(), p.argv.data(), p.envp.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

RunResult RunLauncher(const std::string& exe, const std::vector<std::string>& words, const std::string& script,
                      const fs::path& cwd, const fs::path& scratch, const RunOptions& options) {
  Prepared p;
  Prepare(p, exe, words, script, scratch, options);
  pid_t pid = Spawn(p, cwd);
  RunResult r;
  int status = 0;
  // A launcher that hangs is killed after 60 seconds and reaped, so the test gets a result with
  // exited false and signal set to SIGKILL instead of blocking.
  if (!test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60),
                     std::chrono::milliseconds(5))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  r.exited = WIFEXITED(status);
  r.exitStatus = r.exited ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // Read only after the child has been reaped, so everything it wrote itself is there.
  r.stdoutText = ReadText(p.out);
  r.stderrText = ReadText(p.err);
  for (const std::string& line : testsupport::TranscriptLines(ReadText(p.transcript))) r.events.push_back({line});
  return r;
}

RunningLauncher::RunningLauncher(const std::string& exe, const fs::path& cwd, const fs::path& scratch,
                                 const RunOptions& options, const std::string& script,
                                 const std::vector<std::string>& words) {
  Prepared p;
  Prepare(p, exe, words, script, scratch, options);
  m_transcript = p.transcript;
  m_err = p.err;
  // The Prepared object may go away after this: fork gave the child its own copy of that memory.
  m_pid = Spawn(p, cwd);
}

// The launcher may still be writing, so the last line can be incomplete.
std::string RunningLauncher::TranscriptText() const { return ReadText(m_transcript); }
std::string RunningLauncher::StderrText() const { return ReadText(m_err); }

void PlaceWindowModule(const fs::path& root) {
#ifdef VELMORA_WX_MODULE
  for (const fs::path module : {VELMORA_WX_MODULE, VELMORA_WX_WEB_MODULE}) {
    std::error_code ec;
    // A hard link saves copying the module but cannot cross file systems or replace an existing
    // file; the copy covers both cases. A linked module shares its contents with the build's file,
    // so tests must not edit it in place.
    fs::create_hard_link(module, root / module.filename(), ec);
    if (ec) fs::copy_file(module, root / module.filename(), fs::copy_options::overwrite_existing);
  }
#else
  (void)root;
#endif
}

RunningLauncher::~RunningLauncher() {
  // Running reaps a child that has already ended, so the kill reaches only a live one. The
  // blocking wait then makes sure it is gone before the caller removes its folders.
  if (m_pid > 0 && Running()) {
    ::kill(m_pid, SIGKILL);
    int status;
    ::waitpid(m_pid, &status, 0);
  }
}

bool RunningLauncher::Running() {
  int status;
  if (m_pid <= 0) return false;
  if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
    // Once reaped, the number may be given to another process, so it is forgotten here; Pid
    // returns -1 from then on.
    m_pid = -1;
    return false;
  }
  return true;
}

// The order matters towards the end: the key must exist before its digest goes into Site.ini, and
// the listed file must be in place before the list is made and signed.
FixtureInstallation::FixtureInstallation() {
  const fs::path root = m_dir.Path();
  // The launcher's own copy: it finds Rename.ini and the patcher beside itself.
  std::error_code ec;
  fs::create_hard_link(VELMORA_EXE, root / "Velmora.exe", ec);
  if (ec) fs::copy_file(VELMORA_EXE, root / "Velmora.exe");
  PlaceWindowModule(root);
  WriteText(root / "VelmoraPatcher.exe", kRecorder);
  MakeExecutable(root / "VelmoraPatcher.exe");
  WriteText(root / "client/client.exe", kRecorder);
  MakeExecutable(root / "client/client.exe");
  WriteText(root / "client/version.id", "16.4.1\r\n");
  fs::create_directories(root / "client/Prefs");
  WriteText(root / "velmora.eula", "The agreement.\r\n");
  fs::create_directories(root / "cd_image/Gui/Default");
  fs::copy_file(fs::path(VELMORA_SOURCE_DIR) / "tools/demo-data/MainPrefs.xml",
                root / "cd_image/Gui/Default/MainPrefs.xml");
  // Only readability is checked before a window paints them.
  for (const char* skin : {"bg.bmp", "prg.bmp", "btn.ico"}) WriteText(LauncherData() / "skins" / skin, "skin");
  WriteText(LauncherData() / "Timeouts.ini", "# test\r\ngeneral=3\r\nDimension=45\r\n");

  const fs::path keys = KeyFolder();
  fs::copy_file(keys / "tarvex.pub", LauncherData() / "tarvex.pub");
  std::string digest = RunCapture("'" + Signer() + "' digest '" + (keys / "tarvex.pub").string() + "'");
  while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r')) digest.pop_back();
  // The digest sits in the middle of this text, which is why its line ending was cut off above. It
  // is taken from the same key pair as the installed tarvex.pub.
  WriteText(LauncherData() / "Site.ini", "SupportContact=help@fixture.test\r\nKeyDigest=" + digest + "\r\n");
  ListAndSign({"cd_image/Gui/Default/MainPrefs.xml"});
  // Spawn's child creates its output files here, and open does not make missing folders.
  fs::create_directories(root / ".scratch");
}

// The list has to be written before it can be signed. The private key is the partner of the public
// key the constructor installs. Paths {"a", "b c"} become 'a' 'b c' on the command line, so spaces
// are fine.
void FixtureInstallation::ListAndSign(const std::vector<std::string>& paths) const {
  const std::string list = (LauncherData() / "checksums.chk").string();
  std::string names;
  for (const std::string& p : paths) names += " '" + p + "'";
  RunCapture("'" + Signer() + "' list '" + Root().string() + "' '" + list + "'" + names + " 2>&1");
  RunCapture("'" + Signer() + "' sign '" + (KeyFolder() / "tarvex.key").string() + "' '" + list + "' 2>&1");
}

RunResult FixtureInstallation::Run(const std::vector<std::string>& words, const std::string& script,
                                   const fs::path& cwd, const RunOptions& options) const {
  return RunLauncher(Exe().string(), words, script, cwd.empty() ? Root() : cwd, Scratch(), options);
}

// Counting line ends means a start counts only once its line is complete. Running out of time is
// not reported: the result is then shorter than expected, so the caller should check its size.
std::vector<std::vector<std::string>> FixtureInstallation::PatcherStarts(std::size_t expected) const {
  const fs::path calls = Root() / "VelmoraPatcher.exe.calls";
  auto lineCount = [&] {
    std::string text = ReadText(calls);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  test::WaitFor([&] { return lineCount() >= expected; }, std::chrono::seconds(10), std::chrono::milliseconds(10));
  std::vector<std::vector<std::string>> starts;
  std::istringstream lines(ReadText(calls));
  for (std::string line; std::getline(lines, line);) starts.push_back(RecordedArguments(line));
  return starts;
}

// Gives one more item than there are tabs, so empty arguments keep their place: "a", tab, tab, "b"
// yields "a", "" and "b". An empty line yields one empty string, so a start without arguments
// looks like a start with a single empty one.
std::vector<std::string> RecordedArguments(const std::string& line) {
  std::vector<std::string> args;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    args.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return args;
}

}  // namespace apptest
