// SPDX-License-Identifier: MIT
#include "dimensions/LauncherConfig.h"

#include "prefs/Preferences.h"
#include "prefs/Variant.h"

namespace {
constexpr const char* kName = "LauncherConfig";
}

Message LoadLauncherConfig() { return Preferences::Instance().Get(kName).ToMessage(); }

void StoreLauncherConfig(const Message& cfg) { Preferences::Instance().Set(kName, Variant::FromMessage(cfg)); }

// Gives nullopt when cfg has no string item under name, so a caller can tell a missing entry from
// an empty text.
std::optional<std::string> ConfigString(const Message& cfg, const std::string& name) {
  const void* data = nullptr;
  std::uint32_t size = 0;
  if (cfg.FindData(name, VariantType::String, &data, &size) != 0 || !data) return std::nullopt;
  const char* text = static_cast<const char*>(data);
  std::string s(text, size);
  // The stored item carries its NUL; a text without one is taken as it is.
  std::size_t nul = s.find('\0');
  // Cuts at the first NUL, so a stored "Alpha" with its NUL, size 6, comes back as five
  // characters.
  if (nul != std::string::npos) s.erase(nul);
  return s;
}

std::optional<std::int16_t> ConfigInt16(const Message& cfg, const std::string& name) {
  std::int16_t v = 0;
  if (cfg.FindInt16(name, &v) != 0) return std::nullopt;
  return v;
}

// Removing first keeps an older value from staying beside the new one. Only the cfg in memory
// changes; the preference keeps its old record until StoreLauncherConfig is called with it.
void ReplaceString(Message& cfg, const std::string& name, const std::string& value) {
  cfg.RemoveName(name);
  cfg.AddString(name, value);
}

void ReplaceInt16(Message& cfg, const std::string& name, std::int16_t value) {
  cfg.RemoveName(name);
  cfg.AddInt16(name, value);
}

void ReplaceBool(Message& cfg, const std::string& name, bool value) {
  cfg.RemoveName(name);
  cfg.AddBool(name, value);
}
