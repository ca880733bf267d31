// SPDX-License-Identifier: MIT
#pragma once
// Handing the login over: the client's argument vector, the environment file,
// "nolaunch.arg", and the patcher's restart command line.
//   ClientLaunch launch;
//   PrepareClientLaunch(launch, outcome.handOff, launchPath);   // later, in Shutdown: LaunchClient(launch)

#include <string>
#include <vector>

#include "windows/HandOffData.h"

// The client's start as the exit routine carries it out: the one holder of the login
// from the window's end to execv. Neither copied nor moved, so no copy of it is left.
struct ClientLaunch {
  std::string clientExe;  // empty: no client is launched at exit
  std::string envFile;
  HandOffData handOff;
  ClientLaunch() = default;
  ClientLaunch(const ClientLaunch&) = delete;
  ClientLaunch& operator=(const ClientLaunch&) = delete;
  ~ClientLaunch() { handOff.Wipe(); }
};

// "client.exe", then name, password and id and, with complete play data, address, port,
// c1 and c2: each as its blank-separated runs, since the client always took them from
// one blank-joined line.
std::vector<std::string> BuildClientArgv(const HandOffData& d);

// Fills the launch with the client's path, the environment file and the login, which d
// no longer holds afterwards.
void PrepareClientLaunch(ClientLaunch& launch, HandOffData& d, const std::string& launchPath);
// Writes PrefsFolder() + "nolaunch.arg"; shows "Couldn't write nolaunch.arg!" on failure.
// The file holds the password, so it is readable by its owner only.
bool WriteNoLaunchFile(const HandOffData& d);
// The text of nolaunch.arg (CR LF line ends).
std::string NoLaunchText(const HandOffData& d);

// Expands %NAME% references of one environment file line.
std::string ExpandEnvironmentLine(const std::string& line);
// Applies the environment file (NAME=VALUE lines, expanded) to this process. A missing
// file changes nothing.
void ApplyEnvironmentFile(const std::string& path);
// The message for a failed client start, by the system's error number, with the support
// sentence.
std::string SpawnErrorMessage(int error, const std::string& clientPath);
// Replaces the process by the client; returns only when that failed (after telling the
// user). The launch holds no login afterwards.
void LaunchClient(ClientLaunch& launch);

// "VelmoraPatcher.exe <first word> 1", with the backup path quoted when given.
std::string PatcherRestartCommand(const std::string& firstWord, bool backupPathGiven,
                                  const std::string& backupPath);
