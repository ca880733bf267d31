#pragma once
// The login subsystem's process-wide values, all in this one place: the worker pointer,
// the login status and server error values, the challenge, the saved credentials, the
// texts other subsystems hand in, and the hooks into the main window.
//
// Window hooks: the main window sets them when it initialises and clears them when it
// goes; until then they are no-ops. The worker calls them only on the window thread
// (through ui::RunOnWindowThread), so a hook may touch controls directly.
//   WorkerWindowHooks h;
//   h.startProgress = [this](const std::string& t) { StartProgress(t); };
//   SetWorkerWindowHooks(std::move(h));

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class SocketThread_c;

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

struct LoginShared {
  std::atomic<SocketThread_c*> worker{nullptr};
  std::atomic<std::int32_t> loginStatus{kStatusPending};
  std::atomic<std::int32_t> serverErrorCode{0};
  std::atomic<std::int32_t> serverErrorSubCode{-1};
};
LoginShared& Login();

// The local client version that the patch check sends (start-up sets it from version.id).
void SetLoginLocalVersion(const std::string& version);
std::string LoginLocalVersion();
// The data-source text of the character login (the Play command reads it before each one).
void SetLoginDataSource(const std::string& text);
std::string LoginDataSource();

// The challenge of the last reply 36 (at most 32 characters).
void StoreChallenge(const std::uint8_t* body33);
std::string Challenge();
// The account and password the reconnections send again. Never logged.
void SaveAccount(const std::string& account);
void SaveCredentials(const std::string& account, const std::string& password);
std::string SavedAccount();
std::string SavedPassword();
// Forgets challenge, credentials and error values (tests).
void ResetLoginSharedForTest();
