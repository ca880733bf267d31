#pragma once
// The login subsystem's process-wide values, all in this one place: the challenge and the
// texts other subsystems hand in; and the login statuses.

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

// The data-source text of the character login (the Play command reads it before each one).
void SetLoginDataSource(const std::string& text);
std::string LoginDataSource();

// The challenge of the last reply 36 (at most 32 characters).
void StoreChallenge(const std::uint8_t* body33);
std::string Challenge();
// Forgets the challenge and the data-source text (tests).
void ResetLoginSharedForTest();
