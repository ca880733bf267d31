#include "upkeep/DigestPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include <openssl/md5.h>

#include "platform/Files.h"
#include "platform/Process.h"
#include "upkeep/Md5Lanes.h"

// The MD5_CTX fields are what lets a file move between the vector lanes and the scalar
// code in the middle of its data.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// A file this small is hashed in well under the pump's period, so the thread that
// takes it hashes it itself even when it has a wait pump.
constexpr std::uint64_t kPumpedInPlaceBytes = 8 * 1024 * 1024;
// Per lane; a worker holds at most kMaxMd5Lanes of them, so a worker stays near 1 MiB.
constexpr std::size_t kLaneBuffer = 64 * 1024;
// A file hashed alone is read in chunks this big: one system call per chunk, and the
// chunk still sits in the core's own cache when it is hashed.
constexpr std::size_t kAloneChunk = 256 * 1024;
constexpr std::size_t kBlock = 64;
// Each thread keeps a file open per lane; the descriptors stay well inside the usual limit.
constexpr unsigned kMaxThreads = 64;
// What a full set of lanes hashes against scalar MD5 on the same core: about 4 for the
// AVX2 kernel alone, less once the reads are counted.
constexpr double kLaneGain = 2.5;

// Fewer files than this in the lanes hash slower than one at a time in scalar code.
unsigned MinLaneFill(unsigned width) {
  return std::max(2u, static_cast<unsigned>(std::ceil(width / kLaneGain)));
}

}  // namespace

struct DigestPool::Job {
  std::size_t indices[upkeep::kMaxMd5Lanes];
  unsigned count = 0;
  unsigned generation = 0;
  bool alone = false;
};

struct DigestPool::Lane {
  std::unique_ptr<platform::FileReader> file;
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
  // The file's digest once it is read to its end: the blocks so far and the tail left.
  Result Digest() const {
    MD5_CTX c = Context();
    MD5_Update(&c, buffer + pos, Available());
    Result r;
    r.status = DigestStatus::Ok;
    MD5_Final(r.digest, &c);
    return r;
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
  // Tops up the buffer behind the bytes not hashed yet; false when the file cannot be read.
  bool Refill() {
    const std::size_t rest = Available();
    std::memmove(buffer, buffer + pos, rest);
    pos = 0;
    const std::size_t want = kLaneBuffer - rest;
    const std::optional<std::size_t> got = platform::ReadFull(*file, buffer + rest, want);
    if (!got) return false;
    fill = rest + *got;
    if (*got < want) eof = true;
    return true;
  }
};

DigestPool::DigestPool(std::vector<std::string> paths, unsigned threads, unsigned lanes)
    : m_paths(std::move(paths)),
      m_lanes(lanes == 0 ? upkeep::Md5LaneWidth()
                         : (lanes == 1 || !upkeep::Md5LaneWidthSupported(lanes) ? 1 : lanes)),
      m_sizes(m_paths.size(), 0),
      m_results(m_paths.size()),
      m_doneIn(m_paths.size(), 0),
      m_claimed(m_paths.size(), 0) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < m_paths.size(); ++i) {
    if (m_paths[i].empty()) continue;
    m_sizes[i] = platform::Fs().Size(platform::NativePath(m_paths[i])).value_or(0);
    total += m_sizes[i];
    m_order.push_back(i);
  }
  std::stable_sort(m_order.begin(), m_order.end(), [&](std::size_t a, std::size_t b) { return m_sizes[a] > m_sizes[b]; });
  if (threads == 0) threads = platform::UsableProcessors();
  threads = std::min(threads, kMaxThreads);
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(1, m_order.size())));
  m_threadCount = threads;
  // A file that would take longer in a lane than the whole check's share of one thread
  // is hashed alone in scalar code, so no thread is left with a long tail. One thread
  // has nobody to share with: there the lanes' throughput is all that counts.
  m_largeBytes = threads > 1 && m_lanes > 1 ? total / (std::uint64_t(threads) * m_lanes) : UINT64_MAX;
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
  std::thread beside;
  if (m_doneIn[i] != m_generation && m_claimed[i] != m_generation) {
    const unsigned generation = m_generation;
    m_claimed[i] = generation;
    auto hash = [this, i, generation] {
      Result r;
      r.status = ComputeFileDigest(m_paths[i], r.digest, &m_stop);
      if (r.status != DigestStatus::Ok) r = Result{};
      std::lock_guard<std::mutex> done(m_mutex);
      if (m_generation == generation) {
        m_results[i] = r;
        m_doneIn[i] = generation;
      }
      m_resultReady.notify_all();
    };
    lock.unlock();
    // Hashing a big file here would keep the pump from running for as long as it takes.
    if (m_waitPump && m_sizes[i] >= kPumpedInPlaceBytes)
      beside = std::thread(hash);
    else
      hash();
    lock.lock();
  }
  const auto ready = [&] { return m_doneIn[i] == m_generation; };
  if (!m_waitPump) {
    m_resultReady.wait(lock, ready);
  } else {
    while (!m_resultReady.wait_for(lock, std::chrono::milliseconds(kPumpEveryMs), ready)) {
      lock.unlock();
      m_waitPump();
      lock.lock();
    }
  }
  const Result r = m_results[i];
  lock.unlock();
  if (beside.joinable()) beside.join();
  return r;
}

