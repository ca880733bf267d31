// SPDX-License-Identifier: MIT
#pragma once
// The system's source of random bytes, for secrets such as a login's key pair.

#include <cstddef>
#include <cstdint>

namespace platform {

// Fills out with n random bytes; false when the source failed.
bool FillRandom(std::uint8_t* out, std::size_t n);

}  // namespace platform
