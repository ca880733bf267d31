// SPDX-License-Identifier: MIT
#include "app/HandOff.h"

#include <cstdio>
#include <system_error>

#include "common/ErrorLog.h"
#include "common/LauncherFiles.h"
#include "login/LoginRequest.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "ui/MessageBox.h"

namespace {

// An environment file line holds at most this much; longer lines are refused whole,
// since a cut assignment would set a wrong value.
constexpr std::size_t kMaxEnvLine = 1022;
constexpr std::size_t kMaxExpandedLine = 1023;

// The blank-separated runs of one field, as arguments.
void AddWords(std::vector<std::string>& argv, const std::string& field) {
  std::size_t i = 0;
  while (i < field.size()) {
    while (i < field.size() && field[i] == ' ') ++i;
    std::size_t start = i;
    while (i < field.size() && field[i] != ' ') ++i;
    if (i > start) argv.push_back(field.substr(start, i - start));
  }
}

}  // namespace

std::vector<std::string> BuildClientArgv(const HandOffData& d) {
  std::vector<std::string> argv{"client.exe"};
  for (const std::string* field : {&d.userName, &d.password, &d.characterId}) AddWords(argv, *field);
  if (d.playReady == 1)
    for (const std::string* field : {&d.serverAddress, &d.serverPort, &d.c1, &d.c2}) AddWords(argv, *field);
  return argv;
}

void PrepareClientLaunch(ClientLaunch& launch, HandOffData& d, const std::string& launchPath) {
  launch.clientExe = launchPath;
  launch.envFile = ClientFolder() + "velmora.cfg";
  HandOffData& to = launch.handOff;
  to.playReady = d.playReady;
  for (auto field : {&HandOffData::userName, &HandOffData::password, &HandOffData::characterId,
                     &HandOffData::serverAddress, &HandOffData::serverPort, &HandOffData::c1, &HandOffData::c2})
    to.*field = TakeText(d.*field);
  d.Wipe();
}

std::string NoLaunchText(const HandOffData& d) {
  std::string text = "UN" + d.userName + "\r\nPW" + d.password + "\r\nID" + d.characterId + "\r\n";
  if (d.playReady)
    text += "IA" + d.serverAddress + "\r\nIP" + d.serverPort + "\r\nC1" + d.c1 + "\r\nC2" + d.c2 + "\r\n";
  return text;
}

bool WriteNoLaunchFile(const HandOffData& d) {
  std::string path = PrefsFolder() + "nolaunch.arg";
  auto& fs = platform::Fs();
  // On a first run nothing has made the preferences folder yet.
  fs.CreateDirectory(PrefsFolder());
  // The password is in the file: restrict it to its owner before any login data goes
  // in. The atomic write keeps the existing file's permissions for the new content.
  bool ok = fs.Exists(path) || fs.WriteFile(path, "");
  ok = ok && fs.SetOwnerOnly(path);
  std::string text = NoLaunchText(d);
  ok = ok && fs.WriteFileAtomic(path, text);
  OverwriteText(text);
  if (!ok) ui::AppMessageBox("Couldn't write nolaunch.arg!");
  return ok;
}

std::string ExpandEnvironmentLine(const std::string& line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] != '%') {
      out += line[i++];
      continue;
    }
    std::size_t close = line.find('%', i + 1);
    if (close == std::string::npos) break;  // a name left open is dropped
    std::string name = line.substr(i + 1, close - i - 1);
    if (name.empty()) {
      out += '%';
    } else if (std::optional<std::string> value = platform::GetEnv(name)) {
      out += *value;
    }
    i = close + 1;
  }
  return out;
}

void ApplyEnvironmentFile(const std::string& path) {
  std::optional<std::string> text = platform::Fs().ReadFile(path);
  if (!text) return;
  // The values may be secrets: a skipped line is named by its number only.
  SkippedLines skipped(path, false);
  std::size_t number = 0;
  for (const std::string& line : platform::TextLines(*text)) {
    ++number;
    if (!line.empty() && line.find('=') == std::string::npos) skipped.Add(number, line);
    if (line.size() > kMaxEnvLine) {
      LogError("Ignored an over-long line in " + path + ".");
      continue;
    }
    std::string expanded = ExpandEnvironmentLine(line);
    if (expanded.size() > kMaxExpandedLine) {
      LogError("Ignored an over-long line in " + path + ".");
      continue;
    }
    platform::PutEnv(expanded);  // a line that is no assignment is ignored
  }
}

std::string SpawnErrorMessage(int error, const std::string& clientPath) {
  std::string msg;
  switch (std::errc(error)) {
    case std::errc::argument_list_too_long:
      msg = "spawn(): Internal error! The argument list is too long!\n";
      break;
    case std::errc::permission_denied:
      msg = "spawn(): The specified file has a locking or sharing violation (access denied): '" + clientPath + "'!\n";
      break;
    case std::errc::too_many_files_open:
      msg = "spawn(): Too many open files. No more file handles are available, so no more files can be opened.\n";
      break;
    case std::errc::no_such_file_or_directory:
      msg = "spawn(): No such file or directory. The specified file or directory does not exist or cannot be found. "
            "This message can occur whenever a specified file does not exist or a component of a path does not "
            "specify an existing directory. (file: " +
            clientPath + ")\n";
      break;
    case std::errc::executable_format_error:
      msg = "spawn(): Exec format error. An attempt was made to execute a file that is not executable or that has "
            "an invalid executable-file format.\n";
      break;
    case std::errc::not_enough_memory:
      msg = "spawn(): Not enough memory is available for the attempted operation.\n";
      break;
    default:
      msg = "spawn(): Unknown error " + std::to_string(error) + "\n";
      break;
  }
  return msg + "If the problem persists, please reboot your computer and try again. If it still does not work, "
               "contact support.";
}

void LaunchClient(ClientLaunch& launch) {
  // From here the arguments are the login's only holder.
  std::vector<std::string> argv = BuildClientArgv(launch.handOff);
  launch.handOff.Wipe();
  ApplyEnvironmentFile(launch.envFile);
  const int error = platform::ExecReplace(launch.clientExe, argv);
  std::string msg = SpawnErrorMessage(error, launch.clientExe);
  LogError(msg);
  ui::AppMessageBox(msg, ui::Buttons::Ok);
  for (std::string& a : argv) OverwriteText(a);
}

std::string PatcherRestartCommand(const std::string& firstWord, bool backupPathGiven,
                                  const std::string& backupPath) {
  // Both come from our own command line, so they are escaped: a quote or a trailing
  // backslash in them must not add or change arguments of the patcher.
  std::string cmd = "VelmoraPatcher.exe " + (firstWord.empty() ? "" : platform::QuoteCommandWord(firstWord)) + " 1";
  if (backupPathGiven) cmd += " " + platform::QuoteCommandWord(backupPath, true);
  return cmd;
}
