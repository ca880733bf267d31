// SPDX-License-Identifier: MIT
#include "login/LoginRequest.h"

void OverwriteText(std::string& text) {
  // Through a volatile pointer, so the stores are not dropped as dead.
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = '\0';
  text.clear();
}

std::string TakeText(std::string& text) {
  std::string taken = text;
  OverwriteText(text);
  return taken;
}

void LoginCredentials::Wipe() {
  OverwriteText(account);
  OverwriteText(password);
}
