// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/ScratchFolder.h"
#include "support/Wait.h"

using testing_platform::ScratchFolder;
using Args = std::vector<std::string>;

namespace {

// The helper program, built beside this test binary (the launcher's own folder here).
const std::string kHelper = platform::ExecutableFolder() + "/platform_argv_helper";

std::optional<Args> WaitForArgs(const std::string& path, int ms = 5000) {
  std::optional<Args> lines;
  test::WaitFor(
      [&] {
        std::ifstream in(path);
        if (!in) return false;
        lines.emplace();
        for (std::string line; std::getline(in, line);) lines->push_back(line);
        return true;
      },
      std::chrono::milliseconds(ms), std::chrono::milliseconds(5));
  return lines;
}

void CopyExecutable(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  ::chmod(to.c_str(), 0755);
}

void WriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

// Runs the test body in a scratch working folder with the helper's output file set.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldCwd = platform::WorkingFolder();
    m_oldPath = ::getenv("PATH") ? ::getenv("PATH") : "";
    ASSERT_TRUE(platform::ChangeWorkingFolder(m_cwd.Path()));
    m_out = m_scratch / "argv.out";
    ::setenv("VELMORA_ARGV_OUT", m_out.c_str(), 1);
    ::unsetenv("VELMORA_HELPER_EXIT");
  }
  void TearDown() override {
    platform::ChangeWorkingFolder(m_oldCwd);
    ::setenv("PATH", m_oldPath.c_str(), 1);
  }
  void PrependPath(const std::string& folder) { ::setenv("PATH", (folder + ":" + m_oldPath).c_str(), 1); }

  ScratchFolder m_cwd, m_scratch, m_pathDir;
  std::string m_out, m_oldCwd, m_oldPath;
};

TEST(SplitCommandLine, WindowsRules) {
  struct Case {
    std::string line;
    Args args;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"prog", {"prog"}},
      {"  prog  a\tb  ", {"prog", "a", "b"}},
      {"prog \"a b c\" d e", {"prog", "a b c", "d", "e"}},
      {"prog \"ab\\\"c\" \"\\\\\" d", {"prog", "ab\"c", "\\", "d"}},
      {"prog a\\\\\\b d\"e f\"g h", {"prog", "a\\\\\\b", "de fg", "h"}},
      {"prog a\\\\\\\"b c d", {"prog", "a\\\"b", "c", "d"}},
      {"prog a\\\\\\\\\"b c\" d e", {"prog", "a\\\\b c", "d", "e"}},
      {"prog \"\" x", {"prog", "", "x"}},
      {"prog \"unclosed arg", {"prog", "unclosed arg"}},
      {"prog a\"\"\"b", {"prog", "a\"b"}},           // three quotes: one literal quote
      {"prog \"a\"\"b\"", {"prog", "a\"b"}},         // doubled quote inside quotes
      {"prog C:\\dir\\ x", {"prog", "C:\\dir\\", "x"}},
      // The program name: quotes group, backslashes stay.
      {"\"C:\\Program Files\\Velmora\\VelmoraPatcher.exe\" 1", {"C:\\Program Files\\Velmora\\VelmoraPatcher.exe", "1"}},
      {"C:\\a\\\"b c", {"C:\\a\\\"b", "c"}},
      // The patcher restart with an empty first word keeps no empty argument.
      {"VelmoraPatcher.exe  1 \"D:\\backup path\"", {"VelmoraPatcher.exe", "1", "D:\\backup path"}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << "line: [" << c.line << "]";
}

TEST(LowerCurrentThreadPriority, LowersOnlyTheCallingThread) {
  const auto niceOf = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); };
  const int mine = niceOf();
  int before = 0, after = 0;
  bool lowered = false;
  std::thread([&] {
    before = niceOf();
    lowered = platform::LowerCurrentThreadPriority();
    after = niceOf();
  }).join();
  ASSERT_TRUE(lowered);
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(niceOf(), mine);
}

// Under taskset the launcher may run on fewer processors than the machine has: hashing
// with a thread per installed core then only makes the threads queue for the same one.
TEST(UsableProcessors, FollowsTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) cpus.push_back(c);
  EXPECT_EQ(platform::UsableProcessors(), cpus.size());
  for (std::size_t n : {std::size_t(1), std::size_t(2)}) {
    if (n > cpus.size()) continue;
    unsigned seen = 0;
    std::thread([&] {  // the mask is the thread's own: the other tests keep theirs
      cpu_set_t some;
      CPU_ZERO(&some);
      for (std::size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &some);
      if (sched_setaffinity(0, sizeof some, &some) == 0) seen = platform::UsableProcessors();
    }).join();
    EXPECT_EQ(seen, n);
  }
}

