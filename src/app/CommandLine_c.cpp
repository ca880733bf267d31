// SPDX-License-Identifier: MIT
#include "app/CommandLine_c.h"

#include "platform/Text.h"

using platform::EqualsNoCase;

// Turns the command-line words into fields in one pass. Both ParseCommandLine forms feed the words
// in order to the virtual ParseParam; the derived version keeps what belongs to the backup path
// and leaves the rest to the base class. State carries over from one word to the next, so the
// order of the words matters.
void CCommandLineInfo::ParseParam(const std::string& param, bool isSwitch, bool isLast) {
  if (isSwitch) {
    // The framework's OLE switches are compared without regard to case.
    if (EqualsNoCase(param, "Automation")) m_bRunAutomated = true;
    else if (EqualsNoCase(param, "Embedding")) m_bRunEmbedded = true;
    return;
  }
  if (m_strFileName.empty()) m_strFileName = param;
}

void CommandLine_c::ParseParam(const std::string& param, bool isSwitch, bool isLast) {
  // The word after "BackupPath" is the path whatever it looks like; a switch there has already
  // lost its first character.
  if (m_bExpectBackupPath) {
    m_strBackupPath = param;
    m_bExpectBackupPath = false;
    return;
  }
  if (isSwitch && param == "BackupPath") {
    m_bExpectBackupPath = true;
    m_bBackupPathGiven = true;
    return;
  }
  CCommandLineInfo::ParseParam(param, isSwitch, isLast);
}

bool IsSwitchWord(const std::string& word) {
  if (word.empty()) return false;
  if (word[0] == '-') return true;
  // "/Automation" is a switch, "/home/backup" a path.
  return word[0] == '/' && word.find('/', 1) == std::string::npos;
}

void CommandLine_c::ParseCommandLine(const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    bool isSwitch = IsSwitchWord(w);
    ParseParam(isSwitch ? w.substr(1) : w, isSwitch, i + 1 == words.size());
  }
}

void CommandLine_c::ParseCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i] ? argv[i] : "");
  ParseCommandLine(words);
}
