// SPDX-License-Identifier: MIT
#pragma once
// The launcher's one TCP connection: the login-server exchanges and plain HTTP/1.0
// fetches of small text files. Runs on the worker's thread; only CancelAndMarkAborted
// is called from the window's thread.
//   VMSocket_c sock; sock.SetOwner(&worker);
//   sock.SetServer(&server);
//   if (sock.ConnectToServer() && sock.CheckIfNeedToPatch(login, version, onClosed, onReply)) ...

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "login/LoginRequest.h"
#include "login/MessageHeader.h"

class CharacterInfo_c;
namespace platform {
class TcpSocket;
}

// What the exchanges need from the worker that owns the socket.
class VMSocketOwner {
 public:
  virtual ~VMSocketOwner() = default;
  virtual void SetTimeout(int seconds) = 0;
  virtual void ClearTimeoutFlag() = 0;  // the waiting side stops timing the request
  // The worker's handlers of the deletion and the character login.
  virtual void OnDeleteReply(int lastError) = 0;
  virtual void OnDeleteClosed(int lastError) = 0;
  virtual void OnCharacterLoginReply(int lastError) = 0;
  virtual void OnCharacterLoginClosed(int lastError) = 0;
};

class VMSocket_c {
 public:
  using Handler = std::function<void(int lastError)>;

  VMSocket_c();
  ~VMSocket_c();
  VMSocket_c(const VMSocket_c&) = delete;
  VMSocket_c& operator=(const VMSocket_c&) = delete;

  void SetOwner(VMSocketOwner* owner) { m_pOwner = owner; }  // not owned, may be null
  // Picks the first candidate address; the product uses a pseudo-random number.
  void SetRandom(std::function<unsigned()> random) { m_random = std::move(random); }

  // --- connection -------------------------------------------------------------------
  void SetServer(LoginServer* server);  // not owned
  bool ConnectToServer();
  // Any thread: ends the blocking call in progress and marks the socket aborted. The
  // abort holds until ResetAbort (the worker calls it when it takes a new request).
  void CancelAndMarkAborted();
  void ResetAbort();
  bool IsAborted() const;

  // --- HTTP ---------------------------------------------------------------------------
  bool GetFileContents(const std::string& host, int port, const std::string& path, std::string& out);
  // Parses a response header; returns the content length, 0 for failure. header is
  // lower-cased in place for a 200 or 206 reply; bodyOffset is -1 without "\r\n\r\n".
  static int GetLength(std::string& header, std::string& status, int& bodyOffset);

  // --- login exchanges ----------------------------------------------------------------
  // Each exchange is handed the login and the version: a new connection made during it
  // sends them again (patch check, then login). Nothing of them is kept afterwards.
  bool CheckIfNeedToPatch(const LoginCredentials& login, const std::string& localVersion, Handler onClosed,
                          Handler onReply);
  bool SendLoginInfo(const LoginCredentials& login, const std::string& localVersion, Handler onClosed,
                     Handler onReply);
  bool DeleteCharacter(const LoginCredentials& login, const std::string& localVersion, std::uint32_t characterId);
  bool LoginCharacter(const LoginCredentials& login, const std::string& localVersion, const CharacterInfo_c& character,
                      const std::string& dataSource);

  // The last reply: header already in host order, body as long as its length field
  // says (and no longer than what arrived).
  const MessageHeader& ReplyHeader() const { return m_ReplyHeader; }
  const std::uint8_t* ReplyBody() const { return m_Reply + kMessageHeaderSize; }
  std::size_t ReplyBodySize() const { return m_nReplyBodySize; }

  // --- the framework socket's own operations ------------------------------------------
  bool Create();
  bool Connect(const std::string& host, int port);
  void Close();
  bool IsOpen() const;
  bool IsBlocking() const;
  void SetTimeouts(unsigned sendMs, unsigned receiveMs);
  int LastError() const { return m_nLastError.load(); }

  // A login server that closes every connection is not asked again and again: each
  // request reconnects at most kMaxReconnects times, after a pause that doubles from
  // kFirstReconnectPauseMs up to kMaxReconnectPauseMs (on the launcher's clock). The
  // pauses add up to 3.1 s, within the shortest time-out the settings allow (5 s): the
  // window's progress ends a request at its time-out without a word to the player.
  static constexpr int kMaxReconnects = 5;
  static constexpr unsigned kFirstReconnectPauseMs = 100;
  static constexpr unsigned kMaxReconnectPauseMs = 2000;
  // The last request ended because the server kept closing the connection.
  bool KeptClosing() const { return m_bKeptClosing; }
  // The challenge of this connection's last patch check answer (reply 36): the login key
  // of the login that follows is made with it.
  const std::string& Challenge() const { return m_strChallenge; }

  std::string m_strHost;
  std::int32_t m_nPort = 0;
  std::int32_t m_nReserved1 = 0;
  std::int32_t m_nReserved2 = 0;
  std::uint8_t m_Buffer[kMessageBufferSize] = {};  // the request being sent
  // Replies are received apart from the request, so no reader can take the request's
  // bytes for part of a reply.
  std::uint8_t m_Reply[kMessageBufferSize] = {};
  LoginServer* m_pServer = nullptr;  // not owned
  std::atomic<bool> m_bAborted{false};
  std::uint16_t m_nSequence = 0;

 private:
  enum class Receive { Reply, Closed, Failed, Oversized, Aborted };
  // What a reconnection must restore before the request is sent again.
  enum class Redo { Nothing, PatchCheck, Login };
  // How a failed send or reception is logged: "error - <text> (<code>)", the same with
  // its cause after it, or "info - GetLastError returned <code>".
  enum class Report { Error, ErrorWithCause, Info };
  // One request to the login server and its reply, as each exchange takes them.
  struct Exchange;
  void ClearAborted();
  bool SendAll(std::size_t n);
  bool RunExchange(const Exchange& x);
  void LogFailure(const Exchange& x, const char* call, Report report, const char* cause);
  // The owner's handler, for an exchange that tells the owner; none without an owner.
  Handler OwnerHandler(void (VMSocketOwner::*handler)(int lastError)) const;
  Receive ReceiveReply();
  // Takes the header of the reply that arrived; the challenge of a reply 36 is kept.
  void AcceptReply(bool patchOrLogin);
  bool Reconnect(const Exchange& x);
  // The pause before a reconnection; false when the request was aborted meanwhile.
  bool PauseBeforeReconnecting(unsigned ms);
  // Tells a request's handler that the connection closed; an aborted request tells nobody.
  void NotifyClosed(const Handler& onClosed);
  void SetLastError(int code) { m_nLastError.store(code); }

  std::unique_ptr<platform::TcpSocket> m_pSocket;
  VMSocketOwner* m_pOwner = nullptr;
  std::function<unsigned()> m_random;
  MessageHeader m_ReplyHeader;
  std::size_t m_nReplyReceived = 0;
  std::size_t m_nReplyBodySize = 0;
  std::atomic<int> m_nLastError{0};
  // Of the request: the exchanges a reconnection runs count against the same limit.
  int m_nExchangeDepth = 0;
  int m_nReconnects = 0;
  bool m_bKeptClosing = false;
  std::string m_strChallenge;
};
