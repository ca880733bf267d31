// SPDX-License-Identifier: MIT
#pragma once
// The login statuses, and the login subsystem's one process-wide value: the challenge of
// the last patch check, which the login key is made with.

#include <cstdint>
#include <string>

// Login status values.
enum LoginStatus : std::int32_t {
  kStatusPending = -1,
  kStatusPatchOk = 0,
  kStatusPatchRefused = 1,
  kStatusNoAnswer = 2,
  kStatusFailed = 3,
  kStatusCharacterList = 4,
  kStatusNotSent = 6,
  kStatusRefused = 7,
  kStatusCharacterRemoved = 8,
  kStatusPlayData = 9,
  kStatusLoginOther = 10,
  kStatusCharacterActive = 12,
};

// The challenge of the last reply 36 (at most 32 characters).
void StoreChallenge(const std::uint8_t* body33);
std::string Challenge();
