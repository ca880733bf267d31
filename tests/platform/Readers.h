// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace testing_platform {

// Reads the whole file through the reader in pieces of `piece` bytes; nothing on a failed read.
inline std::optional<std::string> ReadInPieces(platform::FileReader& reader, std::size_t piece) {
  std::string out;
  std::vector<char> buffer(piece);
  for (;;) {
    std::optional<std::size_t> n = reader.Read(buffer.data(), buffer.size());
    if (!n) return std::nullopt;
    if (*n == 0) return out;
    out.append(buffer.data(), *n);
  }
}

}  // namespace testing_platform
