// SPDX-License-Identifier: MIT
// The login server's replies as the socket received them (20-byte header, then the body),
// through every reader the worker and the main window use: the error sub-code (33, 13,
// 16), the challenge (36), the character list (14), the play data (23) and the active
// character (78). Each reader runs over a block of exactly the reply's body, so a read
// past it shows.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "login/BinaryStream.h"
#include "login/CharacterInfo_c.h"
#include "login/LoginReplies.h"
#include "login/MessageHeader.h"

namespace {

void ReadEveryForm(const std::uint8_t* body, std::size_t size) {
  {
    BinaryStream s(body, size);  // the sub-code of an error reply
    s.ReadInt32();
  }
  {
    BinaryStream s(body, size);
    const CharacterList list = ReadCharacterList(s);
    fuzz::Check(list.records.size() <= list.count, "no more records than the list's count");
  }
  {
    BinaryStream s(body, size);  // play data: id, address, port, two cookies
    s.ReadUInt32();
    s.ReadUInt32();
    s.ReadUInt16();
    s.ReadUInt32();
    s.ReadUInt32();
  }
  {
    BinaryStream s(body, size);  // active character: waiting time, then its description
    s.ReadInt32();
    CharacterInfo_c info;
    info.Read(s);
    fuzz::Check(info.m_strName.size() < 255 + 32 && info.m_strArea.size() < 255 + 32, "short texts stay short");
  }
  {
    BinaryStream a(body, size), b(body, size), c(body, size);
    const bool subCode = ReadSubCodeBody(a).has_value();
    const bool play = ReadPlayDataBody(b).has_value();
    const bool active = ReadActiveCharacterBody(c).has_value();
    fuzz::Check(ReplyBodyIsWhole(kMsgRefusal, body, size) == subCode, "a whole refusal has its sub-code");
    fuzz::Check(ReplyBodyIsWhole(kMsgPlayData, body, size) == play, "a whole play-data reply reads");
    fuzz::Check(ReplyBodyIsWhole(kMsgCharacterActive, body, size) == active, "a whole active-character reply reads");
    ReplyBodyIsWhole(kMsgPatchAccepted, body, size);
    ReplyBodyIsWhole(kMsgCharacterList, body, size);
  }
  for (std::uint32_t version = 0; version < 6; ++version) {
    BinaryStream s(body, size);
    std::uint32_t playfield = 0;
    std::string error;
    ReadPlayfield(s, version, playfield, error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As the socket holds a reply: a cleared buffer of its own, the bytes that came, and a
  // body that ends where the length field says, or where the bytes ran out.
  std::uint8_t buffer[kMessageBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  const std::size_t received = std::min(size, kMessageBufferSize);
  std::memcpy(buffer, data, received);
  const MessageHeader header = MessageHeader::Read(buffer);
  const std::size_t end = std::min<std::size_t>(header.length, received);

  // The whole buffer, as the readers saw it before replies were bounded; then exactly
  // the body, in a block of its own size.
  ReadEveryForm(buffer + kMessageHeaderSize, kMessageBodySize);
  if (end > kMessageHeaderSize) {
    const std::size_t bodySize = end - kMessageHeaderSize;
    auto exact = std::make_unique<std::uint8_t[]>(bodySize);
    std::memcpy(exact.get(), buffer + kMessageHeaderSize, bodySize);
    ReadEveryForm(exact.get(), bodySize);
  } else {
    ReadEveryForm(buffer + kMessageHeaderSize, 0);
  }
  const std::size_t bodySize = end > kMessageHeaderSize ? end - kMessageHeaderSize : 0;
  fuzz::Check(ReadChallengeBody(buffer + kMessageHeaderSize, bodySize).size() <= std::min(bodySize, kChallengeField),
              "the challenge is at most its field and never past the body");
  return 0;
}
