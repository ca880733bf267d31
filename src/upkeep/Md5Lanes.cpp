// SPDX-License-Identifier: MIT
#include "upkeep/Md5Lanes.h"

// Only intrinsics in this file: its functions are compiled for AVX2 / AVX-512 and must
// not emit shared inline library code that a plain processor might end up calling.
#include <immintrin.h>

// GCC 12 takes the deliberately undefined pass-through operand of the AVX-512 intrinsics
// for an uninitialised read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace upkeep {
namespace {

// The round functions for eight lanes at once, giving the same values as the STEP macros of the
// one-message code. In F8 the bits of b choose between c (set) and d (clear).
#define F8(b, c, d) _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)))
// The same selection with d choosing: a set bit gives c ^ (b ^ c), which is b, and a clear one
// leaves c.
#define G8(b, c, d) _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)))
#define H8(b, c, d) _mm256_xor_si256(_mm256_xor_si256(b, c), d)
// AVX2 has no vector NOT, so ~d is made by an xor with all-one bits. The macro takes these from a
// local named ones, which the function using it must define.
#define I8(b, c, d) _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, ones)))
// One step for eight lanes; f is the name of one of the macros above. The cast only satisfies the
// intrinsic's int parameter and keeps the constant's bits. AVX2 has no 32-bit rotate, so two
// shifts are joined by an or; both need the finished sum, which is why the additions are a
// statement of their own.
#define MD5_STEP8(f, a, b, c, d, xk, t, s)                                                         \
  do {                                                                                             \
    a = _mm256_add_epi32(a, _mm256_add_epi32(f(b, c, d), _mm256_add_epi32(xk, _mm256_set1_epi32(static_cast<int>(t))))); \
    a = _mm256_add_epi32(_mm256_or_si256(_mm256_slli_epi32(a, s), _mm256_srli_epi32(a, 32 - s)), b); \
  } while (0)

// Rows r[l] hold eight words of lane l; out[j] gets word j of every lane.
__attribute__((target("avx2"), always_inline)) inline void Transpose8(const __m256i* r, __m256i* out) {
  // First stage: words of neighbouring lanes are interleaved. The unpack instructions work inside
  // each 128-bit half, so t0 holds words 0 and 1 of lanes 0 and 1 in its low half and words 4 and
  // 5 in its high half; t1 holds words 2, 3 and 6, 7.
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  // Second stage: pairs become groups of four lanes. u0 has word 0 of lanes 0 to 3 in its low half
  // and word 4 in its high half; u4 has the same words of lanes 4 to 7.
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  // Last stage: 0x20 joins the two low halves and 0x31 the two high ones, which is why outputs
  // come in pairs four apart: u0 and u4 give word 0 and word 4 of the eight lanes.
  out[0] = _mm256_permute2x128_si256(u0, u4, 0x20), out[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  out[1] = _mm256_permute2x128_si256(u1, u5, 0x20), out[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  out[2] = _mm256_permute2x128_si256(u2, u6, 0x20), out[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  out[3] = _mm256_permute2x128_si256(u3, u7, 0x20), out[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// state is grouped by chaining word, not by lane: eight a, eight b, eight c, eight d, so word w of
// lane l is state[8 * w + l]. The lanes run in step for the same number of blocks, so blocks * 64
// bytes must be readable at base + offsets[l] even for a lane whose result is not wanted. Padding
// is not added here; it has to be in the data already.
__attribute__((target("avx2"))) void Blocks8(std::uint32_t* state, const unsigned char* base,
                                             const std::int32_t* offsets, std::size_t blocks) {
  // Looks unused but is read by the I8 macro.
  const __m256i ones = _mm256_set1_epi32(-1);
  // Unaligned loads, so state needs no more than the alignment of its 32-bit words.
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 0));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 8));
  __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 16));
  __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 24));
  const unsigned char* lane[8];
  for (int l = 0; l < 8; ++l) lane[l] = base + offsets[l];
  for (std::size_t blk = 0; blk < blocks; ++blk) {
    // Each lane's block is two contiguous loads; a transpose turns the eight rows into
    // the sixteen message words across the lanes. Sixteen gathers a block made the
    // kernel about a quarter slower.
    __m256i x[16];
    // For block 2, half 1 reads bytes 160 to 191 of a lane's message and fills x[8] to x[15]; half
    // 0 reads bytes 128 to 159 for x[0] to x[7].
    const std::size_t at = blk * 64;
    for (int half = 0; half < 2; ++half) {
      __m256i r[8];
      for (int l = 0; l < 8; ++l) r[l] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lane[l] + at + 32 * half));
      Transpose8(r, x + 8 * half);
    }
    const __m256i aa = a, bb = b, cc = c, dd = d;
  // Word order, constants and rotations of the 64 steps must stay equal to those in Md5Blocks and
  // Blocks16, or a file's digest would depend on the processor it is hashed on.
  MD5_STEP8(F8, a, b, c, d, x[0], 0xd76aa478u, 7);
  MD5_STEP8(F8, d, a, b, c, x[1], 0xe8c7b756u, 12);
  MD5_STEP8(F8, c, d, a, b, x[2], 0x242070dbu, 17);
  MD5_STEP8(F8, b, c, d, a, x[3], 0xc1bdceeeu, 22);
  MD5_STEP8(F8, a, b, c, d, x[4], 0xf57c0fafu, 7);
  MD5_STEP8(F8, d, a, b, c, x[5], 0x4787c62au, 12);
  MD5_STEP8(F8, c, d, a, b, x[6], 0xa8304613u, 17);
  MD5_STEP8(F8, b, c, d, a, x[7], 0xfd469501u, 22);
  MD5_STEP8(F8, a, b, c, d, x[8], 0x698098d8u, 7);
  MD5_STEP8(F8, d, a, b, c, x[9], 0x8b44f7afu, 12);
  MD5_STEP8(F8, c, d, a, b, x[10], 0xffff5bb1u, 17);
  MD5_STEP8(F8, b, c, d, a, x[11], 0x895cd7beu, 22);
  MD5_STEP8(F8, a, b, c, d, x[12], 0x6b901122u, 7);
  MD5_STEP8(F8, d, a, b, c, x[13], 0xfd987193u, 12);
  MD5_STEP8(F8, c, d, a, b, x[14], 0xa679438eu, 17);
  MD5_STEP8(F8, b, c, d, a, x[15], 0x49b40821u, 22);
  // Step j of this round, counted from 0, takes word (5j + 1) mod 16: j = 3 gives 16, so x[0].
  MD5_STEP8(G8, a, b, c, d, x[1], 0xf61e2562u, 5);
  MD5_STEP8(G8, d, a, b, c, x[6], 0xc040b340u, 9);
  MD5_STEP8(G8, c, d, a, b, x[11], 0x265e5a51u, 14);
  MD5_STEP8(G8, b, c, d, a, x[0], 0xe9b6c7aau, 20);
  MD5_STEP8(G8, a, b, c, d, x[5], 0xd62f105du, 5);
  MD5_STEP8(G8, d, a, b, c, x[10], 0x02441453u, 9);
  MD5_STEP8(G8, c, d, a, b, x[15], 0xd8a1e681u, 14);
  MD5_STEP8(G8, b, c, d, a, x[4], 0xe7d3fbc8u, 20);
  MD5_STEP8(G8, a, b, c, d, x[9], 0x21e1cde6u, 5);
  MD5_STEP8(G8, d, a, b, c, x[14], 0xc33707d6u, 9);
  MD5_STEP8(G8, c, d, a, b, x[3], 0xf4d50d87u, 14);
  MD5_STEP8(G8, b, c, d, a, x[8], 0x455a14edu, 20);
  MD5_STEP8(G8, a, b, c, d, x[13], 0xa9e3e905u, 5);
  MD5_STEP8(G8, d, a, b, c, x[2], 0xfcefa3f8u, 9);
  MD5_STEP8(G8, c, d, a, b, x[7], 0x676f02d9u, 14);
  MD5_STEP8(G8, b, c, d, a, x[12], 0x8d2a4c8au, 20);
  // Word (3j + 5) mod 16: j = 4 gives 17, so x[1].
  MD5_STEP8(H8, a, b, c, d, x[5], 0xfffa3942u, 4);
  MD5_STEP8(H8, d, a, b, c, x[8], 0x8771f681u, 11);
  MD5_STEP8(H8, c, d, a, b, x[11], 0x6d9d6122u, 16);
  MD5_STEP8(H8, b, c, d, a, x[14], 0xfde5380cu, 23);
  MD5_STEP8(H8, a, b, c, d, x[1], 0xa4beea44u, 4);
  MD5_STEP8(H8, d, a, b, c, x[4], 0x4bdecfa9u, 11);
  MD5_STEP8(H8, c, d, a, b, x[7], 0xf6bb4b60u, 16);
  MD5_STEP8(H8, b, c, d, a, x[10], 0xbebfbc70u, 23);
  MD5_STEP8(H8, a, b, c, d, x[13], 0x289b7ec6u, 4);
  MD5_STEP8(H8, d, a, b, c, x[0], 0xeaa127fau, 11);
  MD5_STEP8(H8, c, d, a, b, x[3], 0xd4ef3085u, 16);
  MD5_STEP8(H8, b, c, d, a, x[6], 0x04881d05u, 23);
  MD5_STEP8(H8, a, b, c, d, x[9], 0xd9d4d039u, 4);
  MD5_STEP8(H8, d, a, b, c, x[12], 0xe6db99e5u, 11);
  MD5_STEP8(H8, c, d, a, b, x[15], 0x1fa27cf8u, 16);
  MD5_STEP8(H8, b, c, d, a, x[2], 0xc4ac5665u, 23);
  // Word 7j mod 16: j = 3 gives 21, so x[5].
  MD5_STEP8(I8, a, b, c, d, x[0], 0xf4292244u, 6);
  MD5_STEP8(I8, d, a, b, c, x[7], 0x432aff97u, 10);
  MD5_STEP8(I8, c, d, a, b, x[14], 0xab9423a7u, 15);
  MD5_STEP8(I8, b, c, d, a, x[5], 0xfc93a039u, 21);
  MD5_STEP8(I8, a, b, c, d, x[12], 0x655b59c3u, 6);
  MD5_STEP8(I8, d, a, b, c, x[3], 0x8f0ccc92u, 10);
  MD5_STEP8(I8, c, d, a, b, x[10], 0xffeff47du, 15);
  MD5_STEP8(I8, b, c, d, a, x[1], 0x85845dd1u, 21);
  MD5_STEP8(I8, a, b, c, d, x[8], 0x6fa87e4fu, 6);
  MD5_STEP8(I8, d, a, b, c, x[15], 0xfe2ce6e0u, 10);
  MD5_STEP8(I8, c, d, a, b, x[6], 0xa3014314u, 15);
  MD5_STEP8(I8, b, c, d, a, x[13], 0x4e0811a1u, 21);
  MD5_STEP8(I8, a, b, c, d, x[4], 0xf7537e82u, 6);
  MD5_STEP8(I8, d, a, b, c, x[11], 0xbd3af235u, 10);
  MD5_STEP8(I8, c, d, a, b, x[2], 0x2ad7d2bbu, 15);
  MD5_STEP8(I8, b, c, d, a, x[9], 0xeb86d391u, 21);
    // The additions wrap modulo 2^32 within a lane and carry nothing into its neighbour, so the
    // lanes stay independent messages.
    a = _mm256_add_epi32(a, aa);
    b = _mm256_add_epi32(b, bb);
    c = _mm256_add_epi32(c, cc);
    d = _mm256_add_epi32(d, dd);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 0), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 8), b);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 16), c);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 24), d);
}

