// SPDX-License-Identifier: MIT
#include "upkeep/IntegrityReport.h"

#include <memory>
#include <optional>

#include "common/LauncherFiles.h"
#include "common/SiteSettings.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "upkeep/DigestPool.h"
#include "upkeep/FileDigest.h"
#include "upkeep/IntegrityCheck.h"
#include "upkeep/SignatureCheck.h"
#include "upkeep/UpkeepState.h"

namespace upkeep {

namespace {

bool IsAbsolute(const std::string& path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
         (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/'));
}

// Where the launcher, started in baseFolder, would open the entry's file.
std::string Resolve(const std::string& base, const std::string& path) {
  // The list's names are built with '\\'; the base folder's own name stays as it is.
  return base.empty() || IsAbsolute(path) ? platform::NativePath(path) : base + platform::NativePath(path);
}

// A file the hashing could not read is either not there or not readable.
EntryOutcome UnreadOutcome(const std::string& path) {
  platform::Files& fs = platform::Fs();
  return fs.Exists(path) ? EntryOutcome::Unreadable : EntryOutcome::Missing;
}

}  // namespace

const char* KeyStateWord(KeyState s) {
  switch (s) {
    case KeyState::Ok: return "ok";
    case KeyState::Mismatch: return "mismatch";
    case KeyState::Missing: break;
  }
  return "missing";
}

const char* SignatureStateWord(SignatureState s) {
  switch (s) {
    case SignatureState::Ok: return "ok";
    case SignatureState::Bad: return "bad";
    case SignatureState::Missing: break;
  }
  return "missing";
}

const char* EntryOutcomeWord(EntryOutcome o) {
  switch (o) {
    case EntryOutcome::Ok: return "ok";
    case EntryOutcome::Mismatch: return "mismatch";
    case EntryOutcome::Unreadable: return "unreadable";
    case EntryOutcome::Missing: break;
  }
  return "missing";
}

IntegrityReport InspectIntegrity(const InspectOptions& options, const EntryCallback& onEntry) {
  const std::uint64_t startedMs = platform::Clk().TickMs();
  platform::Files& fs = platform::Fs();
  IntegrityReport report;
  const std::string k = options.dataFolder.empty() ? LauncherDataFolder() : options.dataFolder;
  const std::string keyFile = k + kKeyFileName;
  const std::string listFile = k + kChecksumFileName;
  const std::string sigFile = k + kSignatureFileName;
  auto finish = [&] {
    report.seconds = static_cast<double>(platform::Clk().TickMs() - startedMs) / 1000.0;
    return report;
  };

  unsigned char digest[kDigestSize];
  if (fs.Exists(keyFile) && ComputeFileDigest(keyFile, digest) == DigestStatus::Ok) {
    const std::string& expected = options.keyDigest.empty() ? Site().KeyDigest : options.keyDigest;
    report.key = DigestHex(digest) == expected ? KeyState::Ok : KeyState::Mismatch;
  }
  // Judged even after a bad key, so the report says everything that is wrong at once;
  // the entries are only worth checking against a list that a good key vouches for.
  if (fs.Exists(listFile) && fs.Exists(sigFile))
    report.signature = VerifySignature(sigFile, keyFile, listFile) ? SignatureState::Ok : SignatureState::Bad;
  if (report.key != KeyState::Ok || report.signature != SignatureState::Ok) return finish();
  std::optional<std::string> list = fs.ReadFile(listFile);
  if (!list) {
    report.signature = SignatureState::Bad;
    return finish();
  }
  report.filesChecked = true;

  // The entries as the launcher keeps them: lines that are not empty and not comments.
  std::vector<std::string> entries;
  for (std::string& line : platform::TextLines(*list))
    if (!line.empty() && line[0] != '#') entries.push_back(std::move(line));
  std::vector<std::string> paths;
  std::vector<std::pair<std::string, std::string>> split;
  for (const std::string& e : entries) {
    std::string path, expected;
    if (!SplitEntry(e, path, expected)) {
      report.mangled.push_back(e);
      continue;
    }
    if (options.select && !options.select(path)) continue;
    split.emplace_back(path, expected);
    paths.push_back(path.empty() ? std::string() : Resolve(options.baseFolder, path));
  }
  std::unique_ptr<DigestPool> pool;
  if (!Settings().hashInOrder) pool = std::make_unique<DigestPool>(paths, Settings().hashThreads, Settings().hashLanes);

  report.files = split.size();
  for (std::size_t i = 0; i < split.size(); ++i) {
    EntryResult r;
    r.path = split[i].first;
    r.expected = split[i].second;
    const std::string& file = paths[i];
    DigestPool::Result d;
    if (!file.empty()) {
      if (pool) d = pool->Take(i);
      // As in the launcher's check: a file a worker could not read gets a second try.
      if (d.status != DigestStatus::Ok) d.status = ComputeFileDigest(file, d.digest);
    }
    if (d.status == DigestStatus::Ok) {
      r.actual = DigestHex(d.digest);
      r.outcome = r.actual == r.expected ? EntryOutcome::Ok : EntryOutcome::Mismatch;
      r.bytes = fs.Size(file).value_or(0);
      report.bytes += r.bytes;
    } else {
      r.outcome = file.empty() ? EntryOutcome::Missing : UnreadOutcome(file);
    }
    if (r.outcome == EntryOutcome::Ok)
      ++report.ok;
    else
      ++report.problems;
    if (onEntry) onEntry(i, split.size(), r);
  }
  return finish();
}

}  // namespace upkeep