void DigestPool::RestartAfter(std::size_t i) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_generation;
    m_currentGeneration = m_generation;
    m_cursor = 0;
    m_firstIndex = i + 1;
  }
  m_workAvailable.notify_all();
}

bool DigestPool::Large(std::size_t index) const { return m_sizes[index] >= m_largeBytes; }

bool DigestPool::Current(unsigned generation) const {
  return !m_stop.load(std::memory_order_relaxed) && generation == m_currentGeneration.load(std::memory_order_relaxed);
}

std::size_t DigestPool::NextLocked() {
  while (m_cursor < m_order.size()) {
    const std::size_t i = m_order[m_cursor];
    if (i >= m_firstIndex && m_claimed[i] != m_generation) return i;
    ++m_cursor;
  }
  return m_paths.size();
}

bool DigestPool::ClaimJob(Job& job) {
  std::unique_lock<std::mutex> lock(m_mutex);
  std::size_t first;
  for (;;) {
    if (m_stop) return false;
    first = NextLocked();
    if (first < m_paths.size()) break;
    m_workAvailable.wait(lock);
  }
  job.generation = m_generation;
  job.count = 0;
  job.indices[job.count++] = first;
  m_claimed[first] = m_generation;
  job.alone = m_lanes == 1 || Large(first);
  if (job.alone) return true;
  // Lanes only when enough files are left to fill them; the rest goes one at a time.
  const unsigned fill = MinLaneFill(m_lanes);
  unsigned available = 1;
  for (std::size_t c = m_cursor; c < m_order.size() && available < fill; ++c) {
    const std::size_t i = m_order[c];
    if (i >= m_firstIndex && m_claimed[i] != m_generation && !Large(i)) ++available;
  }
  if (available < fill) {
    job.alone = true;
    return true;
  }
  while (job.count < m_lanes) {
    const std::size_t i = NextLocked();
    if (i >= m_paths.size() || Large(i)) break;
    m_claimed[i] = m_generation;
    job.indices[job.count++] = i;
  }
  return true;
}

bool DigestPool::ClaimForLane(std::size_t& index, unsigned& generation) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_stop) return false;
  const std::size_t i = NextLocked();
  if (i >= m_paths.size() || Large(i)) return false;
  m_claimed[i] = m_generation;
  index = i;
  generation = m_generation;
  return true;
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

void DigestPool::HashAlone(std::size_t index, unsigned generation, std::vector<unsigned char>& buffer) {
  const std::unique_ptr<platform::FileReader> f = OpenForDigest(m_paths[index]);
  if (!f) {
    Deliver(index, generation, Result{});
    return;
  }
  MD5_CTX ctx;
  MD5_Init(&ctx);
  Result r;
  for (;;) {
    if (!Current(generation)) return;  // its result would be thrown away
    const std::optional<std::size_t> n = platform::ReadFull(*f, buffer.data(), buffer.size());
    if (!n) {
      Deliver(index, generation, Result{});
      return;
    }
    if (*n > 0) MD5_Update(&ctx, buffer.data(), *n);
    if (*n < buffer.size()) break;
  }
  r.status = DigestStatus::Ok;
  MD5_Final(r.digest, &ctx);
  Deliver(index, generation, r);
}

