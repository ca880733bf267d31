// SPDX-License-Identifier: MIT
#include "login/BinaryStream.h"

#include <cstring>

// A bounds-checked cursor over memory the caller keeps alive and owns. Reads and writes advance
// separate pointers from the same start. The integer helpers go through Read and Write, so the
// range checks and the error code live there and in Skip. The first error is kept and later ones
// do not replace it, so a caller can do a run of reads and test Error() once at the end.
BinaryStream::BinaryStream(void* block, std::size_t size) {
  if (!block) {
    m_nError = kNoBlock;
    return;
  }
  m_pStart = static_cast<std::uint8_t*>(block);
  m_pWrite = m_pStart;
  m_pRead = m_pStart;
  m_pEndData = m_pStart + size;
  m_pEndCapacity = m_pStart + size;
}

BinaryStream::BinaryStream(const void* block, std::size_t size)
    : BinaryStream(const_cast<void*>(block), size) {
  // Set after the delegated constructor has cast const away; Write tests this flag before it
  // touches the block.
  m_bReadOnly = true;
}

bool BinaryStream::Read(void* out, std::size_t n) {
  // On failure neither the cursor nor out changes, and a later, smaller read can still succeed
  // while the error stays set.
  if (!m_pStart || n > Remaining()) {
    if (!m_nError) m_nError = m_pStart ? kReadPastEnd : kNoBlock;
    return false;
  }
  if (n) std::memcpy(out, m_pRead, n);
  m_pRead += n;
  return true;
}

bool BinaryStream::Write(const void* in, std::size_t n) {
  if (!m_pStart || m_bReadOnly || n > static_cast<std::size_t>(m_pEndCapacity - m_pWrite)) {
    if (!m_nError) m_nError = m_pStart ? kWritePastEnd : kNoBlock;
    return false;
  }
  if (n) std::memcpy(m_pWrite, in, n);
  m_pWrite += n;
  if (m_pWrite > m_pEndData) m_pEndData = m_pWrite;
  return true;
}

int BinaryStream::ReadByte() {
  std::uint8_t b;
  return Read(&b, 1) ? b : -1;
}

std::uint32_t BinaryStream::ReadUInt32() {
  std::uint8_t b[4];
  if (!Read(b, 4)) return 0;
  // Bytes 00 00 01 02 give 258.
  return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

std::uint16_t BinaryStream::ReadUInt16() {
  std::uint8_t b[2];
  if (!Read(b, 2)) return 0;
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

bool BinaryStream::WriteUInt32(std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  return Write(b, 4);
}

bool BinaryStream::WriteUInt16(std::uint16_t v) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  return Write(b, 2);
}

bool BinaryStream::Skip(std::size_t n) {
  const std::uint8_t* limit = m_pEndData > m_pEndCapacity ? m_pEndData : m_pEndCapacity;
  if (!m_pStart || n > static_cast<std::size_t>(limit - m_pRead)) {
    if (!m_nError) m_nError = m_pStart ? kReadPastEnd : kNoBlock;
    return false;
  }
  m_pRead += n;
  return true;
}
