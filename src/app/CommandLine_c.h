// SPDX-License-Identifier: MIT
#pragma once
// The launcher's command line: the first plain word, the "BackupPath" switch with its
// path, and the framework's "Automation" switch.
//   CommandLine_c cmd; cmd.ParseCommandLine(argc, argv);
//   if (cmd.m_bRunAutomated) StartProgram(PatcherRestartCommand(cmd.m_strFileName, ...));

#include <string>
#include <vector>

// What the framework's command-line object keeps of the words it knows.
class CCommandLineInfo {
 public:
  virtual ~CCommandLineInfo() = default;
  // One word; switches arrive without their leading '/' or '-'.
  virtual void ParseParam(const std::string& param, bool isSwitch, bool isLast);

  std::string m_strFileName;   // the first plain word
  bool m_bRunAutomated = false;  // "Automation"
  bool m_bRunEmbedded = false;   // "Embedding"
};

class CommandLine_c : public CCommandLineInfo {
 public:
  void ParseParam(const std::string& param, bool isSwitch, bool isLast) override;

  // Feeds every word after the program name to ParseParam, as the framework does.
  void ParseCommandLine(int argc, const char* const* argv);
  void ParseCommandLine(const std::vector<std::string>& words);

  bool m_bExpectBackupPath = false;
  bool m_bBackupPathGiven = false;
  std::string m_strBackupPath;
};

// A word that the framework would take as a switch. On this platform an absolute path
// also starts with '/', so a '/' word is a switch only when it holds no further '/'.
bool IsSwitchWord(const std::string& word);
