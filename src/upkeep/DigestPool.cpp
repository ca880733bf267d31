#include "upkeep/DigestPool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <openssl/md5.h>

#include "platform/Files.h"
#include "upkeep/Md5Lanes.h"

// The MD5_CTX fields are what lets a file move between the vector lanes and the scalar
// code in the middle of its data.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// Per lane; a worker holds at most kMaxMd5Lanes of them, so a worker stays near 1 MiB.
constexpr std::size_t kLaneBuffer = 64 * 1024;
constexpr std::size_t kBlock = 64;
constexpr unsigned kMaxLaneThreads = 16;

}  // namespace

struct DigestPool::Lane {
  std::FILE* file = nullptr;
  std::size_t index = 0;
  unsigned generation = 0;
  std::uint64_t bytes = 0;  // hashed so far
  std::uint32_t h[4] = {};
  unsigned char* buffer = nullptr;
  std::size_t pos = 0, fill = 0;
  bool eof = false;

  std::size_t Available() const { return fill - pos; }

  MD5_CTX Context() const {
    MD5_CTX c;
    MD5_Init(&c);
    c.A = h[0], c.B = h[1], c.C = h[2], c.D = h[3];
    c.Nl = static_cast<MD5_LONG>(bytes << 3);
    c.Nh = static_cast<MD5_LONG>(bytes >> 29);
    return c;
  }
  void ScalarBlocks(std::size_t n) {
    MD5_CTX c = Context();
    MD5_Update(&c, buffer + pos, n * kBlock);
    h[0] = c.A, h[1] = c.B, h[2] = c.C, h[3] = c.D;
    Advance(n * kBlock);
  }
  void Advance(std::size_t n) {
    pos += n;
    bytes += n;
  }
};

DigestPool::DigestPool(std::vector<std::string> paths, unsigned threads, unsigned lanes)
    : m_paths(std::move(paths)),
      m_lanes(lanes == 0 ? upkeep::Md5LaneWidth()
                         : (lanes == 1 || !upkeep::Md5LaneWidthSupported(lanes) ? 1 : lanes)),
      m_results(m_paths.size()),
      m_doneIn(m_paths.size(), 0) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // Each thread keeps a file open per lane; past this many threads the vector lanes
  // outrun the page cache anyway, and the descriptors stay well inside the usual limit.
  if (m_lanes > 1) threads = std::min(threads, kMaxLaneThreads);
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(1, m_paths.size())));
  for (unsigned t = 0; t < threads; ++t) m_threads.emplace_back([this] { Work(); });
}

DigestPool::~DigestPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_workAvailable.notify_all();
  for (std::thread& t : m_threads) t.join();
}

DigestPool::Result DigestPool::Take(std::size_t i) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_paths[i].empty()) return {};
  m_resultReady.wait(lock, [&] { return m_doneIn[i] == m_generation; });
  return m_results[i];
}

void DigestPool::RestartAfter(std::size_t i) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_generation;
    m_currentGeneration = m_generation;
    m_next = std::min(m_next, i + 1);
  }
  m_workAvailable.notify_all();
}

bool DigestPool::Claim(std::size_t& index, unsigned& generation, bool wait) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (m_stop) return false;
    while (m_next < m_paths.size() && m_paths[m_next].empty()) ++m_next;
    if (m_next < m_paths.size()) {
      index = m_next++;
      generation = m_generation;
      return true;
    }
    if (!wait) return false;
    m_workAvailable.wait(lock);
  }
}

void DigestPool::Deliver(std::size_t index, unsigned generation, const Result& result) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (generation != m_generation) return;  // hashed before the files changed
    m_results[index] = result;
    m_doneIn[index] = generation;
  }
  m_resultReady.notify_all();
}

bool DigestPool::OpenLane(Lane& lane, std::size_t index, unsigned generation) {
  lane.index = index;
  lane.generation = generation;
  lane.file = std::fopen(platform::NativePath(m_paths[index]).c_str(), "rb");
  if (!lane.file) {
    Deliver(index, generation, Result{});
    return false;
  }
  std::setvbuf(lane.file, nullptr, _IONBF, 0);
  MD5_CTX c;
  MD5_Init(&c);
  lane.h[0] = c.A, lane.h[1] = c.B, lane.h[2] = c.C, lane.h[3] = c.D;
  lane.bytes = 0;
  lane.pos = lane.fill = 0;
  lane.eof = false;
  return true;
}