bool DigestPool::OpenLane(Lane& lane, std::size_t index, unsigned generation) {
  lane.index = index;
  lane.generation = generation;
  lane.file = OpenForDigest(m_paths[index]);
  if (!lane.file) {
    Deliver(index, generation, Result{});
    return false;
  }
  MD5_CTX c;
  MD5_Init(&c);
  lane.h[0] = c.A, lane.h[1] = c.B, lane.h[2] = c.C, lane.h[3] = c.D;
  lane.bytes = 0;
  lane.pos = lane.fill = 0;
  lane.eof = false;
  return true;
}

void DigestPool::CloseLane(Lane& lane) { lane.file.reset(); }

void DigestPool::FinishScalar(Lane& lane) {
  for (;;) {
    if (!Current(lane.generation)) {
      CloseLane(lane);
      return;
    }
    if (lane.Available() >= kBlock) lane.ScalarBlocks(lane.Available() / kBlock);
    if (lane.eof) break;
    if (!lane.Refill()) {
      Deliver(lane.index, lane.generation, Result{});
      CloseLane(lane);
      return;
    }
  }
  Deliver(lane.index, lane.generation, lane.Digest());
  CloseLane(lane);
}

void DigestPool::RunLanes(const Job& job, std::vector<unsigned char>& arena) {
  const unsigned width = m_lanes;
  Lane lanes[upkeep::kMaxMd5Lanes];
  for (unsigned l = 0; l < width; ++l) lanes[l].buffer = arena.data() + l * kLaneBuffer;
  unsigned open = 0;
  for (unsigned j = 0; j < job.count; ++j)
    if (OpenLane(lanes[open], job.indices[j], job.generation)) ++open;
  const unsigned fill = MinLaneFill(width);
  bool dry = false;  // nothing left to claim for a lane

  while (open > 0) {
    // Keep every lane busy while there is work for lanes.
    for (unsigned l = 0; l < width && !dry; ++l) {
      while (!lanes[l].file) {
        std::size_t index;
        unsigned generation;
        if (!ClaimForLane(index, generation)) {
          dry = true;
          break;
        }
        if (OpenLane(lanes[l], index, generation)) ++open;
      }
    }
    if (dry && open < fill) {
      // Too few files left to fill the lanes: one after another is faster now.
      for (unsigned l = 0; l < width; ++l)
        if (lanes[l].file) FinishScalar(lanes[l]);
      return;
    }

    unsigned ready = 0;
    std::size_t blocks = kLaneBuffer / kBlock;
    for (unsigned l = 0; l < width; ++l) {
      Lane& lane = lanes[l];
      if (!lane.file) continue;
      if (!Current(lane.generation)) {
        CloseLane(lane), --open;  // its result would be thrown away
        continue;
      }
      if (lane.Available() < kBlock && !lane.eof) {
        if (!lane.Refill()) {
          Deliver(lane.index, lane.generation, Result{});
          CloseLane(lane), --open;
          continue;
        }
      }
      if (lane.eof && lane.Available() < kBlock) {
        Deliver(lane.index, lane.generation, lane.Digest());
        CloseLane(lane), --open;
        continue;
      }
      ++ready;
      blocks = std::min(blocks, lane.Available() / kBlock);
    }
    if (ready == 0) continue;
    if (ready == 1) {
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
}

void DigestPool::Work() {
  std::vector<unsigned char> arena(m_lanes > 1 ? m_lanes * kLaneBuffer : 0);
  std::vector<unsigned char> chunk(kAloneChunk);
  Job job;
  while (ClaimJob(job)) {
    if (job.alone) {
      for (unsigned j = 0; j < job.count; ++j) HashAlone(job.indices[j], job.generation, chunk);
    } else {
      RunLanes(job, arena);
    }
  }
}