// The four round functions are one ternary-logic instruction each; the immediates are
// their truth tables over (b, c, d).
#define MD5_STEP16(imm, a, b, c, d, xk, t, s)                                                     \
  do {                                                                                            \
    a = _mm512_add_epi32(a, _mm512_add_epi32(_mm512_ternarylogic_epi32(b, c, d, imm),             \
                                             _mm512_add_epi32(xk, _mm512_set1_epi32(static_cast<int>(t))))); \
    a = _mm512_add_epi32(_mm512_rol_epi32(a, s), b);                                              \
  } while (0)

// The sixteen-lane form of Blocks8: state has 64 words, with word w of lane l at state[16 * w +
// l], and offsets has sixteen entries. The truth tables are indexed by b * 4 + c * 2 + d. For
// 0xca, bits 1, 3, 6 and 7 are set: with b clear the result follows d, with b set it follows c.
__attribute__((target("avx512f"))) void Blocks16(std::uint32_t* state, const unsigned char* base,
                                                 const std::int32_t* offsets, std::size_t blocks) {
  __m512i a = _mm512_loadu_si512(state + 0);
  __m512i b = _mm512_loadu_si512(state + 16);
  __m512i c = _mm512_loadu_si512(state + 32);
  __m512i d = _mm512_loadu_si512(state + 48);
  // Byte positions are kept as signed 32-bit values and move along with the blocks, so an offset
  // plus the bytes run from it must stay below 2^31; beyond that the gather would read before
  // base.
  __m512i off = _mm512_loadu_si512(offsets);
  for (std::size_t blk = 0; blk < blocks; ++blk) {
    __m512i x[16];
    // Scale 1 makes the indexes plain byte distances from base. For a lane with offset 1000, word
    // 3 of block 1 is read at 1000 + 64 + 12 = 1076.
    for (int j = 0; j < 16; ++j)
      x[j] = _mm512_i32gather_epi32(_mm512_add_epi32(off, _mm512_set1_epi32(4 * j)), base, 1);
    const __m512i aa = a, bb = b, cc = c, dd = d;
  // First round, words in order. The immediate changes with the round: 0xca, then 0xe4, 0x96 and
  // 0x39, standing for the same functions as F8, G8, H8 and I8.
  MD5_STEP16(0xca, a, b, c, d, x[0], 0xd76aa478u, 7);
  MD5_STEP16(0xca, d, a, b, c, x[1], 0xe8c7b756u, 12);
  MD5_STEP16(0xca, c, d, a, b, x[2], 0x242070dbu, 17);
  MD5_STEP16(0xca, b, c, d, a, x[3], 0xc1bdceeeu, 22);
  MD5_STEP16(0xca, a, b, c, d, x[4], 0xf57c0fafu, 7);
  MD5_STEP16(0xca, d, a, b, c, x[5], 0x4787c62au, 12);
  MD5_STEP16(0xca, c, d, a, b, x[6], 0xa8304613u, 17);
  MD5_STEP16(0xca, b, c, d, a, x[7], 0xfd469501u, 22);
  MD5_STEP16(0xca, a, b, c, d, x[8], 0x698098d8u, 7);
  MD5_STEP16(0xca, d, a, b, c, x[9], 0x8b44f7afu, 12);
  MD5_STEP16(0xca, c, d, a, b, x[10], 0xffff5bb1u, 17);
  MD5_STEP16(0xca, b, c, d, a, x[11], 0x895cd7beu, 22);
  MD5_STEP16(0xca, a, b, c, d, x[12], 0x6b901122u, 7);
  MD5_STEP16(0xca, d, a, b, c, x[13], 0xfd987193u, 12);
  MD5_STEP16(0xca, c, d, a, b, x[14], 0xa679438eu, 17);
  MD5_STEP16(0xca, b, c, d, a, x[15], 0x49b40821u, 22);
  // 0xe4 has bits 2, 5, 6 and 7 set: the result is b where d is set and c where it is clear.
  MD5_STEP16(0xe4, a, b, c, d, x[1], 0xf61e2562u, 5);
  MD5_STEP16(0xe4, d, a, b, c, x[6], 0xc040b340u, 9);
  MD5_STEP16(0xe4, c, d, a, b, x[11], 0x265e5a51u, 14);
  MD5_STEP16(0xe4, b, c, d, a, x[0], 0xe9b6c7aau, 20);
  MD5_STEP16(0xe4, a, b, c, d, x[5], 0xd62f105du, 5);
  MD5_STEP16(0xe4, d, a, b, c, x[10], 0x02441453u, 9);
  MD5_STEP16(0xe4, c, d, a, b, x[15], 0xd8a1e681u, 14);
  MD5_STEP16(0xe4, b, c, d, a, x[4], 0xe7d3fbc8u, 20);
  MD5_STEP16(0xe4, a, b, c, d, x[9], 0x21e1cde6u, 5);
  MD5_STEP16(0xe4, d, a, b, c, x[14], 0xc33707d6u, 9);
  MD5_STEP16(0xe4, c, d, a, b, x[3], 0xf4d50d87u, 14);
  MD5_STEP16(0xe4, b, c, d, a, x[8], 0x455a14edu, 20);
  MD5_STEP16(0xe4, a, b, c, d, x[13], 0xa9e3e905u, 5);
  MD5_STEP16(0xe4, d, a, b, c, x[2], 0xfcefa3f8u, 9);
  MD5_STEP16(0xe4, c, d, a, b, x[7], 0x676f02d9u, 14);
  MD5_STEP16(0xe4, b, c, d, a, x[12], 0x8d2a4c8au, 20);
  // 0x96 has bits 1, 2, 4 and 7 set, the cases with an odd number of ones among b, c and d.
  MD5_STEP16(0x96, a, b, c, d, x[5], 0xfffa3942u, 4);
  MD5_STEP16(0x96, d, a, b, c, x[8], 0x8771f681u, 11);
  MD5_STEP16(0x96, c, d, a, b, x[11], 0x6d9d6122u, 16);
  MD5_STEP16(0x96, b, c, d, a, x[14], 0xfde5380cu, 23);
  MD5_STEP16(0x96, a, b, c, d, x[1], 0xa4beea44u, 4);
  MD5_STEP16(0x96, d, a, b, c, x[4], 0x4bdecfa9u, 11);
  MD5_STEP16(0x96, c, d, a, b, x[7], 0xf6bb4b60u, 16);
  MD5_STEP16(0x96, b, c, d, a, x[10], 0xbebfbc70u, 23);
  MD5_STEP16(0x96, a, b, c, d, x[13], 0x289b7ec6u, 4);
  MD5_STEP16(0x96, d, a, b, c, x[0], 0xeaa127fau, 11);
  MD5_STEP16(0x96, c, d, a, b, x[3], 0xd4ef3085u, 16);
  MD5_STEP16(0x96, b, c, d, a, x[6], 0x04881d05u, 23);
  MD5_STEP16(0x96, a, b, c, d, x[9], 0xd9d4d039u, 4);
  MD5_STEP16(0x96, d, a, b, c, x[12], 0xe6db99e5u, 11);
  MD5_STEP16(0x96, c, d, a, b, x[15], 0x1fa27cf8u, 16);
  MD5_STEP16(0x96, b, c, d, a, x[2], 0xc4ac5665u, 23);
  // 0x39 is c ^ (b | ~d): with all three clear it gives 1, so bit 0 is set; with all three set it
  // gives 0, so bit 7 is clear.
  MD5_STEP16(0x39, a, b, c, d, x[0], 0xf4292244u, 6);
  MD5_STEP16(0x39, d, a, b, c, x[7], 0x432aff97u, 10);
  MD5_STEP16(0x39, c, d, a, b, x[14], 0xab9423a7u, 15);
  MD5_STEP16(0x39, b, c, d, a, x[5], 0xfc93a039u, 21);
  MD5_STEP16(0x39, a, b, c, d, x[12], 0x655b59c3u, 6);
  MD5_STEP16(0x39, d, a, b, c, x[3], 0x8f0ccc92u, 10);
  MD5_STEP16(0x39, c, d, a, b, x[10], 0xffeff47du, 15);
  MD5_STEP16(0x39, b, c, d, a, x[1], 0x85845dd1u, 21);
  MD5_STEP16(0x39, a, b, c, d, x[8], 0x6fa87e4fu, 6);
  MD5_STEP16(0x39, d, a, b, c, x[15], 0xfe2ce6e0u, 10);
  MD5_STEP16(0x39, c, d, a, b, x[6], 0xa3014314u, 15);
  MD5_STEP16(0x39, b, c, d, a, x[13], 0x4e0811a1u, 21);
  MD5_STEP16(0x39, a, b, c, d, x[4], 0xf7537e82u, 6);
  MD5_STEP16(0x39, d, a, b, c, x[11], 0xbd3af235u, 10);
  MD5_STEP16(0x39, c, d, a, b, x[2], 0x2ad7d2bbu, 15);
  MD5_STEP16(0x39, b, c, d, a, x[9], 0xeb86d391u, 21);
    a = _mm512_add_epi32(a, aa);
    b = _mm512_add_epi32(b, bb);
    c = _mm512_add_epi32(c, cc);
    d = _mm512_add_epi32(d, dd);
    // Moves the sixteen positions to the next block; the gather above adds only the word's place
    // inside a block.
    off = _mm512_add_epi32(off, _mm512_set1_epi32(64));
  }
  _mm512_storeu_si512(state + 0, a);
  _mm512_storeu_si512(state + 16, b);
  _mm512_storeu_si512(state + 32, c);
  _mm512_storeu_si512(state + 48, d);
}

}  // namespace

