// SPDX-License-Identifier: MIT
#pragma once
// The 20-byte header of every login-server message and the builders of the four
// requests. Pure functions over bytes: VMSocket_c only moves them.
//   std::uint8_t buf[kMessageBufferSize];
//   std::size_t n = BuildDeleteCharacter(buf, NextSequence(counter), 1234);  // 24 bytes to send

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kMessageHeaderSize = 20;
inline constexpr std::size_t kMessageBodySize = 2048;
inline constexpr std::size_t kMessageBufferSize = kMessageHeaderSize + kMessageBodySize;
static_assert(kMessageBufferSize == 2068);

enum MessageType : std::uint32_t {
  // requests
  kMsgCheckIfNeedToPatch = 34,
  kMsgSendLoginInfo = 37,
  kMsgDeleteCharacter = 20,
  kMsgLoginCharacter = 22,
  // replies
  kMsgPatchAccepted = 36,   // body: the challenge
  kMsgPatchRefused = 35,
  kMsgRefusal = 33,         // body: 32-bit sub-code
  kMsgError13 = 13,         // body: 32-bit sub-code
  kMsgError16 = 16,         // body: 32-bit sub-code
  kMsgCharacterList = 14,
  kMsgPlayData = 23,        // id, address, port, cookie 1, cookie 2
  kMsgCharacterActive = 78, // waiting time, CharacterInfo_c
  kMsgLoginOther = 17,
  kMsgCharacterDeleted = 21,
};

struct MessageHeader {
  std::uint16_t sequence = 0;
  std::uint16_t messageClass = 1;
  std::uint16_t secondWord = 1;
  std::uint16_t length = 0;  // header and body
  std::uint32_t firstLong = 0;
  std::uint32_t secondLong = 1;
  std::uint32_t type = 0;

  // Wire form: sequence least significant byte first, every other field most
  // significant byte first.
  void Write(std::uint8_t* out) const;
  static MessageHeader Read(const std::uint8_t* in);
};

// The sequence rule: the counter goes up by one and its new value is sent; after 0xFFFF
// it starts again, so the next request carries 1. A new connection sets the counter to 0.
std::uint16_t NextSequence(std::uint16_t& counter);

// Each builder writes the whole request into buf (kMessageBufferSize bytes) and returns
// the number of bytes to send, or 0 when the request does not fit the buffer.
// Request 34: 84 bytes; account 40 bytes, version 20 bytes, zero-filled.
std::size_t BuildPatchCheck(std::uint8_t* buf, std::uint16_t sequence, const std::string& account,
                            const std::string& localVersion);
// Request 37: length 65 + L, sent rounded up to a multiple of 4.
std::size_t BuildLoginInfo(std::uint8_t* buf, std::uint16_t sequence, const std::string& account,
                           const std::string& loginKey);
// Request 20: 24 bytes.
std::size_t BuildDeleteCharacter(std::uint8_t* buf, std::uint16_t sequence, std::uint32_t characterId);
// Request 22: length 26 + D, sent rounded up to a multiple of 4.
std::size_t BuildLoginCharacter(std::uint8_t* buf, std::uint16_t sequence, std::uint32_t characterId,
                                const std::string& dataSource);
