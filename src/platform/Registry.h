// SPDX-License-Identifier: MIT
#pragma once
// A per-user store for the few registry values the launcher reads. On this platform it
// is the file $XDG_CONFIG_HOME/velmora/registry.ini (key path, then Name=Value lines).

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> ReadUserRegistryValue(const std::string& keyPath, const std::string& name);
bool WriteUserRegistryValue(const std::string& keyPath, const std::string& name, const std::string& value);

}  // namespace platform
