#pragma once
// The login subsystem's process-wide values, all in this one place: the challenge, the
// texts other subsystems hand in, the login statuses, and the hooks into the main window.
//
// Window hooks: the main window sets them when it initialises and clears them when it
// goes; until then they are no-ops. The worker calls them only on the window thread
// (through ui::RunOnWindowThread), so a hook may touch controls directly.
//   WorkerWindowHooks h;
//   h.startProgress = [this](const std::string& t) { StartProgress(t); };
//   SetWorkerWindowHooks(std::move(h));

#include <cstdint>
#include <functional>
#include <string>

struct WorkerWindowHooks {
  std::function<void(const std::string&)> startProgress;  // StartProgress(text)
  std::function<void()> stopProgress;                      // StopProgress()
  // The progress bar 1052: range 0 .. upper. Leave empty when the window has no bar.
  std::function<void(int upper)> setProgressRange;
  std::function<void(int code, int subCode)> showErrorPage;  // ShowErrorPage(code, sub-code)
};
void SetWorkerWindowHooks(WorkerWindowHooks hooks);
void ClearWorkerWindowHooks();
// Copies, so a hook can be called without holding anything.
WorkerWindowHooks WindowHooks();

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
