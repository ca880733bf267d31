// SPDX-License-Identifier: MIT
#include "upkeep/FinishPatch.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/ErrorLog.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "skin/D3DProgress_t.h"
#include "ui/MessageBox.h"
#include "upkeep/PatchPaths.h"
#include "upkeep/UpkeepState.h"

namespace {

constexpr int kMaxAttempts = 20;
constexpr unsigned kRetryPauseMs = 1000;
constexpr unsigned kSettlePauseMs = 200;
constexpr const char* kCommandFile = "Rename.ini";
constexpr const char* kBackupFolder = "PatchesUndo";
constexpr const char* kPendingFile = "Rename.ini.pending";
// The record's first line; it has no '=', so it is no command.
constexpr const char* kPendingHeader = "# commands still to run, from a Rename.ini of ";

// Causes as the framework's file exception numbers them; the log line carries the number.
constexpr int kCauseFileNotFound = 2;
constexpr int kCauseAccessDenied = 5;
constexpr int kCauseSharingViolation = 11;

// "Making a file writable": only when it is there, other attributes untouched.
void MakeWritable(platform::Files& fs, const std::string& path) {
  if (fs.Exists(path)) fs.ClearReadOnly(path);
}

void DeleteQuietly(platform::Files& fs, const std::string& path) { fs.Delete(path); }

// An older backup of the same name goes first, so the move into the folder can succeed.
void DropOldBackup(platform::Files& fs, const std::string& backup) {
  if (fs.Exists(backup)) {
    fs.ClearReadOnly(backup);
    DeleteQuietly(fs, backup);
  }
}

class PatchRun {
 public:
  explicit PatchRun(std::string e)
      : m_e(std::move(e)), m_undo(m_e + kBackupFolder + "/"), m_root(platform::ResolvedPath(m_e)), m_fs(platform::Fs()) {}

  PatchOutcome Finish();

 private:
  void RunLine(const std::string& line);
  void Delete(const std::string& right);
  void Run(const std::string& left, const std::string& right);
  void Replace(const std::string& left, const std::string& right);
  bool Refused(const std::string& line, const std::string& rawPath, std::string& path,
               std::string* resolved = nullptr);
  bool BackupRefused(const std::string& line, const std::string& path);
  bool RunCommands(const std::vector<std::string>& lines, const std::string& mark, bool moveCommandFile,
                   PatchOutcome& outcome);
  void WritePending(const std::string& mark, const std::vector<std::string>& lines, std::size_t from);

  const std::string m_e;     // the launcher's folder, with its separator
  const std::string m_undo;  // m_e + "PatchesUndo/"
  const std::string m_root;  // where m_e leads on disk
  platform::Files& m_fs;
  bool m_pendingWritten = false;
  bool m_pendingWarned = false;
};

// The command file a record was made from, by content: a start resumes the record, and
// only the same command file may be moved aside for it.
std::string SourceMark(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%zu %016llx", kPendingHeader, text.size(), static_cast<unsigned long long>(h));
  return buf;
}

PatchOutcome PatchRun::Finish() {
  PatchOutcome outcome;
  const std::string commandFile = m_e + kCommandFile;
  // A record left by a start that ended in the middle of a patch goes first. The command
  // file is still in place when that start ended before moving it aside; one that
  // differs was left by a later patch and runs after the record.
  if (std::optional<std::string> pending = m_fs.ReadFile(m_undo + kPendingFile)) {
    outcome.found = true;
    LogError("Resuming the unfinished patch recorded in '" + m_undo + kPendingFile + "'");
    std::vector<std::string> lines = platform::TextLines(*pending);
    std::string mark;
    if (!lines.empty() && lines[0].rfind(kPendingHeader, 0) == 0) {
      mark = lines[0];
      lines.erase(lines.begin());
    }
    std::optional<std::string> command = m_fs.ReadFile(commandFile);
    const bool sameFile = command && SourceMark(*command) == mark;
    if (!RunCommands(lines, mark, sameFile, outcome)) return outcome;
  }
  std::optional<std::string> text = m_fs.ReadFile(commandFile);
  if (!text) return outcome;
  outcome.found = true;
  const std::vector<std::string> lines = platform::TextLines(*text);
  {
    SkippedLines skipped(commandFile);
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (!lines[i].empty() && lines[i].find('=') == std::string::npos) skipped.Add(i + 1, lines[i]);
  }
  RunCommands(lines, SourceMark(*text), true, outcome);
  return outcome;
}

// False when the command file stayed locked (lockedFatal is then set).
bool PatchRun::RunCommands(const std::vector<std::string>& lines, const std::string& mark, bool moveCommandFile,
                           PatchOutcome& outcome) {
  const std::string commandFile = m_e + kCommandFile;
  const std::string pendingFile = m_undo + kPendingFile;
  platform::Clk().Sleep(kSettlePauseMs);
  if (moveCommandFile) MakeWritable(m_fs, commandFile);

  D3DProgress_t progress;
  const bool haveProgress = progress.Create();
  if (haveProgress) {
    progress.Start(static_cast<int>(lines.size()));
    progress.SetCaption("Performing patch cleanup...");
  }

  if (!m_fs.CreateDirectory(m_e + kBackupFolder))
    LogError("Couldn't make directory '" + m_e + kBackupFolder + "'! Will not be able to backup files...");

  // Recorded before the command file goes aside, so a kill at any moment leaves either
  // the command file or the record of what is still to run.
  m_pendingWritten = false;
  WritePending(mark, lines, 0);

  if (moveCommandFile) {
    const std::string savedCommandFile = m_undo + kCommandFile;
    if (m_fs.Exists(commandFile)) DropOldBackup(m_fs, savedCommandFile);
    // Moving the command file aside first means its commands run at most once, even
    // when one of them makes the launcher end.
    for (int failures = 0;;) {
      if (m_fs.Move(commandFile, savedCommandFile) || !m_fs.Exists(commandFile)) break;
      LogError("Couldn't move Rename.ini to \\PatchesUndo\\Rename.ini. Retrying...");
      if (++failures > kMaxAttempts) {
        const std::string fatal =
            "Fatal Error. Couldn't complete the patching-operation due to a locked file.\n"
            "Please restart your computer and start Velmora again.";
        LogError(fatal);
        ui::AppMessageBox(fatal, ui::Buttons::Ok);
        outcome.lockedFatal = true;
        // Nothing ran: the next start begins again from the command file.
        m_fs.Delete(pendingFile);
        if (haveProgress) progress.Finish();
        return false;
      }
      platform::Clk().Sleep(kRetryPauseMs);
    }
  }

  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (haveProgress) progress.StepIt();
    if (lines[i].find('=') != std::string::npos) {
      RunLine(lines[i]);
      WritePending(mark, lines, i + 1);
    }
  }
  if (m_pendingWritten && !m_fs.Delete(pendingFile) && m_fs.Exists(pendingFile))
    LogError("Couldn't remove '" + pendingFile + "'; the next start will carry out its commands again");
  if (haveProgress) progress.Finish();
  return true;
}

