// SPDX-License-Identifier: MIT
#pragma once
// A cursor over a memory block the caller owns (the 2048 body bytes of the message
// buffer). Numbers are most significant byte first. Errors stick: 3 read past the end,
// 4 no block, 5 write past the capacity (the block never grows).
//   BinaryStream s(worker->ReplyBody(), kMessageBodySize);
//   std::uint32_t count = s.ReadUInt32();
//   if (s.Error()) ...

#include <cstddef>
#include <cstdint>

class BinaryStream {
 public:
  enum : int { kNoError = 0, kReadPastEnd = 3, kNoBlock = 4, kWritePastEnd = 5 };

  BinaryStream(void* block, std::size_t size);
  // A block that is only read: every write fails with kWritePastEnd.
  BinaryStream(const void* block, std::size_t size);

  bool Read(void* out, std::size_t n);
  bool Write(const void* in, std::size_t n);
  int ReadByte();  // -1 at the end of data
  std::uint32_t ReadUInt32();  // 0 when the read fails
  std::int32_t ReadInt32() { return static_cast<std::int32_t>(ReadUInt32()); }
  std::uint16_t ReadUInt16();
  bool WriteUInt32(std::uint32_t v);
  bool WriteUInt16(std::uint16_t v);
  bool Skip(std::size_t n);

  std::size_t Size() const { return static_cast<std::size_t>(m_pWrite - m_pStart); }  // bytes written
  std::size_t ReadPosition() const { return static_cast<std::size_t>(m_pRead - m_pStart); }
  std::size_t Remaining() const { return static_cast<std::size_t>(m_pEndData - m_pRead); }
  int Error() const { return m_nError; }

 private:
  std::uint8_t* m_pStart = nullptr;
  std::uint8_t* m_pWrite = nullptr;
  const std::uint8_t* m_pRead = nullptr;
  std::uint8_t* m_pEndData = nullptr;
  std::uint8_t* m_pEndCapacity = nullptr;
  int m_nError = kNoError;
  bool m_bReadOnly = false;
};
