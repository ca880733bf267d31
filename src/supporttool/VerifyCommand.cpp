// SPDX-License-Identifier: MIT
// verify: the launcher's integrity check, read-only.
#include <iostream>
#include <ostream>
#include <set>

#include "platform/Files.h"
#include "supporttool/JsonLine.h"
#include "supporttool/ProgressBar.h"
#include "supporttool/SupportTool.h"
#include "supporttool/TextTable.h"
#include "upkeep/EssentialDownload.h"
#include "upkeep/IntegrityReport.h"

namespace support {

namespace {

// This gives a complete JSON object. RunVerify puts it under "summary" with Raw, since Str would
// turn it into a quoted string.
std::string SummaryJson(const upkeep::IntegrityReport& r) {
  return JsonLine()
      .Str("key", upkeep::KeyStateWord(r.key))
      .Str("signature", upkeep::SignatureStateWord(r.signature))
      .Int("files", static_cast<std::int64_t>(r.files))
      .Int("ok", static_cast<std::int64_t>(r.ok))
      .Int("problems", static_cast<std::int64_t>(r.problems))
      .Int("bytes", static_cast<std::int64_t>(r.bytes))
      .Num("seconds", r.seconds)
      .Text();
}

std::string EntryJson(const upkeep::EntryResult& e) {
  JsonLine line;
  line.Str("path", e.path).Str("expected", e.expected);
  // Without an actual checksum the field is null rather than an empty string, so a script can tell
  // the two apart. The table shows "-" in its place.
  if (e.actual.empty())
    line.Null("actual");
  else
    line.Str("actual", e.actual);
  return line.Str("outcome", upkeep::EntryOutcomeWord(e.outcome)).Text();
}

const char* KeyMeaning(upkeep::KeyState s) {
  // Missing leaves the switch and shares the last return with any value outside the enum, so a
  // text always comes back. SignatureMeaning works the same way.
  switch (s) {
    case upkeep::KeyState::Ok: return "the public key is the published one";
    case upkeep::KeyState::Mismatch: return "the public key file has been changed";
    case upkeep::KeyState::Missing: break;
  }
  return "the public key file is missing or cannot be read";
}

const char* SignatureMeaning(upkeep::SignatureState s) {
  switch (s) {
    case upkeep::SignatureState::Ok: return "the checksum list is signed by that key";
    case upkeep::SignatureState::Bad: return "the checksum list or its signature has been changed";
    case upkeep::SignatureState::Missing: break;
  }
  return "the checksum list or its signature is missing";
}

// A path the list names: as the list writes it ("client/client.exe"), or any path that
// leads into the installation, relative to where the tool was started.
std::string ListPath(const SupportContext& ctx, std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  // A name that exists under the root wins, even if the start folder holds a file of the same
  // name.
  if (platform::Fs().Exists(ctx.root + path)) return path;
  // The working folder is already the root by now, so a relative path is joined to the start
  // folder by hand. With the root "/games/v/", started in "/games/v/client", "client.exe" becomes
  // "/games/v/client/client.exe" and is returned as "client/client.exe". The root's closing slash
  // keeps "/games/v2/x" from matching.
  const std::string full = platform::FullPath(path[0] == '/' ? path : ctx.startFolder + "/" + path);
  if (!full.empty() && full.compare(0, ctx.root.size(), ctx.root) == 0) return full.substr(ctx.root.size());
  return path;
}

// The list may write its paths with backslashes, while ListPath returns forward slashes, so list
// entries pass through here before they are compared with wanted.
std::string Normal(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace

int RunVerify(const SupportContext& ctx, std::ostream& out, bool json) {
  ProgressBar bar("verify", ctx.progress);
  std::uint64_t bytes = 0;
  TextTable problems({"OUTCOME", "FILE", "EXPECTED", "ACTUAL"});
  upkeep::InspectOptions options;
  options.baseFolder = ctx.root;
  // Only the entries asked for are hashed, so checking one file takes no longer than it.
  std::set<std::string> wanted, seen;
  // The set merges a path given twice, or in two spellings that lead to the same entry.
  for (const std::string& p : ctx.options.paths) wanted.insert(ListPath(ctx, p));
  // Without paths no filter is set. The filter also notes each hit in seen, which later shows
  // which of the wanted paths the list lacks. It holds references to both sets, so they must live
  // as long as options is used.
  if (!wanted.empty())
    options.select = [&](const std::string& path) {
      if (!wanted.count(Normal(path))) return false;
      seen.insert(Normal(path));
      return true;
    };
  const bool changedOnly = ctx.options.changed && !json;
  // JSON lines and changed paths are written as each entry is finished, while the table rows are
  // collected, since the column widths and the lines above the table are only known at the end.
  const upkeep::IntegrityReport report =
      upkeep::InspectIntegrity(options, [&](std::size_t i, std::size_t count, const upkeep::EntryResult& e) {
        bytes += e.bytes;
        if (json) {
          // The bar and the report may share one terminal, so the bar is taken off before a line
          // is written; Show below draws it again.
          bar.Clear();
          out << EntryJson(e) << "\n";
        } else if (e.outcome != upkeep::EntryOutcome::Ok && changedOnly) {
          bar.Clear();
          out << e.path << "\n";
        } else if (e.outcome != upkeep::EntryOutcome::Ok) {
          problems.Add({upkeep::EntryOutcomeWord(e.outcome), e.path, e.expected, e.actual.empty() ? "-" : e.actual});
        }
        bar.Show(i + 1, count, FormatByteSize(bytes));
      });
  bar.Clear();

  int status = kExitOk;
  // A check that did not take place outranks problems, so the status is 2 even if the report also
  // counts some.
  if (!report.filesChecked)
    status = kExitCannotRun;
  else if (report.problems > 0)
    status = kExitProblems;
  // A file the list does not name cannot be vouched for: that is a problem too.
  for (const std::string& w : wanted) {
    // When the files were not checked, seen says nothing about the list, so no path is blamed. The
    // status is only ever raised from 0 to 1 here and never replaces a 2.
    if (seen.count(w) || !report.filesChecked) continue;
    std::cerr << "velmora-support: " << w << " is not in the checksum list\n";
    if (status == kExitOk) status = kExitProblems;
  }
  // Standard output holds nothing but paths in this mode. An empty output would look like "nothing
  // differs", so an unfinished check is told on standard error and by the status.
  if (changedOnly) {
    if (!report.filesChecked)
      std::cerr << "velmora-support: the files were not checked: the key file is " << upkeep::KeyStateWord(report.key)
                << " and the signature " << upkeep::SignatureStateWord(report.signature) << "\n";
    return status;
  }

  if (json) {
    // The summary follows all the entry lines, since its counts are complete only now. A reader
    // can tell it by its "summary" key.
    out << JsonLine().Raw("summary", SummaryJson(report)).Text() << "\n";
    out.flush();
    return status;
  }
  out << "Installation: " << ctx.root << "\n";
  TextTable head({"CHECK", "RESULT", "MEANING"});
  head.Add({"key file", upkeep::KeyStateWord(report.key), KeyMeaning(report.key)});
  head.Add({"signature", upkeep::SignatureStateWord(report.signature), SignatureMeaning(report.signature)});
  out << head.Text() << "\n";
  // The key and signature table is already out, so the user can see which of the two stopped the
  // check.
  if (!report.filesChecked) {
    out << "The files were not checked: without a good key and signature the checksum list cannot be trusted.\n"
           "Starting Velmora.exe offers the repair through the patcher.\n";
    return status;
  }
  for (const std::string& m : report.mangled)
    out << "Passed over, as the launcher does: the list's entry \"" << m << "\" has no ':'.\n";
  if (!problems.Empty()) out << problems.Text() << "\n";
  out << report.files << " files listed, " << report.ok << " whole, " << report.problems << " with problems; "
      << FormatByteSize(report.bytes) << " checked in " << ShortNumber(report.seconds) << " s.\n";
  if (report.problems > 0)
    out << "Starting Velmora.exe offers to restore the damaged files through the patcher.\n";
  else
    out << "The installation is whole.\n";
  return status;
}

}  // namespace support
