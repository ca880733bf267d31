#pragma once
// The network worker: one thread that carries out one network request at a time while
// the window's thread waits in a message-pumping loop (time-out and Escape included).
//   Worker()->m_pServer = &entry; Worker()->m_strHost = entry.m_strConnect;
//   Worker()->CheckIfNeedToPatch(account);
//   if (Worker()->WaitForResult() == kStatusPatchOk) ...
//
// The process-wide values (worker pointer, login status, server error code and sub-code)
// and the hooks into the main window are in login/LoginShared.h.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "login/BinaryStream.h"
#include "login/CharacterInfo_c.h"
#include "login/LoginShared.h"
#include "login/MessageHeader.h"
#include "login/VMSocket_c.h"

class ServerInfo_c;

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
  // -1: GeneralTimeout. Either thread.
  void SetTimeout(int seconds) override;
  void CheckIfNeedToPatch(const std::string& account);
  void SendLoginInfo(const std::string& account, const std::string& password);
  void RemoveCharacter(const std::string& idText);
  // The character to play: its description as received (CharacterEntry_c's description).
  void DoLogin(const CharacterInfo_c& character);
  void RequestFile(const std::string& host, int port, const std::string& path);
  void TestConnection(ServerInfo_c* entry);
  void RequestClose();
  void RequestQuit();
  std::int32_t WaitForResult();
  bool WaitForRequest();
  void Abort();
  void ShowServerErrorPage();

  // After a successful file request.
  std::string FileText() const { return m_strFileText; }
  // After the statuses 4, 9 and 12: the reply in the socket's message buffer.
  const MessageHeader& ReplyHeader() const { return m_Socket.ReplyHeader(); }
  const std::uint8_t* ReplyBody() const { return m_Socket.ReplyBody(); }
  // Ends where the reply ends: reading past it fails instead of taking other bytes.
  BinaryStream ReplyStream() const { return BinaryStream(m_Socket.ReplyBody(), m_Socket.ReplyBodySize()); }
  std::int32_t Result() const { return m_nResult.load(); }
  bool IsIdle();  // no request pending or running
  VMSocket_c& Socket() { return m_Socket; }

  // --- members (the window writes the inputs before it posts) -------------------------
  std::atomic<bool> m_bRunning{false};
  std::atomic<bool> m_bArmed{false};
  std::string m_strPatchAccount;
  std::uint32_t m_nCharacterId = 0;
  char m_Account[40] = {};
  char m_Password[20] = {};
  std::atomic<std::int32_t> m_nTimeOut{30};
  std::atomic<std::int32_t> m_nResult{-1};
  std::atomic<std::int32_t> m_nCurrentRequest{-1};
  std::int32_t m_nPort = 0;  // file request; after request 1 the port that answered
  std::atomic<std::int64_t> m_nStartTimeMs{0};  // monotonic, when the request was posted
  std::atomic<bool> m_bEscaped{false};
  std::string m_strFileText;
  std::string m_strHost;  // file request; after request 1 the address that answered
  std::string m_strPath;
  ServerInfo_c* m_pServer = nullptr;  // not owned
  CharacterInfo_c m_Character;        // for the character login

 private:
  void Run();
  void Post(std::int32_t code);
  std::int32_t TakeRequest();
  void FinishRequest(std::int32_t code);
  void Carry(std::int32_t code);
  void SetStatusIfPending(std::int32_t status);
  void SetStatus(std::int32_t status);
  void Arm(bool armed);
  void ClearServerError();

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
  void ClosedByServer(const char* text);
  // A wait is over: no time-out, no request any more.
  void EndWait();
  void ForgetEarlierEscape();

  VMSocket_c m_Socket;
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

// Start-up and exit.
bool StartWorker();
void StopWorker();
SocketThread_c* Worker();
