// SPDX-License-Identifier: MIT
#pragma once
// The login statuses: how a login request ended, as the worker hands it to the window.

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
