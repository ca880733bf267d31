// SPDX-License-Identifier: MIT
#include "prefs/Preferences.h"

#include <map>

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

// Keeps the named entries in one ordered map and guards each access with one mutex. Each operation
// locks for its own duration and hands out copies, so no reference into the map escapes. A Get
// followed by a Set is therefore two separate steps, and another thread may change the entry in
// between.
struct Preferences::Impl {
  // Not recursive: no operation calls another while holding it.
  mutable ACE_Thread_Mutex lock;
  std::map<std::string, PrefEntry> entries;  // std::string orders byte-wise
};

using Guard = ACE_Guard<ACE_Thread_Mutex>;

Preferences& Preferences::Instance() {
  static Preferences table;
  return table;
}

Preferences::Preferences() : m_impl(std::make_unique<Impl>()) {}
Preferences::~Preferences() = default;

void Preferences::Define(const PrefEntry& entry) {
  if (entry.category < 0 || entry.category > 4) return;
  Guard guard(m_impl->lock);
  auto it = m_impl->entries.find(entry.name);
  if (it == m_impl->entries.end()) {
    m_impl->entries.emplace(entry.name, entry);
    return;
  }
  PrefEntry& e = it->second;
  // The name is left alone, since it already equals the map key.
  e.save = entry.save;
  e.hasMin = entry.hasMin;
  e.hasMax = entry.hasMax;
  e.min = entry.min;
  e.max = entry.max;
  e.value = entry.value;
  e.category = entry.category;
}

Variant Preferences::Get(const std::string& name) const {
  Guard guard(m_impl->lock);
  auto it = m_impl->entries.find(name);
  if (it == m_impl->entries.end()) return Variant(false);
  return it->second.value;
}

void Preferences::Set(const std::string& name, const Variant& value) {
  Guard guard(m_impl->lock);
  auto it = m_impl->entries.find(name);
  if (it == m_impl->entries.end()) return;
  PrefEntry& e = it->second;
  const Variant* pick = &value;
  // The minimum is tested first and wins if both bounds apply. With a maximum of 10, setting 12
  // stores 10.
  if (e.hasMin && e.min.IsGreaterThan(value))
    pick = &e.min;
  else if (e.hasMax && e.max.IsLessThan(value))
    pick = &e.max;
  if (*pick == e.value) return;
  e.value = *pick;
}

bool Preferences::Erase(const std::string& name) {
  Guard guard(m_impl->lock);
  return m_impl->entries.erase(name) != 0;
}

bool Preferences::Contains(const std::string& name) const {
  Guard guard(m_impl->lock);
  return m_impl->entries.count(name) != 0;
}

// Filters by category alone; SavePreferences then skips entries whose save flag is off.
std::vector<PrefEntry> Preferences::SavedEntries() const {
  Guard guard(m_impl->lock);
  std::vector<PrefEntry> out;
  for (const auto& [name, entry] : m_impl->entries)
    if (entry.category == 1) out.push_back(entry);
  return out;
}

void Preferences::Clear() {
  Guard guard(m_impl->lock);
  m_impl->entries.clear();
}