// Answers for the lane kernels only, so width 1 gives false although one message at a time can be
// hashed anywhere. The features asked for must match the target attributes of Blocks16 and
// Blocks8.
bool Md5LaneWidthSupported(unsigned width) {
  if (width == 16) return __builtin_cpu_supports("avx512f");
  if (width == 8) return __builtin_cpu_supports("avx2");
  return false;
}

// The widest kernel the processor can run, found on the first call and kept, since it cannot
// change while the program runs. 1 means that neither kernel can be used, so it is not a width to
// hand to Md5LaneBlocks.
unsigned Md5LaneWidth() {
  static const unsigned width = Md5LaneWidthSupported(16) ? 16 : Md5LaneWidthSupported(8) ? 8 : 1;
  return width;
}

// The width is not checked: anything but 16 goes to Blocks8. Pass only 16 or 8, and only when
// Md5LaneWidthSupported accepts it, as the kernel's instructions would otherwise stop the program.
// state holds 4 * width words and must carry start values in the grouped layout, for example those
// of Md5Init with h[w] copied to state[w * width + l]. Further calls on the same state continue
// the messages.
void Md5LaneBlocks(unsigned width, std::uint32_t* state, const unsigned char* base, const std::int32_t* offsets,
                   std::size_t blocks) {
  if (width == 16)
    Blocks16(state, base, offsets, blocks);
  else
    Blocks8(state, base, offsets, blocks);
}

}  // namespace upkeep
