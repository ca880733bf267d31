// SPDX-License-Identifier: MIT
#pragma once
// The network worker: one thread that carries out one network request at a time while
// the window's thread waits in a message-pumping loop (time-out and Escape included).
// Each wait hands back the one result of the request it waited for.
//   worker.CheckIfNeedToPatch(server, credentials, localVersion);
//   LoginResult r = worker.WaitForResult();
//   if (r.status == kStatusPatchOk) ... r.server.m_strConnect ...

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "login/BinaryStream.h"
#include "login/CharacterInfo_c.h"
#include "login/LoginRequest.h"
#include "login/LoginShared.h"
#include "login/MessageHeader.h"
#include "login/VMSocket_c.h"

// The worker's hooks into the main window: the window sets them when it initialises and
// clears them when it goes; until then they are no-ops. The worker calls them only on
// the window thread (through ui::RunOnWindowThread), so a hook may touch controls directly.
//   WorkerWindowHooks h;
//   h.startProgress = [this](const std::string& t) { StartProgress(t); };
//   worker.SetWindowHooks(std::move(h));
struct WorkerWindowHooks {
  std::function<void(const std::string&)> startProgress;  // StartProgress(text)
  std::function<void()> stopProgress;                      // StopProgress()
  // The progress bar 1052: range 0 .. upper. Leave empty when the window has no bar.
  std::function<void(int upper)> setProgressRange;
  std::function<void(int code, int subCode)> showErrorPage;  // ShowErrorPage(code, sub-code)
  const void* owner = nullptr;  // the window that set them
};

enum RequestCode : std::int32_t {
  kRequestNone = -1,
  kRequestCheckIfNeedToPatch = 1,
  kRequestSendLoginInfo = 2,
  kRequestRemoveCharacter = 3,
  kRequestFile = 4,
  kRequestTestConnection = 5,
  kRequestClose = 6,
  kRequestQuit = 7,
  kRequestDoLogin = 9,
};

class SocketThread_c : private VMSocketOwner {
 public:
  SocketThread_c();
  ~SocketThread_c() override;  // joins the thread when it still runs
  SocketThread_c(const SocketThread_c&) = delete;
  SocketThread_c& operator=(const SocketThread_c&) = delete;

  // Starts the worker's thread; true when it started.
  bool Start();

  // --- window side ----------------------------------------------------------------
  void SetWindowHooks(WorkerWindowHooks hooks);
  // Clears the hooks when that window set them: another window's stay.
  void ClearWindowHooks(const void* owner);
  // -1: GeneralTimeout. Either thread.
  void SetTimeout(int seconds) override;
  // Each request that may log in again on a new connection takes its own copy of the
  // login, wiped when the request ends; the caller's may go as soon as the call returns.
  // The version of the last patch check is kept for the requests after it.
  void CheckIfNeedToPatch(const LoginServer& server, const LoginCredentials& login, const std::string& localVersion);
  void SendLoginInfo(const LoginCredentials& login);
  void RemoveCharacter(const LoginCredentials& login, const std::string& idText);
  // The character to play: its description as received (CharacterEntry_c's description),
  // and the data-source text the login sends with it.
  void DoLogin(const LoginCredentials& login, const CharacterInfo_c& character, const std::string& dataSource);
  void RequestFile(const std::string& host, int port, const std::string& path);
  void TestConnection(const LoginServer& server);
  void RequestClose();
  void RequestQuit();
  LoginResult WaitForResult();
  RequestResult WaitForRequest();
  void Abort();
  // The error page for a result's server error, through the window's hook.
  void ShowServerErrorPage(const LoginResult& result);

  std::int32_t Result() const { return m_nResult.load(); }
  bool IsIdle();  // no request pending or running
  VMSocket_c& Socket() { return m_Socket; }

