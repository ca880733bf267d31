// SPDX-License-Identifier: MIT
#pragma once
// MD5 compression on several independent messages at once, one per vector lane, so a
// single core hashes 8 (AVX2) or 16 (AVX-512) files in the time scalar code needs for one.
//   std::uint32_t st[4 * 16];  // a[lanes], b[lanes], c[lanes], d[lanes]
//   Md5LaneBlocks(Md5LaneWidth(), st, arena, offsets, blocks);

#include <cstddef>
#include <cstdint>

namespace upkeep {

inline constexpr unsigned kMaxMd5Lanes = 16;

// The widest lane count the processor supports: 16, 8, or 1 when there is no vector unit
// to use (callers then hash with the scalar code).
unsigned Md5LaneWidth();
bool Md5LaneWidthSupported(unsigned width);

// Runs `blocks` 64-byte blocks on each of `width` lanes (8 or 16, supported). state holds
// the four chaining words as a[width], b[width], c[width], d[width]. Lane l reads its
// blocks from base + offsets[l] onwards; offsets are byte offsets.
void Md5LaneBlocks(unsigned width, std::uint32_t* state, const unsigned char* base, const std::int32_t* offsets,
                   std::size_t blocks);

}  // namespace upkeep
