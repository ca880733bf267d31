// SPDX-License-Identifier: MIT
#include "platform/Module.h"

#include <dlfcn.h>

namespace platform {

void* LoadModule(const std::string& path, std::string& error) {
  // Global: the module's own libraries (the toolkit) are then found by name through the
  // process's symbols, as the windows' style set-up does. Lazy: binding every symbol of
  // the toolkit's libraries up front costs a visible part of a second at each start.
  void* m = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (!m) {
    const char* why = ::dlerror();
    error = why ? why : "cannot be loaded";
  }
  return m;
}

void* ModuleSymbol(void* module, const char* name) { return module ? ::dlsym(module, name) : nullptr; }

}  // namespace platform
