// SPDX-License-Identifier: MIT
#pragma once
// What a login request carries in (the server it goes to, the account it logs in) and
// the one result each request hands back when its wait is over.
//   LoginServer server{entry.m_strConnect, entry.m_Ports};
//   worker.CheckIfNeedToPatch(server, credentials, localVersion);

#include <cstdint>
#include <string>
#include <vector>

#include "login/BinaryStream.h"
#include "login/LoginShared.h"
#include "login/MessageHeader.h"

// A login server as the connection sees it. Connecting moves the port that answered to
// the front and keeps the address and the port that answered.
struct LoginServer {
  std::string m_strConnect;           // host name or dotted address; the address that answered
  std::vector<std::int32_t> m_Ports;  // the port that answered last is moved to the front
  std::int32_t m_nConnectedPort = 0;
};

// The account and password of one login, from the Login press to the client's start.
// A connection made anew sends them again: each worker request takes its own copy,
// wiped when the request ends, and hands its exchanges a reference. Never logged.
struct LoginCredentials {
  std::string account;
  std::string password;
  // Overwrites both, so the login does not linger in memory; a login going out of scope
  // does it too.
  void Wipe();
  ~LoginCredentials() { Wipe(); }
};

// How a login request (patch check, login, removal, character login) ended.
struct LoginResult {
  std::int32_t status = kStatusPending;  // a LoginStatus value
  // The server's answer when it was an error: its message type (0: none) and sub-code.
  std::int32_t serverErrorCode = 0;
  std::int32_t serverErrorSubCode = -1;
  // After the patch check: the server as connected (address and port that answered).
  LoginServer server;
  // After the statuses 4, 9 and 12: the reply's header and body.
  MessageHeader replyHeader;
  std::vector<std::uint8_t> reply;
  // Ends where the reply ends: reading past it fails instead of taking other bytes.
  BinaryStream ReplyStream() const { return BinaryStream(reply.data(), reply.size()); }
};

// How a file request or a connection test ended.
struct RequestResult {
  bool ok = false;
  std::string fileText;  // a file request's text
  LoginServer server;    // a connection test's server as connected
};

// Overwrites a secret's bytes before it is emptied.
void OverwriteText(std::string& text);
// Hands a secret on: the copy is returned and the original overwritten.
std::string TakeText(std::string& text);
