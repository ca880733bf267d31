// SPDX-License-Identifier: MIT
#pragma once
// The readers of the login server's reply bodies. Each reads from a stream that ends
// where the reply ends (its length field), and says when the body is too short for what
// the reply type carries; a fuzz target or a test hands them bytes directly.
//   BinaryStream s(body, bodySize);
//   if (std::optional<PlayData> play = ReadPlayDataBody(s)) Launch(*play);

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "login/CharacterInfo_c.h"

class BinaryStream;

// The answer to a character login (reply 23): where the client joins the game, and with what.
struct PlayData {
  std::uint32_t characterId = 0;
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  std::uint32_t c1 = 0;
  std::uint32_t c2 = 0;
};

// A character the server still has active (reply 78).
struct ActiveCharacter {
  std::int32_t seconds = 0;
  CharacterInfo_c info;
};

// The challenge of a patch check answer (36): the text up to its zero byte, at most the
// 33 bytes of its field and never past the body's end.
inline constexpr std::size_t kChallengeField = 33;
std::string ReadChallengeBody(const std::uint8_t* body, std::size_t size);

// The 32-bit value of a refusal (33, 13, 16).
std::optional<std::int32_t> ReadSubCodeBody(BinaryStream& s);
std::optional<PlayData> ReadPlayDataBody(BinaryStream& s);
std::optional<ActiveCharacter> ReadActiveCharacterBody(BinaryStream& s);

// Whether a reply of this type holds all that its reader needs: the challenge up to its
// zero byte (36), the sub-code (33, 13, 16), the whole character list (14; a list that
// stops at a bad playfield proxy counts as read, its reader reports that), the play data
// (23) and the active character (78). Types without a body, or unknown, need nothing.
bool ReplyBodyIsWhole(std::uint32_t type, const std::uint8_t* body, std::size_t size);
