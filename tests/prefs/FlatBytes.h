// SPDX-License-Identifier: MIT
#pragma once
// Flattened archives written out byte by byte, as the files hold them (little-endian).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "prefs/Variant.h"

namespace prefstest {

using Bytes = std::vector<std::uint8_t>;

inline void U32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void SetU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline Bytes Header(std::uint32_t total, std::int32_t code = 0) {
  Bytes b;
  U32(b, total);
  U32(b, static_cast<std::uint32_t>(code));
  U32(b, 0xFFFFFFFF);
  U32(b, 0xFFFFFFFF);
  U32(b, 0xFFFFFFFF);
  U32(b, 0);
  U32(b, 0);
  return b;
}
// A field block as Flatten writes it: link 0, allocated = length, then the header.
inline Bytes Field(const std::string& name, VariantType type, std::uint32_t itemSize, std::int32_t count,
            const Bytes& items) {
  Bytes b;
  const auto length = static_cast<std::uint32_t>(28 + name.size() + items.size());
  U32(b, 0);
  U32(b, length);
  U32(b, length);
  U32(b, itemSize);
  U32(b, static_cast<std::uint32_t>(count));
  U32(b, static_cast<std::uint32_t>(type));
  b.push_back(static_cast<std::uint8_t>(name.size()));
  b.insert(b.end(), 3, 0);
  b.insert(b.end(), name.begin(), name.end());
  b.insert(b.end(), items.begin(), items.end());
  return b;
}
inline Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace prefstest