  // --- members (the window writes the inputs before it posts) -------------------------
  std::atomic<bool> m_bRunning{false};
  std::atomic<bool> m_bArmed{false};
  std::uint32_t m_nCharacterId = 0;
  std::atomic<std::int32_t> m_nTimeOut{30};
  std::atomic<std::int32_t> m_nResult{-1};
  std::atomic<std::int32_t> m_nCurrentRequest{-1};
  std::int32_t m_nPort = 0;  // file request; after request 1 the port that answered
  std::atomic<std::int64_t> m_nStartTimeMs{0};  // monotonic, when the request was posted
  std::atomic<bool> m_bEscaped{false};
  std::string m_strFileText;
  std::string m_strHost;  // file request; after request 1 the address that answered
  std::string m_strPath;
  LoginServer m_Server;        // the patch check's and the connection test's
  CharacterInfo_c m_Character;  // for the character login
  std::string m_strDataSource;

 private:
  void Run();
  // login, when given, is copied for the request; version, when given, replaces the kept one.
  void Post(std::int32_t code, const LoginCredentials* login = nullptr, const std::string* version = nullptr);
  std::int32_t TakeRequest();
  void FinishRequest(std::int32_t code);
  void Carry(std::int32_t code);
  void SetStatusIfPending(std::int32_t status);
  void SetStatus(std::int32_t status);
  void Arm(bool armed);
  void ClearServerError();
  void StartLoginRequest();
  // Copies, so a hook can be called without holding anything.
  WorkerWindowHooks WindowHooks();
  void StartProgress(const std::string& text);
  void StopProgress();

  // reply handlers
  void OnPatchReply(int lastError);
  void OnPatchClosed(int lastError);
  void OnLoginReply(int lastError);
  void OnLoginClosed(int lastError);
  void OnDeleteReply(int lastError) override;
  void OnDeleteClosed(int lastError) override;
  void OnCharacterLoginReply(int lastError) override;
  void OnCharacterLoginClosed(int lastError) override;
  void ClearTimeoutFlag() override { m_bArmed = false; }
  std::int32_t ReplySubCode() const;  // -1 when the reply has none
  // A reply too short for what its type carries is logged and goes the way of a closed
  // connection (the handler's erroneous-data message).
  bool ReplyIsShort() const;
  // A handler ran: the wait's time-out no longer applies, and the request's own outcome
  // is not to be overwritten by "not sent".
  void HandlerRan();
  // The server's answer as the error values: its message type and the reply's sub-code.
  void StoreServerError(std::uint32_t type);
  // The server closed the connection on a request: the player is told, the request failed.
  void ClosedByServer(const std::string& text);
  // An exchange failed without a handler: not sent, or the server kept closing.
  void NotSent();
  // A wait is over: no time-out, no request any more.
  void EndWait();
  void ForgetEarlierEscape();

  VMSocket_c m_Socket;
  // The login requests' status and the server's error answer: the worker writes them,
  // the waiting window reads them.
  std::atomic<std::int32_t> m_nStatus{kStatusPending};
  std::atomic<std::int32_t> m_nServerErrorCode{0};
  std::atomic<std::int32_t> m_nServerErrorSubCode{-1};
  // The login and version of the request posted and not yet taken (under m_Lock), and
  // of the request being carried out (worker thread only; the login wiped at its end).
  LoginCredentials m_postedLogin;
  std::string m_strPostedVersion;
  bool m_bVersionPosted = false;
  LoginCredentials m_requestLogin;
  std::string m_strRequestVersion;
  std::mutex m_HookLock;  // guards m_hooks: both threads read them
  WorkerWindowHooks m_hooks;
  std::mutex m_Lock;  // the worker lock: guards m_nRequest
  std::condition_variable m_Wake;
  std::int32_t m_nRequest = -1;
  std::uint64_t m_nPosted = 0;  // under the lock: posts so far
  std::uint64_t m_nTaken = 0;   // under the lock: m_nPosted when the running request was taken
  bool m_bBusy = false;         // under the lock: a request is being carried out
  std::atomic<bool> m_bHandlerRan{false};
  // The pending login request was ended by Abort (window thread only).
  bool m_bAbortedPending = false;
  std::atomic<bool> m_bQuit{false};
  std::thread m_Thread;
};

// Start-up and exit: a running worker, or nullptr when its thread could not start; the
// stop ends the request in progress, the thread and the worker.
std::unique_ptr<SocketThread_c> StartWorker();
void StopWorker(std::unique_ptr<SocketThread_c>& worker);
