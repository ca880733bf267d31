// SPDX-License-Identifier: MIT
#pragma once
// Programs and the environment.

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Splits a command line the Windows way (CommandLineToArgvW rules: blanks separate,
// double quotes group, backslashes escape only before a quote).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// One argument for a command line that SplitCommandLine (or a Windows program) reads
// back as exactly `word`: left as it is when it holds no blank or quote (and always is
// true), else quoted with its backslashes and quotes escaped.
std::string QuoteCommandWord(const std::string& word, bool always = false);

// Starts the program named by the first word without waiting. The program is looked up
// in the launcher's folder, the working folder, then PATH. False when it cannot start.
// passInstallationLock: the program inherits the installation lock (the launcher's own
// restart); no other program does.
bool StartProcess(const std::string& commandLine, bool passInstallationLock = false);
// Opens a file or runs a program and waits for it to end ("run" commands, the intro).
// Returns the exit status, or -1 when it could not start.
int RunAndWait(const std::string& commandLine);
// Replaces the process (execv). Returns only on failure: the system's error number
// (errno's value, ENOENT and the like) that says why.
int ExecReplace(const std::string& path, const std::vector<std::string>& argv);
// Lowers the calling thread one priority step below the process's (the worker's
// THREAD_PRIORITY_BELOW_NORMAL). False when the system refused.
bool LowerCurrentThreadPriority();
// The processors this process may run on (its affinity mask, as taskset sets it); at
// least 1.
unsigned UsableProcessors();
// Opens an http or https address in the user's browser; refuses anything else.
enum class BrowserOpen { Opened, NotWebAddress, NoOpener, StartFailed };
BrowserOpen OpenInBrowser(const std::string& url);
// The log's words for why an address was not opened ("" for Opened).
const char* BrowserOpenProblem(BrowserOpen result);

std::optional<std::string> GetEnv(const std::string& name);
// NAME=VALUE sets, NAME= removes (the runtime library's _putenv). False for a line without '='.
bool PutEnv(const std::string& assignment);

}  // namespace platform
