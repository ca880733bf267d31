// SPDX-License-Identifier: MIT
#include "upkeep/Md5.h"

#include <algorithm>
#include <cstring>

namespace upkeep {
namespace {

// Copying through memcpy lets p sit at any address, as a caller's message bytes may; reading
// through a word pointer would need 4-byte alignment. The bytes 01 02 03 04 give 0x04030201.
inline std::uint32_t Load32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // the platforms this builds for are little-endian, as MD5's words are
}

// s has to stay within 1 to 31, since a shift by 32 is undefined for a 32-bit value; the steps use
// 4 to 23. Rol(0x80000001, 4) gives 0x00000018.
inline std::uint32_t Rol(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Each step's new b is the latest value: everything that does not need it is added to
// a first, and the empty asm keeps the compiler from folding those adds back behind
// the part that does. G's two halves never share a bit, so it is a sum whose c-half is
// ready early; H's c ^ d likewise.
#define KEEP(v) __asm__("" : "+r"(v))
// Where a bit of b is set the result takes c's bit, otherwise d's: d ^ (c ^ d) is c, d ^ 0 is d.
// The step macros read the caller's array x by name and use their arguments several times, so pass
// plain variables.
#define STEPF(a, b, c, d, m, k, s)      \
  do {                                 \
    std::uint32_t t = (c) ^ (d);       \
    a += x[m] + (k);                   \
    KEEP(a);                           \
    a += (d) ^ ((b) & t);              \
    a = Rol(a, s) + (b);               \
  } while (0)
// Here d selects: a set bit takes b's, a clear one takes c's.
#define STEPG(a, b, c, d, m, k, s)      \
  do {                                 \
    a += x[m] + (k) + ((c) & ~(d));    \
    KEEP(a);                           \
    a += (b) & (d);                    \
    a = Rol(a, s) + (b);               \
  } while (0)
#define STEPH(a, b, c, d, m, k, s)      \
  do {                                 \
    std::uint32_t t = (c) ^ (d);       \
    KEEP(t);                           \
    a += x[m] + (k);                   \
    KEEP(a);                           \
    a += (b) ^ t;                      \
    a = Rol(a, s) + (b);               \
  } while (0)
// c ^ (b | ~d), with ~d taken ahead because it does not depend on b.
#define STEPI(a, b, c, d, m, k, s)      \
  do {                                 \
    std::uint32_t t = ~(d);            \
    a += x[m] + (k);                   \
    KEEP(a);                           \
    a += (c) ^ ((b) | t);              \
    a = Rol(a, s) + (b);               \
  } while (0)

}  // namespace

// Continues from the state in h and writes it back, so three blocks and then two give the same as
// five in one call. With blocks 0, h keeps its values and p is not read.
void Md5Blocks(std::uint32_t h[4], const unsigned char* p, std::size_t blocks) {
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  for (std::size_t n = 0; n < blocks; ++n, p += 64) {
    std::uint32_t x[16];
    for (int j = 0; j < 16; ++j) x[j] = Load32(p + 4 * j);
    const std::uint32_t aa = a, bb = b, cc = c, dd = d;
    // The values never move between variables; the argument order turns by one place per step
    // instead and is back at a, b, c, d after four.
    STEPF(a, b, c, d, 0, 0xd76aa478u, 7);
    STEPF(d, a, b, c, 1, 0xe8c7b756u, 12);
    STEPF(c, d, a, b, 2, 0x242070dbu, 17);
    STEPF(b, c, d, a, 3, 0xc1bdceeeu, 22);
    STEPF(a, b, c, d, 4, 0xf57c0fafu, 7);
    STEPF(d, a, b, c, 5, 0x4787c62au, 12);
    STEPF(c, d, a, b, 6, 0xa8304613u, 17);
    STEPF(b, c, d, a, 7, 0xfd469501u, 22);
    STEPF(a, b, c, d, 8, 0x698098d8u, 7);
    STEPF(d, a, b, c, 9, 0x8b44f7afu, 12);
    STEPF(c, d, a, b, 10, 0xffff5bb1u, 17);
    STEPF(b, c, d, a, 11, 0x895cd7beu, 22);
    STEPF(a, b, c, d, 12, 0x6b901122u, 7);
    STEPF(d, a, b, c, 13, 0xfd987193u, 12);
    STEPF(c, d, a, b, 14, 0xa679438eu, 17);
    STEPF(b, c, d, a, 15, 0x49b40821u, 22);
    // From here the word index starts at 1 and goes up by 5 modulo 16: 1, 6, 11, 0.
    STEPG(a, b, c, d, 1, 0xf61e2562u, 5);
    STEPG(d, a, b, c, 6, 0xc040b340u, 9);
    STEPG(c, d, a, b, 11, 0x265e5a51u, 14);
    STEPG(b, c, d, a, 0, 0xe9b6c7aau, 20);
    STEPG(a, b, c, d, 5, 0xd62f105du, 5);
    STEPG(d, a, b, c, 10, 0x02441453u, 9);
    STEPG(c, d, a, b, 15, 0xd8a1e681u, 14);
    STEPG(b, c, d, a, 4, 0xe7d3fbc8u, 20);
    STEPG(a, b, c, d, 9, 0x21e1cde6u, 5);
    STEPG(d, a, b, c, 14, 0xc33707d6u, 9);
    STEPG(c, d, a, b, 3, 0xf4d50d87u, 14);
    STEPG(b, c, d, a, 8, 0x455a14edu, 20);
    STEPG(a, b, c, d, 13, 0xa9e3e905u, 5);
    STEPG(d, a, b, c, 2, 0xfcefa3f8u, 9);
    STEPG(c, d, a, b, 7, 0x676f02d9u, 14);
    STEPG(b, c, d, a, 12, 0x8d2a4c8au, 20);
    // Starts at 5 and goes up by 3: 5, 8, 11, 14, 1.
    STEPH(a, b, c, d, 5, 0xfffa3942u, 4);
    STEPH(d, a, b, c, 8, 0x8771f681u, 11);
    STEPH(c, d, a, b, 11, 0x6d9d6122u, 16);
    STEPH(b, c, d, a, 14, 0xfde5380cu, 23);
    STEPH(a, b, c, d, 1, 0xa4beea44u, 4);
    STEPH(d, a, b, c, 4, 0x4bdecfa9u, 11);
    STEPH(c, d, a, b, 7, 0xf6bb4b60u, 16);
    STEPH(b, c, d, a, 10, 0xbebfbc70u, 23);
    STEPH(a, b, c, d, 13, 0x289b7ec6u, 4);
    STEPH(d, a, b, c, 0, 0xeaa127fau, 11);
    STEPH(c, d, a, b, 3, 0xd4ef3085u, 16);
    STEPH(b, c, d, a, 6, 0x04881d05u, 23);
    STEPH(a, b, c, d, 9, 0xd9d4d039u, 4);
    STEPH(d, a, b, c, 12, 0xe6db99e5u, 11);
    STEPH(c, d, a, b, 15, 0x1fa27cf8u, 16);
    STEPH(b, c, d, a, 2, 0xc4ac5665u, 23);
    // Starts at 0 and goes up by 7: 0, 7, 14, 5.
    STEPI(a, b, c, d, 0, 0xf4292244u, 6);
    STEPI(d, a, b, c, 7, 0x432aff97u, 10);
    STEPI(c, d, a, b, 14, 0xab9423a7u, 15);
    STEPI(b, c, d, a, 5, 0xfc93a039u, 21);
    STEPI(a, b, c, d, 12, 0x655b59c3u, 6);
    STEPI(d, a, b, c, 3, 0x8f0ccc92u, 10);
    STEPI(c, d, a, b, 10, 0xffeff47du, 15);
    STEPI(b, c, d, a, 1, 0x85845dd1u, 21);
    STEPI(a, b, c, d, 8, 0x6fa87e4fu, 6);
    STEPI(d, a, b, c, 15, 0xfe2ce6e0u, 10);
    STEPI(c, d, a, b, 6, 0xa3014314u, 15);
    STEPI(b, c, d, a, 13, 0x4e0811a1u, 21);
    STEPI(a, b, c, d, 4, 0xf7537e82u, 6);
    STEPI(d, a, b, c, 11, 0xbd3af235u, 10);
    STEPI(c, d, a, b, 2, 0x2ad7d2bbu, 15);
    STEPI(b, c, d, a, 9, 0xeb86d391u, 21);
    a += aa, b += bb, c += cc, d += dd;
  }
  h[0] = a, h[1] = b, h[2] = c, h[3] = d;
}

void Md5Init(std::uint32_t h[4]) {
  h[0] = 0x67452301u, h[1] = 0xefcdab89u, h[2] = 0x98badcfeu, h[3] = 0x10325476u;
}

// Works on a copy of h, so the running state survives and Md5::Final can be const. tailSize must
// be below 64, and total has to include the tail.
void Md5Finish(const std::uint32_t h[4], const unsigned char* tail, std::size_t tailSize, std::uint64_t total,
               unsigned char digest[16]) {
  std::uint32_t s[4] = {h[0], h[1], h[2], h[3]};
  unsigned char pad[128] = {};
  std::memcpy(pad, tail, tailSize);
  pad[tailSize] = 0x80;
  // The 0x80 marker and the 8-byte length must fit behind the tail: 55 + 1 + 8 fills one block
  // exactly, while a tail of 56 needs a second.
  const std::size_t size = tailSize < 56 ? 64 : 128;
  const std::uint64_t bits = total << 3;
  // The length goes in lowest byte first: a 3-byte message has 24 bits, so pad[56] is 0x18 and the
  // seven bytes after it are 0.
  for (int i = 0; i < 8; ++i) pad[size - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
  Md5Blocks(s, pad, size / 64);
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 4; ++i) digest[4 * w + i] = static_cast<unsigned char>(s[w] >> (8 * i));
}

// Between calls m_tail holds fewer than 64 bytes. 100 bytes run one block and leave 36; 50 more
// fill that block with 28 and leave 22.
void Md5::Update(const unsigned char* data, std::size_t size) {
  m_total += size;
  if (m_tailSize > 0) {
    const std::size_t take = std::min<std::size_t>(64 - m_tailSize, size);
    std::memcpy(m_tail + m_tailSize, data, take);
    m_tailSize += take, data += take, size -= take;
    // The input is used up here. Going on would set m_tailSize to 0 and lose the bytes gathered so
    // far.
    if (m_tailSize < 64) return;
    Md5Blocks(m_h, m_tail, 1);
    m_tailSize = 0;
  }
  // Whole blocks are hashed straight from the caller's memory; the tail is empty by now, so the
  // rest may overwrite it from the start.
  Md5Blocks(m_h, data, size / 64);
  data += size / 64 * 64;
  m_tailSize = size % 64;
  std::memcpy(m_tail, data, m_tailSize);
}

}  // namespace upkeep
