// SPDX-License-Identifier: MIT
#pragma once
// The preference blocks' binary form: little-endian 32-bit words and plain structs read
// from unaligned bytes. For the prefs sources only.

#include <cstdint>
#include <cstring>

namespace prefs_bytes {

inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

template <typename T>
T ReadPod(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace prefs_bytes
