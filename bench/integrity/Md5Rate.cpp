// SPDX-License-Identifier: MIT
// The two rates the integrity bench's floor is made of, on data already in the cache:
// one file hashed alone (the scalar code) and a full set of vector lanes, in bytes per
// second of one core. Prints "alone RATE\nlanes RATE\n".

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "upkeep/FileDigest.h"
#include "upkeep/Md5Lanes.h"

namespace {

template <typename F>
double BestRate(std::size_t bytes, F run) {
  double best = 0;
  for (int round = 0; round < 7; ++round) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s > 0 && bytes / s > best) best = bytes / s;
  }
  return best;
}

}  // namespace

int main() {
  // Inside the core's own cache, as the pool's chunks are when they are hashed.
  constexpr std::size_t kChunk = 128 * 1024;
  constexpr int kRepeat = 256;
  std::vector<unsigned char> data(kChunk * 16);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);

  volatile unsigned sink = 0;
  const std::string chunk(reinterpret_cast<const char*>(data.data()), kChunk);
  const double alone = BestRate(kChunk * kRepeat, [&] {
    std::string d;
    for (int r = 0; r < kRepeat; ++r) d = Md5Hex(chunk);
    sink = sink + static_cast<unsigned char>(d[0]);
  });

  const unsigned width = upkeep::Md5LaneWidth();
  double lanes = alone;
  if (width > 1) {
    const std::size_t perLane = data.size() / width;
    std::int32_t offsets[upkeep::kMaxMd5Lanes];
    for (unsigned l = 0; l < width; ++l) offsets[l] = static_cast<std::int32_t>(l * perLane);
    std::uint32_t state[4 * upkeep::kMaxMd5Lanes] = {};
    lanes = BestRate(data.size() * (kRepeat / 16), [&] {
      for (int r = 0; r < kRepeat / 16; ++r) upkeep::Md5LaneBlocks(width, state, data.data(), offsets, perLane / 64);
      sink = sink + state[0];
    });
  }
  std::printf("alone %.0f\nlanes %.0f\n", alone, lanes);
  return 0;
}
