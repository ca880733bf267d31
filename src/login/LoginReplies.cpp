// SPDX-License-Identifier: MIT
#include "login/LoginReplies.h"

#include <algorithm>

#include "login/BinaryStream.h"
#include "login/MessageHeader.h"

// Turns reply bodies into values and checks the stream-based ones by running those same readers.
// The stream readers take fields in wire order and test the stream's error state at the end, so a
// half-filled struct is not handed out. The check opens a stream of its own, so it moves no
// caller's read position.
std::string ReadChallengeBody(const std::uint8_t* body, std::size_t size) {
  const std::size_t field = std::min(size, kChallengeField);
  // Without a zero byte, find returns the field's end: 10 bytes with none give a 10-character
  // text.
  const std::uint8_t* end = std::find(body, body + field, 0);
  return std::string(reinterpret_cast<const char*>(body), static_cast<std::size_t>(end - body));
}

std::optional<std::int32_t> ReadSubCodeBody(BinaryStream& s) {
  const std::int32_t v = s.ReadInt32();
  if (s.Error()) return std::nullopt;
  return v;
}

std::optional<PlayData> ReadPlayDataBody(BinaryStream& s) {
  PlayData d;
  d.characterId = s.ReadUInt32();
  d.address = s.ReadUInt32();
  d.port = s.ReadUInt16();
  d.c1 = s.ReadUInt32();
  d.c2 = s.ReadUInt32();
  if (s.Error()) return std::nullopt;
  return d;
}

std::optional<ActiveCharacter> ReadActiveCharacterBody(BinaryStream& s) {
  ActiveCharacter a;
  a.seconds = s.ReadInt32();
  if (!a.info.Read(s) || s.Error()) return std::nullopt;
  return a;
}

bool ReplyBodyIsWhole(std::uint32_t type, const std::uint8_t* body, std::size_t size) {
  BinaryStream s(static_cast<const void*>(body), size);
  switch (type) {
    case kMsgPatchAccepted: {
      const std::size_t field = std::min(size, kChallengeField);
      // A full field passes even without a zero. A shorter body needs one, so an empty body fails.
      return size >= kChallengeField || std::find(body, body + field, 0) != body + field;
    }
    case kMsgRefusal:
    case kMsgError13:
    case kMsgError16:
      return ReadSubCodeBody(s).has_value();
    case kMsgCharacterList: {
      const CharacterList list = ReadCharacterList(s);
      return list.complete || !list.error.empty();
    }
    case kMsgPlayData:
      return ReadPlayDataBody(s).has_value();
    case kMsgCharacterActive:
      return ReadActiveCharacterBody(s).has_value();
    default:
      return true;
  }
}
