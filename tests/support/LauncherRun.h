// SPDX-License-Identifier: MIT
#pragma once
// Runs the real launcher on a small installation through the headless front end.
//   FixtureInstallation inst;            // skins, default preferences, client, signed list
//   RunResult r = inst.Run({"nonda"}, "ok\n");
//   EXPECT_TRUE(r.HasMessage("A critical file ..."));

#include <string>
#include <vector>

#include "support/TestInstall.h"

namespace apptest {

struct TranscriptEvent {
  std::string line;  // the whole JSON object
  std::string Field(const std::string& name) const;  // a string field, unescaped; "" when absent
};

struct RunResult {
  bool exited = false;
  int exitStatus = -1;
  int signal = 0;
  std::string stdoutText;
  std::string stderrText;
  std::vector<TranscriptEvent> events;

  std::vector<std::string> MessageTexts() const;
  bool HasMessage(const std::string& text) const;
  int CountEvents(const std::string& event) const;
};

struct RunOptions {
  bool keepDisplay = false;  // by default the launcher sees no display: no window search
  std::string ui = "headless";
  std::vector<std::string> env;  // more NAME=VALUE entries, set last
};

class FixtureInstallation {
 public:
  FixtureInstallation();
  const TempDir& Dir() const { return m_dir; }
  std::filesystem::path Root() const { return m_dir.Path(); }
  std::filesystem::path Client() const { return m_dir.Path() / "client"; }
  std::filesystem::path Prefs() const { return Client() / "Prefs"; }
  std::filesystem::path LauncherData() const { return m_dir.Path() / "cd_image/data/launcher"; }
  std::filesystem::path Log() const { return Client() / "Velmora.err"; }

  // Runs Velmora.exe (the installation's copy) in `cwd` (default: the root).
  RunResult Run(const std::vector<std::string>& words, const std::string& script,
                const std::filesystem::path& cwd = {}, const RunOptions& options = {}) const;
  std::filesystem::path Exe() const { return Root() / "Velmora.exe"; }
  std::filesystem::path Scratch() const { return Root() / ".scratch"; }
  // Makes the checksum list of these files and folders (relative to the root) and signs it.
  void ListAndSign(const std::vector<std::string>& paths) const;
  // The argument vectors the stand-in patcher was started with, one per start. The
  // launcher does not wait for the patcher, so this waits (at most 10 s) for `expected`.
  std::vector<std::vector<std::string>> PatcherStarts(std::size_t expected = 0) const;

 private:
  TempDir m_dir;
};

// Puts the window modules beside an installation's copy of the launcher, as an
// installation holds them (nothing when the build has no windows).
void PlaceWindowModule(const std::filesystem::path& root);

// One line of a stand-in program's .calls file: its arguments, which the line holds
// separated by a tab.
std::vector<std::string> RecordedArguments(const std::string& line);

// Runs a program with the launcher's test environment; exposed for the no-root case.
RunResult RunLauncher(const std::string& exe, const std::vector<std::string>& words, const std::string& script,
                      const std::filesystem::path& cwd, const std::filesystem::path& scratch,
                      const RunOptions& options = {});

// A launcher left running (the first instance of a two-instance test); killed when dropped.
class RunningLauncher {
 public:
  RunningLauncher(const std::string& exe, const std::filesystem::path& cwd, const std::filesystem::path& scratch,
                  const RunOptions& options, const std::string& script = "",
                  const std::vector<std::string>& words = {});
  ~RunningLauncher();
  RunningLauncher(const RunningLauncher&) = delete;
  RunningLauncher& operator=(const RunningLauncher&) = delete;
  bool Running();
  int Pid() const { return m_pid; }
  std::string TranscriptText() const;
  std::string StderrText() const;

 private:
  int m_pid = -1;
  std::filesystem::path m_transcript, m_err;
};

}  // namespace apptest
