// SPDX-License-Identifier: MIT
#pragma once
// The launcher's own record, the archive preference "LauncherConfig": small readers and
// the replace-one-entry step (remove the key, add it again, store the archive).
//   Message cfg = LoadLauncherConfig();
//   ReplaceString(cfg, "SelectedDimension", name); StoreLauncherConfig(cfg);

#include <cstdint>
#include <optional>
#include <string>

#include "prefs/Message.h"

Message LoadLauncherConfig();
void StoreLauncherConfig(const Message& cfg);

std::optional<std::string> ConfigString(const Message& cfg, const std::string& name);
std::optional<std::int16_t> ConfigInt16(const Message& cfg, const std::string& name);

void ReplaceString(Message& cfg, const std::string& name, const std::string& value);
void ReplaceInt16(Message& cfg, const std::string& name, std::int16_t value);
void ReplaceBool(Message& cfg, const std::string& name, bool value);