// The commands from `from` on, each able to run again: a command that ran but was not
// yet crossed off finds its work done and leaves it alone.
void PatchRun::WritePending(const std::string& mark, const std::vector<std::string>& lines, std::size_t from) {
  std::string text = mark + "\n";
  for (std::size_t i = from; i < lines.size(); ++i) text += lines[i] + "\n";
  if (m_fs.WriteFileAtomic(m_undo + kPendingFile, text)) {
    m_pendingWritten = true;
  } else if (!m_pendingWarned) {
    m_pendingWarned = true;
    LogError("Couldn't record the patch commands still to run in '" + m_undo + kPendingFile +
             "'; a patch broken off now cannot be resumed");
  }
}

// The command file comes from outside the launcher: it may only touch the installation.
// The text decides nothing alone: a symbolic link inside can lead anywhere, so a path is
// judged by where it resolves.
bool PatchRun::Refused(const std::string& line, const std::string& rawPath, std::string& path, std::string* resolved) {
  if (!upkeep::PatchPathInside(rawPath, path)) {
    LogError("Refused patch command '" + line + "': '" + rawPath + "' is not a path inside '" + m_e + "'");
    return true;
  }
  const std::string where = platform::ResolvedPath(m_e + path);
  if (where.empty()) {
    LogError("Refused patch command '" + line + "': '" + rawPath + "' cannot be followed to where it leads");
    return true;
  }
  if (where == m_root) {
    LogError("Refused patch command '" + line + "': '" + rawPath + "' leads to the launcher's folder itself");
    return true;
  }
  if (m_root.empty() || !platform::IsUnder(where, m_root)) {
    LogError("Refused patch command '" + line + "': '" + rawPath + "' leads to '" + where + "', outside '" + m_e + "'");
    return true;
  }
  if (resolved) *resolved = where;
  return false;
}

// The backup of a command's file goes into "PatchesUndo", which must lead inside as well.
bool PatchRun::BackupRefused(const std::string& line, const std::string& path) {
  std::string backup;
  return Refused(line, std::string(kBackupFolder) + "\\" + upkeep::PathName(path), backup);
}

void PatchRun::RunLine(const std::string& line) {
  const std::size_t eq = line.find('=');
  const std::string left = line.substr(0, eq);
  const std::string right = line.substr(eq + 1);
  std::string l, r;
  if (upkeep::EqualsNoCase(left, "nul")) {
    if (!Refused(line, right, r) && !BackupRefused(line, r)) Delete(r);
  } else if (upkeep::EqualsNoCase(left, "run")) {
    if (!Refused(line, right, r)) Run(left, r);
  } else {
    std::string whereL, whereR;
    if (Refused(line, left, l, &whereL) || Refused(line, right, r, &whereR) || BackupRefused(line, l)) return;
    // Backing the file up first would remove it, and nothing would take its place.
    if (whereL == whereR) {
      LogError("Patch command '" + line + "' replaces '" + m_e + l + "' by itself: nothing to do");
      return;
    }
    Replace(l, r);
  }
}

