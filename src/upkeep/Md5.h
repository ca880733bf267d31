// SPDX-License-Identifier: MIT
#pragma once
// MD5 (RFC 1321) of one message, the launcher's own: its steps keep everything that does
// not wait on the previous step off the chain of dependent instructions, which hashes
// one file a few percent faster than libcrypto here, and is a library less at start-up.
//   upkeep::Md5 m; m.Update(p, n); unsigned char d[16]; m.Final(d);

#include <cstddef>
#include <cstdint>

namespace upkeep {

// The chaining words a, b, c, d before the first block.
void Md5Init(std::uint32_t h[4]);
// Runs whole 64-byte blocks.
void Md5Blocks(std::uint32_t h[4], const unsigned char* data, std::size_t blocks);
// The digest after `total` message bytes, of which the last `tailSize` (fewer than a
// block) are at tail and the ones before went through Md5Blocks.
void Md5Finish(const std::uint32_t h[4], const unsigned char* tail, std::size_t tailSize, std::uint64_t total,
               unsigned char digest[16]);

class Md5 {
 public:
  Md5() { Md5Init(m_h); }
  void Update(const unsigned char* data, std::size_t size);
  void Final(unsigned char digest[16]) const { Md5Finish(m_h, m_tail, m_tailSize, m_total, digest); }

 private:
  std::uint32_t m_h[4];
  unsigned char m_tail[64];
  std::size_t m_tailSize = 0;
  std::uint64_t m_total = 0;
};

}  // namespace upkeep