void DigestPool::CloseLane(Lane& lane) {
  std::fclose(lane.file);
  lane.file = nullptr;
}

void DigestPool::Work() {
  const unsigned width = m_lanes;
  std::vector<unsigned char> arena(width * kLaneBuffer);
  Lane lanes[upkeep::kMaxMd5Lanes];
  for (unsigned l = 0; l < width; ++l) lanes[l].buffer = arena.data() + l * kLaneBuffer;
  unsigned open = 0;

  while (!m_stop) {
    // Keep every lane busy; block for work only when nothing is in hand.
    for (unsigned l = 0; l < width; ++l) {
      while (!lanes[l].file) {
        std::size_t index;
        unsigned generation;
        if (!Claim(index, generation, open == 0)) break;
        if (OpenLane(lanes[l], index, generation)) ++open;
      }
      if (!lanes[l].file && open == 0) break;
    }
    if (open == 0) break;  // stopping

    unsigned ready = 0;
    std::size_t blocks = kLaneBuffer / kBlock;
    for (unsigned l = 0; l < width; ++l) {
      Lane& lane = lanes[l];
      if (!lane.file) continue;
      if (lane.generation != m_currentGeneration.load(std::memory_order_relaxed)) {
        CloseLane(lane), --open;  // its result would be thrown away
        continue;
      }
      if (lane.Available() < kBlock && !lane.eof) {
        const std::size_t rest = lane.Available();
        std::memmove(lane.buffer, lane.buffer + lane.pos, rest);
        lane.pos = 0;
        const std::size_t want = kLaneBuffer - rest;
        const std::size_t got = std::fread(lane.buffer + rest, 1, want, lane.file);
        lane.fill = rest + got;
        if (got < want) {
          if (std::ferror(lane.file)) {
            Deliver(lane.index, lane.generation, Result{});
            CloseLane(lane), --open;
            continue;
          }
          lane.eof = true;
        }
      }
      if (lane.eof && lane.Available() < kBlock) {
        MD5_CTX c = lane.Context();
        MD5_Update(&c, lane.buffer + lane.pos, lane.Available());
        Result r;
        r.status = DigestStatus::Ok;
        MD5_Final(r.digest, &c);
        Deliver(lane.index, lane.generation, r);
        CloseLane(lane), --open;
        continue;
      }
      ++ready;
      blocks = std::min(blocks, lane.Available() / kBlock);
    }
    if (ready == 0) continue;

    if (width == 1 || ready == 1) {
      for (unsigned l = 0; l < width; ++l)
        if (lanes[l].file && lanes[l].Available() >= kBlock) lanes[l].ScalarBlocks(lanes[l].Available() / kBlock);
      continue;
    }
    // Lanes without data run over their own buffer's start; their words are not kept.
    std::uint32_t state[4 * upkeep::kMaxMd5Lanes];
    std::int32_t offsets[upkeep::kMaxMd5Lanes];
    for (unsigned l = 0; l < width; ++l) {
      const Lane& lane = lanes[l];
      const bool use = lane.file && lane.Available() >= kBlock;
      offsets[l] = static_cast<std::int32_t>(l * kLaneBuffer + (use ? lane.pos : 0));
      for (int w = 0; w < 4; ++w) state[w * width + l] = lane.h[w];
    }
    upkeep::Md5LaneBlocks(width, state, arena.data(), offsets, blocks);
    for (unsigned l = 0; l < width; ++l) {
      Lane& lane = lanes[l];
      if (!lane.file || lane.Available() < kBlock) continue;
      for (int w = 0; w < 4; ++w) lane.h[w] = state[w * width + l];
      lane.Advance(blocks * kBlock);
    }
  }
  for (unsigned l = 0; l < width; ++l)
    if (lanes[l].file) CloseLane(lanes[l]);
}