// Whatever a word holds, it comes back from the command line as that one word.
TEST(QuoteCommandWord, SplitsBackToTheSameWord) {
  const std::vector<std::string> words = {
      "1", "D:\\Backup", "D:\\Backup\\", "D:\\My Games\\client2.exe", "/srv/x\" /evil \"y",
      "a\\\\\"b", "trailing\\\\", "", "tab\there", "MAINTENANCE:16.4.1"};
  for (const std::string& w : words) {
    const std::string line = "VelmoraPatcher.exe " + platform::QuoteCommandWord(w) + " 1";
    EXPECT_EQ(platform::SplitCommandLine(line), (std::vector<std::string>{"VelmoraPatcher.exe", w, "1"}))
        << "word: [" << w << "] line: [" << line << "]";
  }
  // Plain words stay as they were, so ordinary command lines do not change.
  EXPECT_EQ(platform::QuoteCommandWord("MAINTENANCE:16.4.1"), "MAINTENANCE:16.4.1");
  EXPECT_EQ(platform::QuoteCommandWord("D:\\Backup", true), "\"D:\\Backup\"");
}

TEST_F(ProcessTest, StartProcessFindsTheProgramInTheLauncherFolderFirst) {
  // A program of the same name in the working folder must lose against the launcher's own.
  WriteScript(m_cwd / "platform_argv_helper", "echo wrong > \"$VELMORA_ARGV_OUT\"");
  ASSERT_TRUE(platform::StartProcess("platform_argv_helper first \"two words\" a\\\"q"));
  auto args = WaitForArgs(m_out);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (Args{"platform_argv_helper", "first", "two words", "a\"q"}));
}

TEST_F(ProcessTest, StartProcessFindsTheProgramInTheWorkingFolderThenPath) {
  CopyExecutable(kHelper, m_cwd / "helper-in-cwd");
  ASSERT_TRUE(platform::StartProcess("helper-in-cwd x"));
  auto args = WaitForArgs(m_out);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (Args{"helper-in-cwd", "x"}));

  std::filesystem::remove(m_out);
  CopyExecutable(kHelper, m_pathDir / "helper-on-path");
  PrependPath(m_pathDir.Path());
  ASSERT_TRUE(platform::StartProcess("helper-on-path y"));
  args = WaitForArgs(m_out);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (Args{"helper-on-path", "y"}));
}

TEST_F(ProcessTest, StartProcessRefusesWhatItCannotRun) {
  std::ofstream(m_cwd / "not-executable") << "data";
  for (const char* line : {"", "   ", "no-such-program-anywhere", "not-executable", "./not-executable", "/"})
    EXPECT_FALSE(platform::StartProcess(line)) << line;
  // No shell: metacharacters are plain argument text.
  ASSERT_TRUE(platform::StartProcess(kHelper + " ;touch$IFS" + m_cwd.Path() + "/pwned `id` >x"));
  auto args = WaitForArgs(m_out);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->size(), 4u);
  EXPECT_FALSE(platform::Fs().Exists(m_cwd / "pwned"));
  EXPECT_FALSE(platform::Fs().Exists(m_cwd / "x"));
}

TEST_F(ProcessTest, StartedProgramsInheritNoDescriptors) {
  // Say a login socket or log file the launcher had open without close-on-exec.
  int leaked = ::open(m_cwd.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(leaked, 3);
  std::string fds = m_scratch / "fds.out";
  ::setenv("VELMORA_FDS_OUT", fds.c_str(), 1);
  ASSERT_TRUE(platform::StartProcess(kHelper));
  ASSERT_TRUE(WaitForArgs(m_out));
  ::unsetenv("VELMORA_FDS_OUT");
  ::close(leaked);
  auto inherited = WaitForArgs(fds, 100);
  ASSERT_TRUE(inherited);
  EXPECT_TRUE(inherited->empty()) << "first: " << inherited->front();
}

// The states ("R", "S", "Z", ...) of this process's children.
std::vector<std::string> ChildStates() {
  std::string me = std::to_string(::getpid());
  DIR* proc = ::opendir("/proc");
  std::vector<std::string> states;
  while (dirent* e = proc ? ::readdir(proc) : nullptr) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == me) states.push_back(state);
  }
  if (proc) ::closedir(proc);
  return states;
}

TEST_F(ProcessTest, StartedProgramsLeaveNoZombies) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(platform::StartProcess(kHelper));
  ASSERT_TRUE(WaitForArgs(m_out));
  // A child is a zombie for a moment between its end and its reaping, so wait until every
  // child is gone: an unreaped one never goes.
  test::WaitFor([] { return ChildStates().empty(); }, std::chrono::seconds(30), std::chrono::milliseconds(10));
  const std::vector<std::string> left = ChildStates();
  EXPECT_TRUE(left.empty()) << left.size() << " children left, the first in state " << left.front();
}

