// SPDX-License-Identifier: MIT
#include "login/LoginShared.h"

#include <cstring>
#include <mutex>

namespace {

struct Texts {
  std::mutex lock;
  char challenge[33] = {};
};

Texts& T() {
  static Texts t;
  return t;
}

}  // namespace

void StoreChallenge(const std::uint8_t* body33) {
  std::lock_guard<std::mutex> g(T().lock);
  std::memcpy(T().challenge, body33, 33);
}

std::string Challenge() {
  std::lock_guard<std::mutex> g(T().lock);
  // The field holds at most 32 characters and a zero; a server that sent no zero still
  // gives a text of 33 bytes at most.
  return std::string(T().challenge, strnlen(T().challenge, 33));
}
