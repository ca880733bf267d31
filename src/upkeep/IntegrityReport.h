// SPDX-License-Identifier: MIT
#pragma once
// The integrity check as a report, for tools that must only look: the same key, signature
// and per-entry rules and the same parallel hashing as CheckIntegrity, but nothing is
// restored, logged, shown or handed to the patcher, and no "Maintenance.dat" is written.
//   upkeep::IntegrityReport r = upkeep::InspectIntegrity({}, [](size_t i, size_t n, const upkeep::EntryResult& e) {...});
//   if (r.filesChecked && r.problems == 0) ...

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace upkeep {

enum class KeyState { Ok, Mismatch, Missing };
enum class SignatureState { Ok, Bad, Missing };
enum class EntryOutcome { Ok, Mismatch, Missing, Unreadable };

const char* KeyStateWord(KeyState s);              // "ok", "mismatch", "missing"
const char* SignatureStateWord(SignatureState s);  // "ok", "bad", "missing"
const char* EntryOutcomeWord(EntryOutcome o);      // "ok", "mismatch", "missing", "unreadable"

struct EntryResult {
  std::string path;      // as the list gives it
  std::string expected;  // the list's digest text, as given
  std::string actual;    // 32 hex digits; empty when the file could not be read
  EntryOutcome outcome = EntryOutcome::Missing;
  std::uint64_t bytes = 0;  // of a file that was read
};

struct IntegrityReport {
  KeyState key = KeyState::Missing;
  SignatureState signature = SignatureState::Missing;
  // The key and the signature were good and the list was read, so its entries were checked.
  bool filesChecked = false;
  std::size_t files = 0, ok = 0, problems = 0;
  std::uint64_t bytes = 0;
  // Entries without ':', which the launcher reports and passes over.
  std::vector<std::string> mangled;
  double seconds = 0;
};

struct InspectOptions {
  std::string dataFolder;  // holds the key, list and signature; empty: LauncherDataFolder()
  std::string keyDigest;   // empty: the KeyDigest site setting
  std::string baseFolder;  // relative entries are taken from here (ends with '/'); empty: the working folder
  // Only the entries whose path (as the list gives it) this accepts are checked; empty: all.
  std::function<bool(const std::string& path)> select;
};

// onEntry (may be empty) gets every checked entry in list order, as soon as it is known.
using EntryCallback = std::function<void(std::size_t index, std::size_t count, const EntryResult& entry)>;
IntegrityReport InspectIntegrity(const InspectOptions& options, const EntryCallback& onEntry);

}  // namespace upkeep