TEST_F(ProcessTest, RunAndWaitReturnsTheExitStatus) {
  ::setenv("VELMORA_HELPER_EXIT", "7", 1);
  EXPECT_EQ(platform::RunAndWait(kHelper + " a"), 7);
  // Waited for: the output is there at once.
  std::ifstream in(m_out);
  EXPECT_TRUE(in.good());
  EXPECT_EQ(platform::RunAndWait("no-such-program-anywhere"), -1);
  EXPECT_EQ(platform::RunAndWait(""), -1);
}

TEST_F(ProcessTest, RunAndWaitOpensADocumentWithTheDesktopOpener) {
  // A stand-in opener on PATH records what it was asked to open.
  CopyExecutable(kHelper, m_pathDir / "xdg-open");
  PrependPath(m_pathDir.Path());
  std::ofstream(m_cwd / "read me.txt") << "text";
  ::setenv("VELMORA_HELPER_EXIT", "0", 1);
  EXPECT_EQ(platform::RunAndWait("read me.txt"), 0);
  auto args = WaitForArgs(m_out, 0 + 100);
  ASSERT_TRUE(args);
  char real[PATH_MAX];
  ASSERT_TRUE(::realpath(m_cwd.Path().c_str(), real));
  EXPECT_EQ(*args, (Args{"xdg-open", std::string(real) + "/read me.txt"}));
}

TEST_F(ProcessTest, OpenInBrowserOnlyOpensWebAddresses) {
  CopyExecutable(kHelper, m_pathDir / "xdg-open");
  PrependPath(m_pathDir.Path());
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "-http://x", "ftp://host/", "",
                          "http://host/\nsecond", "/usr/bin/xterm"}) {
    EXPECT_EQ(platform::OpenInBrowser(url), platform::BrowserOpen::NotWebAddress) << url;
  }
  EXPECT_FALSE(platform::Fs().Exists(m_out));
  ASSERT_EQ(platform::OpenInBrowser("HTTPS://127.0.0.1/news?a=1&b=2"), platform::BrowserOpen::Opened);
  auto args = WaitForArgs(m_out);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (Args{"xdg-open", "HTTPS://127.0.0.1/news?a=1&b=2"}));

  // A desktop without the opener: the caller learns that, not that the address was bad.
  ::setenv("PATH", (m_cwd / "no-such-folder").c_str(), 1);
  EXPECT_EQ(platform::OpenInBrowser("http://127.0.0.1/account"), platform::BrowserOpen::NoOpener);
}

TEST_F(ProcessTest, ExecReplaceReportsWhyTheStartFailed) {
  std::ofstream(m_cwd / "plain") << "data";
  std::ofstream(m_cwd / "garbage") << "\x01\x02\x03 not a program";
  ::chmod((m_cwd / "garbage").c_str(), 0755);
  struct Case {
    std::string path;
    int err;
  } cases[] = {
      {m_cwd / "missing.exe", ENOENT},
      {m_cwd / "no-folder/client.exe", ENOENT},
      {m_cwd / "plain", EACCES},
      {m_cwd / "garbage", ENOEXEC},
      {m_cwd.Path(), EACCES},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ExecReplace(c.path, {"client.exe", "user"}), c.err) << c.path;
}

TEST_F(ProcessTest, ExecReplaceHandsOverArgumentsAndEnvironment) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    platform::PutEnv("VELMORA_HELPER_EXIT=5");
    platform::ExecReplace(kHelper, {"client.exe", "user", "pass word", "42"});
    ::_exit(100 + errno);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  auto args = WaitForArgs(m_out, 100);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (Args{"client.exe", "user", "pass word", "42"}));
}

TEST(Environment, PutEnvSetsAndRemoves) {
  EXPECT_TRUE(platform::PutEnv("VELMORA_T1=C:/Tmp/cache"));
  EXPECT_EQ(platform::GetEnv("VELMORA_T1"), "C:/Tmp/cache");
  EXPECT_TRUE(platform::PutEnv("VELMORA_T1=a=b"));
  EXPECT_EQ(platform::GetEnv("VELMORA_T1"), "a=b");
  EXPECT_TRUE(platform::PutEnv("VELMORA_T1="));
  EXPECT_EQ(platform::GetEnv("VELMORA_T1"), std::nullopt);
  EXPECT_EQ(::getenv("VELMORA_T1"), nullptr);
  EXPECT_TRUE(platform::PutEnv("VELMORA_T1="));  // removing what is not there is fine
  EXPECT_FALSE(platform::PutEnv("no assignment"));
  EXPECT_FALSE(platform::PutEnv("=value"));
  EXPECT_EQ(platform::GetEnv(""), std::nullopt);
}

}  // namespace
