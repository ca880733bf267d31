// SPDX-License-Identifier: MIT
#pragma once
// A blocking TCP socket whose connect, send and receive can be cancelled from another
// thread at any moment. Error numbers keep the Windows Sockets numbering for the codes
// the launcher examines, so log lines read the same on every platform.
//   platform::TcpSocket s;
//   if (!s.Create() || !s.Connect("127.0.0.1", 7501)) LogError(Format(s.LastError()));
//   // from another thread: s.CancelBlockingCall();

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum SocketError : int {
  kSockInterrupted = 10004,   // the blocking call was cancelled
  kSockNotConnected = 10057,
  kSockTimedOut = 10060,
  kSockRefused = 10061,
  kSockHostNotFound = 11001,
  kSockTryAgain = 11002,
  kSockNoRecovery = 11003,
  kSockNoData = 11004,
};

// The system's own text for an error number (a Windows Sockets number or an errno).
std::string SocketErrorText(int code);

class TcpSocket {
 public:
  TcpSocket();
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // A new stream socket (closes an open one first).
  bool Create();
  // host: a dotted IPv4 address or a name (looked up, IPv4). Waits at most the send
  // time-out when one is set.
  bool Connect(const std::string& host, int port);
  // Sends the whole buffer: returns len, or -1 with LastError() set.
  int Send(const void* data, std::size_t len);
  // Bytes received, 0 when the peer closed, -1 with LastError() set.
  int Receive(void* data, std::size_t len);
  void Close();
  bool IsOpen() const;
  // A connect, send or receive is waiting right now.
  bool IsBlocking() const;

  // Any thread: ends the waiting call with kSockInterrupted. The cancel holds (every
  // further call fails at once) until ResetCancel(), so one that lands between two
  // calls is not lost.
  void CancelBlockingCall();
  void ResetCancel();
  bool CancelPending() const;

  // 0: no limit. A call that waits longer fails with kSockTimedOut.
  void SetTimeouts(unsigned sendMs, unsigned receiveMs);

  int LastError() const;
  // The local port of an open socket (0 when closed).
  std::uint16_t LocalPort() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
