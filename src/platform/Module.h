// SPDX-License-Identifier: MIT
#pragma once
// A shared library loaded at run time, for good: code from it may run until the process
// ends, so it is never unloaded.
//   std::string why; void* m = platform::LoadModule(folder + "/velmora-wx.so", why);
//   auto* fn = reinterpret_cast<Fn*>(platform::ModuleSymbol(m, "Entry"));

#include <string>

namespace platform {

// nullptr, with the loader's reason in error, when the file is missing or does not load.
void* LoadModule(const std::string& path, std::string& error);
// nullptr when the module has no such symbol.
void* ModuleSymbol(void* module, const char* name);

}  // namespace platform
