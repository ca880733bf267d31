// SPDX-License-Identifier: MIT
#pragma once
// The system's source of random bytes, for secrets such as a login's key pair.

#include <cstddef>
#include <cstdint>

namespace platform {

// Fills out with n random bytes; false when the source failed.
bool FillRandom(std::uint8_t* out, std::size_t n);

// A number from the same source, for choices that must differ between launchers rather
// than stay secret (which of a host's addresses is tried first); 0 when the source failed.
std::uint32_t RandomNumber();

}  // namespace platform
