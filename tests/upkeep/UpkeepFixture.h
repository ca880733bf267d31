// SPDX-License-Identifier: MIT
#pragma once
// A temporary launcher installation for the upkeep tests: the launcher's folder is the
// installation root, which is also the working folder, with the log in client/.
// The headless front end answers from a script and writes a transcript, both files here.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "support/Transcript.h"
#include "ui/FrontEnd.h"

namespace upkeeptest {

class Installation {
 public:
  Installation();  // creates the folder, enters it and points the launcher at it
  ~Installation();

  const std::string& Root() const { return m_root; }  // ends with '/'
  std::string Path(const std::string& rel) const { return m_root + rel; }
  std::string Data(const std::string& name) const { return m_root + "cd_image/data/launcher/" + name; }

  void Write(const std::string& rel, const std::string& bytes) const;
  std::string Read(const std::string& rel) const;  // "<missing>" when absent
  bool Exists(const std::string& rel) const;
  void Remove(const std::string& rel) const;

  // Answers for the message boxes and windows, one word a line, then the front end.
  void StartFrontEnd(const std::vector<std::string>& answers = {});
  // The transcript lines so far; message texts of the "message" events.
  std::vector<std::string> Transcript() const;
  std::vector<std::string> Messages() const;
  // The error log without its time stamps, one entry per logged text line.
  std::vector<std::string> Log() const;
  bool LogHas(const std::string& text) const;
  int LogCount(const std::string& text) const;

 private:
  testsupport::TempFolder m_folder{"velmora-upkeep"};
  std::string m_root;
  std::string m_oldCwd;
  std::unique_ptr<ui::FrontEnd> m_front;
};

// A signed installation: patcher, client, data files, key, list and signature, and the
// key digest in Site.ini. The patcher is a script that writes its arguments, one a line,
// to "patcher-args.txt", so a test sees the maintenance command.
class SignedInstallation : public Installation {
 public:
  SignedInstallation();
  // Rewrites the checksum list (verbatim) and signs it again.
  void SetList(const std::string& text);
  std::string ListText() const { return Read("cd_image/data/launcher/checksums.chk"); }
  void Resign();
  std::string Md5Of(const std::string& rel) const;
  // Waits up to 10 s for the patcher script to have run; its arguments, or "" when it did not.
  std::string WaitForPatcher(int ms = 10000) const;
};

// The JSON string value of key in one transcript line ("" when absent).
using testsupport::JsonField;

}  // namespace upkeeptest
