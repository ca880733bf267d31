// SPDX-License-Identifier: MIT
#pragma once
// The process-wide preference table: name -> Variant with optional bounds. Every
// operation takes the table's lock; reads hand out copies. Readers convert with As*,
// never looking at the stored type. Changing a field of the launcher's own record:
//   auto& prefs = Preferences::Instance();
//   Message cfg = prefs.Get("LauncherConfig").ToMessage();
//   cfg.RemoveName("SelectedAccount");            // a failure is fine
//   cfg.AddInt16("SelectedAccount", index);       // or AddBool / AddString
//   prefs.Set("LauncherConfig", Variant::FromMessage(cfg));
// Reading one: std::int16_t v; if (cfg.FindInt16("DisplayXPos", &v) == 0) ...
//   std::string dim; cfg.FindString("SelectedDimension", &dim);  bool b; cfg.FindBool("FirstLaunch", &b);

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "prefs/Message.h"
#include "prefs/Variant.h"

struct PrefEntry {
  PrefEntry() = default;
  explicit PrefEntry(std::string entryName) : name(std::move(entryName)) {}

  std::string name;
  Variant value;
  bool save = true;
  bool hasMin = false;
  bool hasMax = false;
  Variant min;
  Variant max;
  std::int32_t category = 1;  // 0..4; only category 1 is written to the user file
};

class Preferences {
 public:
  // The one table of the process, created on first use.
  static Preferences& Instance();

  Preferences();  // an empty table (tests make their own)
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  // Inserts or overwrites (value, bounds, flags, category); ignored for a category
  // outside 0..4. The value is stored as given, bounds are not applied.
  void Define(const PrefEntry& entry);
  // A copy of the value; Bool false for a name that is not defined.
  Variant Get(const std::string& name) const;
  // Applies the bounds and stores; ignored for a name that is not defined.
  void Set(const std::string& name, const Variant& value);
  bool Erase(const std::string& name);
  bool Contains(const std::string& name) const;
  // Copies of the category-1 entries, in byte-wise name order.
  std::vector<PrefEntry> SavedEntries() const;
  // Removes every entry.
  void Clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Reads one preference file into the table: defining mode (the default file) defines
// every entry; setting mode (the user file) sets values of defined entries only.
// False when the file cannot be read or parsed or has no root element.
bool LoadPreferences(const std::string& path, bool defining);
bool LoadPreferences(const std::string& path, bool defining, Preferences& table);
// Writes the saved entries to the file through a temporary file renamed over it, so a
// failed save leaves the previous file whole. False when it cannot be written.
bool SavePreferences(const std::string& path);
bool SavePreferences(const std::string& path, const Preferences& table);