void PatchRun::Delete(const std::string& r) {
  const std::string n = upkeep::PathName(r);
  // Without the file, the backup of the same name may be its only copy (a delete that
  // ran before the launcher was killed).
  if (m_fs.Exists(m_e + r)) DropOldBackup(m_fs, m_undo + n);
  for (int failures = 0;;) {
    if (m_fs.Move(m_e + r, m_undo + n)) return;
    if (!m_fs.Exists(m_e + r) || ++failures >= kMaxAttempts) break;
    platform::Clk().Sleep(kRetryPauseMs);
  }
  LogError("Couldn't (re)move '" + m_e + r + "' to '" + m_undo + n + "'");
}

void PatchRun::Run(const std::string& left, const std::string& r) {
  const std::string program = m_e + r;
  // Quoted as one word, so blanks in the path stay part of the name.
  if (platform::RunAndWait("\"" + program + "\"") < 0) {
    char buf[2048];
    std::snprintf(buf, sizeof buf, "(Cmd: %s ): Couldn't run '%s'", left.c_str(), program.c_str());
    LogError(buf);
  }
}

void PatchRun::Replace(const std::string& l, const std::string& r) {
  const std::string n = upkeep::PathName(l);
  const std::string target = m_e + l;
  const std::string source = m_e + r;
  const std::string backup = m_undo + n;
  auto finalLine = [&](int cause) {
    char buf[4096];
    std::snprintf(buf, sizeof buf, "(Cmd: %s ): Couldn't Rename %s to %s (Exception=%i)", target.c_str(),
                  source.c_str(), target.c_str(), cause);
    LogError(buf);
  };
  // Without its replacement the old file stays where it is: backed up first, it would be
  // gone with nothing in its place, and the backups are emptied once the check passes.
  // This is also how a command that ran before the launcher was killed finds its work done.
  if (!m_fs.Exists(source)) {
    LogError("Couldn't find file to rename: \"" + source + "\"");
    finalLine(kCauseFileNotFound);
    return;
  }
  // Without the old file, an older backup of the same name may be the only copy left.
  if (m_fs.Exists(target)) DropOldBackup(m_fs, backup);

  bool backedUp = false;
  for (int failures = 0;;) {
    if (m_fs.Move(target, backup)) {
      backedUp = true;
      break;
    }
    LogError("Couldn't backup '" + target + "' to '" + backup + "'");
    if (!m_fs.Exists(target)) break;  // a new file: nothing to back up
    if (++failures < kMaxAttempts) {
      platform::Clk().Sleep(kRetryPauseMs);
      LogError("Retrying backup");
      continue;
    }
    LogError("Couldn't backup file " + l + ". Deleting it instead.");
    if (!m_fs.Delete(target))
      ui::AppMessageBox("Fatal Error!\nCould not delete the file " + l +
                            ".\nPlease delete this file manually, and then click OK",
                        ui::Buttons::Ok);
    break;
  }

  int cause = 0;
  for (int denied = 0;;) {
    MakeWritable(m_fs, source);
    if (m_fs.Move(source, target)) return;
    if (!m_fs.Exists(source)) {
      LogError("Couldn't find file to rename: \"" + source + "\"");
      cause = kCauseFileNotFound;
      break;
    }
    if (!m_fs.Exists(target)) {
      // Both names free and the move still refused: the file is held open elsewhere.
      cause = kCauseSharingViolation;
      break;
    }
    // The old file is still in the way (its backup and delete failed): the rename is
    // denied until it goes.
    cause = kCauseAccessDenied;
    LogError("Access denied when renaming " + r + " to PatchesUndo/" + l);
    if (++denied >= kMaxAttempts) break;
    platform::Clk().Sleep(kRetryPauseMs);
    LogError("Retrying rename:");
  }
  finalLine(cause);
  // The old file goes back where it was rather than wait in the backups for a cleaning.
  if (backedUp && !m_fs.Exists(target)) {
    if (m_fs.Move(backup, target))
      LogError("Put '" + target + "' back from '" + backup + "', as its replacement could not be renamed");
    else
      LogError("Couldn't put '" + target + "' back from '" + backup + "'; it stays there");
  }
}

}  // namespace

PatchOutcome FinishPatch() { return PatchRun(upkeep::LauncherFolder()).Finish(); }

bool PatchUnfinished(const std::string& backupFolder) {
  auto& fs = platform::Fs();
  return fs.Exists(backupFolder + "/" + kPendingFile) ||
         fs.Exists(upkeep::LauncherFolder() + kBackupFolder + "/" + kPendingFile);
}
