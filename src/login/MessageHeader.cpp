// SPDX-License-Identifier: MIT
#include "login/MessageHeader.h"

#include <cstring>

#include "login/BinaryStream.h"

namespace {

// Shifts rather than a copy of the integer fix the byte order on every host: 0x0102 is stored as
// 01 02.
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
// Each shifted byte is widened to unsigned first; as an int, a leading byte of 0x80 or more would
// shift into the sign bit.
std::uint32_t Get32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// A fixed-size text field: the text, then zero bytes; a text of the field's size has no zero.
void PutText(std::uint8_t* p, std::size_t field, const std::string& text) {
  // Adds no padding itself: the zeros come from StartRequest, which must run first. Longer text is
  // cut silently.
  std::memcpy(p, text.data(), text.size() < field ? text.size() : field);
}

// 75 becomes 76, while 76 stays 76.
std::size_t RoundUp4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// Must come before any body write, since it clears the whole buffer. That clearing supplies field
// padding, the login key's closing zero and the round-up bytes, which would otherwise carry old
// data.
void StartRequest(std::uint8_t* buf, std::uint16_t sequence, std::uint32_t type, std::size_t length) {
  std::memset(buf, 0, kMessageBufferSize);
  MessageHeader h;
  h.sequence = sequence;
  h.type = type;
  h.length = static_cast<std::uint16_t>(length);
  h.Write(buf);
}

}  // namespace

void MessageHeader::Write(std::uint8_t* out) const {
  out[0] = static_cast<std::uint8_t>(sequence);
  out[1] = static_cast<std::uint8_t>(sequence >> 8);
  Put16(out + 2, messageClass);
  Put16(out + 4, secondWord);
  Put16(out + 6, length);
  Put32(out + 8, firstLong);
  Put32(out + 12, secondLong);
  Put32(out + 16, type);
}

// Needs 20 readable bytes and checks no value: length is whatever the sender put there.
MessageHeader MessageHeader::Read(const std::uint8_t* in) {
  MessageHeader h;
  h.sequence = static_cast<std::uint16_t>(in[0] | (in[1] << 8));
  h.messageClass = Get16(in + 2);
  h.secondWord = Get16(in + 4);
  h.length = Get16(in + 6);
  h.firstLong = Get32(in + 8);
  h.secondLong = Get32(in + 12);
  h.type = Get32(in + 16);
  return h;
}

std::uint16_t NextSequence(std::uint16_t& counter) {
  ++counter;
  // Copied before the reset: from 0xFFFE the call returns 0xFFFF and leaves 0 in the counter.
  std::uint16_t value = counter;
  if (counter == 0xFFFF) counter = 0;
  return value;
}

std::size_t BuildPatchCheck(std::uint8_t* buf, std::uint16_t sequence, const std::string& account,
                            const std::string& localVersion) {
  const std::size_t length = kMessageHeaderSize + 4 + 40 + 20;
  StartRequest(buf, sequence, kMsgCheckIfNeedToPatch, length);
  std::uint8_t* body = buf + kMessageHeaderSize;
  Put32(body, 1);
  PutText(body + 4, 40, account);
  PutText(body + 44, 20, localVersion);
  return length;
}

std::size_t BuildLoginInfo(std::uint8_t* buf, std::uint16_t sequence, const std::string& account,
                           const std::string& loginKey) {
  const std::size_t length = kMessageHeaderSize + 40 + 4 + loginKey.size() + 1;
  // The rounded size is tested because that many bytes are sent. The longest key that fits is 2003
  // bytes (65 + 2003 = 2068); a longer one leaves buf untouched.
  if (RoundUp4(length) > kMessageBufferSize) return 0;
  StartRequest(buf, sequence, kMsgSendLoginInfo, length);
  std::uint8_t* body = buf + kMessageHeaderSize;
  PutText(body, 40, account);
  // The count includes the closing zero, which the copy below leaves to the cleared buffer.
  Put32(body + 40, static_cast<std::uint32_t>(loginKey.size() + 1));
  std::memcpy(body + 44, loginKey.data(), loginKey.size());
  // The header keeps the exact length: a 10-byte key gives 75 there, but 76 bytes are sent.
  return RoundUp4(length);
}

std::size_t BuildDeleteCharacter(std::uint8_t* buf, std::uint16_t sequence, std::uint32_t characterId) {
  const std::size_t length = kMessageHeaderSize + 4;
  StartRequest(buf, sequence, kMsgDeleteCharacter, length);
  Put32(buf + kMessageHeaderSize, characterId);
  return length;
}

std::size_t BuildLoginCharacter(std::uint8_t* buf, std::uint16_t sequence, std::uint32_t characterId,
                                const std::string& dataSource) {
  // Unlike the login key, this text has a 16-bit count and no closing zero; at most 2042 bytes
  // fit.
  const std::size_t length = kMessageHeaderSize + 4 + 2 + dataSource.size();
  // The data-source text may be up to 65535 bytes long, far more than the buffer holds.
  if (dataSource.size() > 0xFFFF || RoundUp4(length) > kMessageBufferSize) return 0;
  StartRequest(buf, sequence, kMsgLoginCharacter, length);
  BinaryStream body(buf + kMessageHeaderSize, kMessageBodySize);
  body.WriteUInt32(characterId);
  body.WriteUInt16(static_cast<std::uint16_t>(dataSource.size()));
  body.Write(dataSource.data(), dataSource.size());
  // One test covers all three writes. On failure buf already holds a header, so callers must heed
  // the 0.
  return body.Error() ? 0 : RoundUp4(length);
}
