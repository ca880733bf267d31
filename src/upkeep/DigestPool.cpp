// SPDX-License-Identifier: MIT
#include "upkeep/DigestPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "platform/Files.h"
#include "platform/Process.h"
#include "upkeep/Md5.h"
#include "upkeep/Md5Lanes.h"

namespace {

// Per lane; a worker holds at most kMaxMd5Lanes of them, half a MiB in all.
constexpr std::size_t kLaneBuffer = 32 * 1024;
// A file hashed alone is read in chunks this big: one system call per chunk, and the
// chunk still sits in the core's own cache when it is hashed.
constexpr std::size_t kAloneChunk = 128 * 1024;
// From this size on a file hashed alone is mapped instead where it is in memory: the
// kernel's copy into the chunk costs 5 to 10 % of the hashing, on the thread whose time
// is the check's when the file is the largest.
constexpr std::uint64_t kMapFrom = 4 << 20;
constexpr std::size_t kBlock = 64;
// The kernel copies into a page-aligned buffer several times faster than into one a few
// bytes past a page start, as a plain heap block is.
constexpr std::size_t kBufferAlign = 4096;
// Each thread keeps a file open per lane; the descriptors stay well inside the usual limit.
constexpr unsigned kMaxThreads = 64;
// What a full set of lanes hashes against scalar MD5 on the same core: about 4 for the
// AVX2 kernel alone, less once the reads are counted.
constexpr double kLaneGain = 2.5;
// Sizes are read this many entries at a time by whichever worker comes first.
constexpr std::size_t kSizeChunk = 256;
// Results go to the checking thread in batches; a lane round or a large file flushes.
constexpr std::size_t kDeliverBatch = 64;
// Results published since the checking thread began to wait that are worth waking it for.
constexpr std::size_t kWakeBatch = 32;
// Small entries the checking thread claims at once when it hashes them itself, and the
// largest file it hashes itself (it does not keep its windows painted meanwhile).
constexpr std::size_t kHereBatch = 16;
constexpr std::uint64_t kHereMost = 1 << 20;
// The checking thread never waits longer than this in one go, so it can keep its windows alive.
constexpr auto kWaitStep = std::chrono::milliseconds(DigestPool::kPumpEveryMs);
constexpr std::uint64_t kNoFile = UINT64_MAX;
constexpr std::uint64_t kUnknownSize = UINT64_MAX - 1;

// Fewer files than this in the lanes hash slower than one at a time in scalar code.
unsigned MinLaneFill(unsigned width) {
  return std::max(2u, static_cast<unsigned>(std::ceil(width / kLaneGain)));
}

struct AlignedFree {
  void operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t(kBufferAlign)); }
};
using AlignedBytes = std::unique_ptr<unsigned char[], AlignedFree>;

AlignedBytes AllocateAligned(std::size_t n) {
  return AlignedBytes(static_cast<unsigned char*>(::operator new[](n, std::align_val_t(kBufferAlign))));
}

// The path as the platform spells it, in a buffer the worker reuses.
const std::string& NativeInto(std::string& out, std::string_view path, DigestPool::Spelling spelling) {
  out.assign(path);
  if (spelling == DigestPool::Spelling::Listed) std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Reads into buffer until it is full or the file ends. A short read that brings the
// file to the size seen before it was opened is its end: no further call to find out.
std::optional<std::size_t> ReadSome(platform::FileReader& file, unsigned char* buffer, std::size_t size,
                                    std::uint64_t& readSoFar, std::uint64_t expected, bool& eof) {
  std::size_t done = 0;
  while (done < size) {
    const std::optional<std::size_t> n = file.Read(buffer + done, size - done);
    if (!n) return std::nullopt;
    if (*n == 0) {
      eof = true;
      break;
    }
    done += *n;
    readSoFar += *n;
    if (done < size && readSoFar == expected) {
      eof = true;
      break;
    }
  }
  return done;
}

}  // namespace

struct DigestPool::Buffers {
  AlignedBytes chunk;
  AlignedBytes arena;
};

// Read buffers outlive the threads that used them: the windows of a long list each have
// their own threads, and fresh buffers for each would add up in the heap.
class DigestPool::BufferStock {
 public:
  std::unique_ptr<Buffers> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_free.empty()) return std::make_unique<Buffers>();
    std::unique_ptr<Buffers> b = std::move(m_free.back());
    m_free.pop_back();
    return b;
  }
  void Give(std::unique_ptr<Buffers> b) {
    if (!b) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free.push_back(std::move(b));
  }

 private:
  std::mutex m_mutex;
  std::vector<std::unique_ptr<Buffers>> m_free;
};

struct DigestPool::Worker {
  std::vector<Done> done;
  std::string path;
  std::shared_ptr<BufferStock> stock;
  std::unique_ptr<Buffers> buffers;  // taken from the stock when first needed
  ~Worker() {
    if (stock) stock->Give(std::move(buffers));
  }
};

DigestPool::Buffers& DigestPool::BuffersOf(Worker& w) {
  if (!w.buffers) w.buffers = w.stock->Take();
  return *w.buffers;
}

struct DigestPool::Lane {
  std::unique_ptr<platform::FileReader> file;
  std::size_t index = 0;
  unsigned generation = 0;
  std::uint64_t bytes = 0;     // hashed so far
  std::uint64_t read = 0;      // read so far
  std::uint64_t expected = 0;  // the size before it was opened
  std::uint32_t h[4] = {};
  // kBlock bytes of head room before the aligned read area take the tail of the last read.
  unsigned char* buffer = nullptr;
  std::size_t pos = 0, fill = 0;
  bool eof = false;

  std::size_t Available() const { return fill - pos; }

  // The file's digest once it is read to its end: the blocks so far and the tail left.
  Result Digest() const {
    Result r;
    r.status = DigestStatus::Ok;
    upkeep::Md5Finish(h, buffer + pos, Available(), bytes + Available(), r.digest);
    return r;
  }
  // The same words go on in the vector lanes or here, block by block.
  void ScalarBlocks(std::size_t n) {
    upkeep::Md5Blocks(h, buffer + pos, n);
    Advance(n * kBlock);
  }
  void Advance(std::size_t n) {
    pos += n;
    bytes += n;
  }
  // Tops up the buffer behind the bytes not hashed yet (fewer than a block), reading to
  // an aligned address; false when the file cannot be read.
  bool Refill() {
    const std::size_t rest = Available();
    std::memmove(buffer + kBlock - rest, buffer + pos, rest);
    pos = kBlock - rest;
    const std::optional<std::size_t> got = ReadSome(*file, buffer + kBlock, kLaneBuffer, read, expected, eof);
    if (!got) return false;
    fill = kBlock + *got;
    return true;
  }
};

std::shared_ptr<DigestPool::BufferStock> DigestPool::Stock() const {
  return m_crew ? m_crew->m_stock : m_stock;
}

DigestPool::Crew::Crew(unsigned threads) : m_stock(std::make_shared<BufferStock>()) {
  if (threads == 0) threads = platform::UsableProcessors();
  threads = std::clamp(threads, 1u, kMaxThreads);
  for (unsigned t = 0; t < threads; ++t) m_threads.emplace_back([this] { Run(); });
}

DigestPool::Crew::~Crew() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_queue.clear();
  }
  m_changed.notify_all();
  for (std::thread& t : m_threads) t.join();
}

void DigestPool::Crew::Submit(DigestPool* pool, unsigned turns, bool front, bool sizesOnly) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (unsigned t = 0; t < turns; ++t) {
      if (front) m_queue.push_front({pool, sizesOnly});
      else m_queue.push_back({pool, sizesOnly});
    }
  }
  m_changed.notify_all();
}

void DigestPool::Crew::Withdraw(DigestPool* pool) {
  std::unique_lock<std::mutex> lock(m_mutex);
  std::erase_if(m_queue, [&](const Turn& t) { return t.pool == pool; });
  m_changed.wait(lock, [&] {
    return std::none_of(m_running.begin(), m_running.end(), [&](const auto& r) { return r.first == pool; });
  });
}

void DigestPool::Crew::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [&] { return m_stop || !m_queue.empty(); });
    if (m_stop) return;
    const Turn turn = m_queue.front();
    DigestPool* pool = turn.pool;
    m_queue.pop_front();
    auto running = std::find_if(m_running.begin(), m_running.end(), [&](const auto& r) { return r.first == pool; });
    if (running == m_running.end()) m_running.emplace_back(pool, 1);
    else ++running->second;
    lock.unlock();
    pool->Work(turn.sizesOnly);
    lock.lock();
    running = std::find_if(m_running.begin(), m_running.end(), [&](const auto& r) { return r.first == pool; });
    if (--running->second == 0) {
      m_running.erase(running);
      m_changed.notify_all();  // a Withdraw may wait for it
    }
  }
}

DigestPool::DigestPool(const std::vector<std::string>& paths, unsigned threads, unsigned lanes)
    : DigestPool(std::vector<std::string_view>(paths.begin(), paths.end()), threads, lanes) {}

DigestPool::DigestPool(std::vector<std::string_view> paths, Crew& crew, unsigned lanes, Spelling spelling)
    : DigestPool(std::move(paths), crew.Threads(), lanes, spelling, &crew) {}

DigestPool::DigestPool(std::vector<std::string_view> paths, unsigned threads, unsigned lanes, Spelling spelling)
    : DigestPool(std::move(paths), threads, lanes, spelling, nullptr) {}

DigestPool::DigestPool(std::vector<std::string_view> paths, unsigned threads, unsigned lanes, Spelling spelling,
                       Crew* crew)
    : m_paths(std::move(paths)),
      m_spelling(spelling),
      m_lanes(lanes == 0 ? upkeep::Md5LaneWidth()
                         : (lanes == 1 || !upkeep::Md5LaneWidthSupported(lanes) ? 1 : lanes)),
      m_sizes(m_paths.size(), kNoFile),
      m_claimedIn(m_paths.size(), 0),
      m_results(m_paths.size()),
      m_doneIn(new std::atomic<unsigned>[m_paths.size()]),
      m_crew(crew),
      m_stock(crew ? nullptr : std::make_shared<BufferStock>()) {
  for (std::size_t i = 0; i < m_paths.size(); ++i) m_doneIn[i].store(0, std::memory_order_relaxed);
  m_sizeChunksLeft = (m_paths.size() + kSizeChunk - 1) / kSizeChunk;
  if (threads == 0) threads = platform::UsableProcessors();
  threads = std::min(threads, kMaxThreads);
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(1, m_paths.size())));
  m_threadCount = threads;
  if (m_paths.empty()) {
    m_planned = true;
    return;
  }
  if (m_crew) {
    m_crew->Submit(this, threads, false);
    const auto sizeTurns = static_cast<unsigned>(std::min<std::size_t>(threads, m_sizeChunksLeft));
    if (threads > 1) m_crew->Submit(this, sizeTurns, true, true);
  } else
    for (unsigned t = 0; t < threads; ++t) m_threads.emplace_back([this] { Work(); });
}

DigestPool::~DigestPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_workAvailable.notify_all();
  if (m_crew) m_crew->Withdraw(this);
  for (std::thread& t : m_threads) t.join();
}

DigestPool::Result DigestPool::Take(std::size_t i) {
  if (m_paths[i].empty()) return {};
  // Only this thread changes the generation, so it may read it without the lock.
  if (m_doneIn[i].load(std::memory_order_acquire) == m_generation) return m_results[i];
  std::unique_lock<std::mutex> lock(m_mutex);
  m_waitingFor = i;
  m_publishedSinceWait = 0;
  while (m_doneIn[i].load(std::memory_order_acquire) != m_generation) {
    if (HashHere(i, lock)) continue;
    m_resultReady.wait_for(lock, kWaitStep);
    // The window thread waits here while the workers hash: its windows keep painting.
    if (m_waitPump && m_doneIn[i].load(std::memory_order_acquire) != m_generation) {
      lock.unlock();
      m_waitPump();
      lock.lock();
    }
  }
  m_waitingFor = SIZE_MAX;
  return m_results[i];
}

void DigestPool::RestartFrom(std::size_t first) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_generation;
    m_currentGeneration = m_generation;
    m_firstIndex = first;
    m_largeCursor = 0;
    m_smallCursor = m_firstIndex;
  }
  m_workAvailable.notify_all();
  // A crew's turns end when their work runs out: the window being checked comes first.
  if (m_crew) m_crew->Submit(this, m_threadCount, true);
}

bool DigestPool::Current(unsigned generation) const {
  return !m_stop.load(std::memory_order_relaxed) && generation == m_currentGeneration.load(std::memory_order_relaxed);
}

void DigestPool::MeasureSizes(Worker& w) {
  if (m_threadCount == 1) {
    // Alone, a thread has no large file to start first: every file goes in list order,
    // and its size comes from its open descriptor.
    for (std::size_t i = 0; i < m_paths.size(); ++i)
      if (!m_paths[i].empty()) m_sizes[i] = kUnknownSize;
    Plan();
    return;
  }
  platform::Files& fs = platform::Fs();
  for (;;) {
    const std::size_t from = m_sizeCursor.fetch_add(kSizeChunk, std::memory_order_relaxed);
    if (from >= m_paths.size()) return;
    const std::size_t to = std::min(m_paths.size(), from + kSizeChunk);
    for (std::size_t i = from; i < to && !m_stop.load(std::memory_order_relaxed); ++i) {
      if (m_paths[i].empty()) continue;
      const std::optional<std::uint64_t> size = fs.Size(NativeInto(w.path, m_paths[i], m_spelling));
      // Not there, or a folder: nothing to hash; the check tries it once more itself.
      if (!size) {
        Deliver(w, i, m_currentGeneration.load(std::memory_order_relaxed), Result{});
        continue;
      }
      m_sizes[i] = std::min<std::uint64_t>(*size, kUnknownSize - 1);
    }
    Flush(w);
    if (m_sizeChunksLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) Plan();
  }
}

void DigestPool::Plan() {
  std::uint64_t total = 0, largest = 0;
  for (std::uint64_t s : m_sizes)
    if (s < kUnknownSize) total += s, largest = std::max(largest, s);
  // A file that would take longer in a lane than the check's share of one thread, or
  // than the largest file hashed alone, is hashed alone in scalar code, so no thread is
  // left with a long tail. One thread has nobody to share with: there the lanes'
  // throughput is all that counts.
  std::uint64_t large = UINT64_MAX;
  if (m_threadCount > 1 && m_lanes > 1) {
    const std::uint64_t share = total / (std::uint64_t(m_threadCount) * m_lanes);
    const std::uint64_t besideLargest = static_cast<std::uint64_t>(largest / (m_lanes / kLaneGain));
    large = std::max<std::uint64_t>({share, besideLargest, 1});
  }
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < m_sizes.size(); ++i)
    if (m_sizes[i] != kNoFile && (m_lanes == 1 || m_sizes[i] >= large)) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return m_sizes[a] > m_sizes[b]; });
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_largeBytes = m_lanes == 1 ? 0 : large;
    m_large = std::move(order);
    m_planned = true;
  }
  m_workAvailable.notify_all();
}

bool DigestPool::ClaimLarge(std::size_t& index, unsigned& generation) {
  std::lock_guard<std::mutex> lock(m_mutex);
  while (m_largeCursor < m_large.size()) {
    const std::size_t i = m_large[m_largeCursor++];
    if (i < m_firstIndex || m_claimedIn[i] == m_generation) continue;
    m_claimedIn[i] = m_generation;
    index = i;
    generation = m_generation;
    ++m_aloneBusy;
    return true;
  }
  return false;
}

bool DigestPool::HashHere(std::size_t i, std::unique_lock<std::mutex>& lock) {
  // With the workers all on large files, a small entry early in the list would wait for
  // one of them to finish, and the popup's count with it.
  if (!m_planned || m_threadCount < 2 || m_aloneBusy < m_threadCount || m_sizes[i] == kNoFile) return false;
  if (!m_helper) {
    m_helper = std::make_unique<Worker>();
    m_helper->stock = Stock();
  }
  if (m_sizes[i] >= m_largeBytes) {
    // One of the files hashed alone (with one lane, every file is): taken if nobody has.
    if (m_sizes[i] > kHereMost || m_claimedIn[i] == m_generation) return false;
    m_claimedIn[i] = m_generation;
    const unsigned generation = m_generation;
    lock.unlock();
    HashAlone(*m_helper, i, generation);
    Flush(*m_helper, true);
    lock.lock();
    return true;
  }
  if (m_smallCursor > i) return false;
  const std::size_t from = m_smallCursor;
  const std::size_t to = std::min(i + 1, from + kHereBatch);
  m_smallCursor = to;
  const unsigned generation = m_generation;
  lock.unlock();
  for (std::size_t j = from; j < to; ++j) {
    if (m_sizes[j] == kNoFile) {
      // As ClaimSmall: found missing in an earlier generation, still nothing to read.
      if (!m_paths[j].empty() && m_doneIn[j].load(std::memory_order_relaxed) != generation)
        Deliver(*m_helper, j, generation, Result{});
    } else if (m_sizes[j] < m_largeBytes) {
      HashAlone(*m_helper, j, generation);
    }
  }
  Flush(*m_helper, true);
  lock.lock();
  return true;
}

unsigned DigestPool::ClaimSmall(std::size_t* indices, unsigned max, unsigned& generation) {
  std::lock_guard<std::mutex> lock(m_mutex);
  generation = m_generation;
  unsigned n = 0;
  bool wake = false;
  while (n < max && m_smallCursor < m_paths.size()) {
    const std::size_t i = m_smallCursor++;
    if (m_sizes[i] != kNoFile) {
      if (m_sizes[i] < m_largeBytes) indices[n++] = i;
    } else if (!m_paths[i].empty() && m_doneIn[i].load(std::memory_order_relaxed) != m_generation) {
      // Found missing by the size pass of an earlier generation: still nothing to read.
      m_results[i] = Result{};
      m_doneIn[i].store(m_generation, std::memory_order_release);
      wake = wake || i == m_waitingFor;
    }
  }
  if (wake) m_resultReady.notify_one();
  return n;
}

void DigestPool::Deliver(Worker& w, std::size_t index, unsigned generation, const Result& result) {
  w.done.push_back({index, generation, result});
  if (w.done.size() >= kDeliverBatch) Flush(w);
}

void DigestPool::Flush(Worker& w, bool force) {
  if (w.done.empty()) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Done& d : w.done) {
      if (d.generation != m_generation) continue;  // hashed before the files changed
      m_results[d.index] = d.result;
      m_doneIn[d.index].store(d.generation, std::memory_order_release);
      ++m_publishedSinceWait;
    }
    // With one worker the waiting thread is woken once there is a batch for it to take,
    // not for every file: on one core each wake-up costs two switches between the
    // threads. With more, other workers may be on the next window's pool and publish
    // nothing here, so the batch might not fill before the wait step ends.
    wake = m_waitingFor != SIZE_MAX && m_doneIn[m_waitingFor].load(std::memory_order_relaxed) == m_generation &&
           (force || m_threadCount > 1 || m_publishedSinceWait >= kWakeBatch);
  }
  w.done.clear();
  if (wake) m_resultReady.notify_one();
}

std::unique_ptr<platform::FileReader> DigestPool::Open(Worker& w, std::size_t index) {
  return platform::Fs().OpenReader(NativeInto(w.path, m_paths[index], m_spelling));
}

void DigestPool::HashAlone(Worker& w, std::size_t index, unsigned generation) {
  const std::unique_ptr<platform::FileReader> f = Open(w, index);
  if (!f) {
    Deliver(w, index, generation, Result{});
    return;
  }
  const std::uint64_t expected = f->SizeWhenOpened().value_or(kUnknownSize);
  upkeep::Md5 md5;
  const bool ok = HashInTurn(w, *f, expected, generation, md5);
  if (!Current(generation)) return;  // its result would be thrown away
  Result r;
  if (ok) {
    r.status = DigestStatus::Ok;
    md5.Final(r.digest);
  }
  Deliver(w, index, generation, r);
}

bool DigestPool::HashInTurn(Worker& w, platform::FileReader& f, std::uint64_t expected, unsigned generation,
                            upkeep::Md5& md5) {
  std::uint64_t read = 0;
  if (expected != kUnknownSize && expected >= kMapFrom) {
    struct Feed {
      DigestPool* pool;
      unsigned generation;
      upkeep::Md5* md5;
    } feed{this, generation, &md5};
    const platform::FileReader::MappedRun run = f.UseMapped(
        expected,
        [](void* context, const unsigned char* data, std::size_t size) {
          auto* feed = static_cast<Feed*>(context);
          feed->md5->Update(data, size);
          return feed->pool->Current(feed->generation);
        },
        &feed);
    if (run.cut || run.stopped) return false;
    read = run.used;  // what follows, if it grew or could not be mapped, is read
  }
  AlignedBytes& chunk = BuffersOf(w).chunk;
  if (!chunk) chunk = AllocateAligned(kAloneChunk);
  bool eof = false;
  while (!eof) {
    if (!Current(generation)) return false;
    const std::optional<std::size_t> n = ReadSome(f, chunk.get(), kAloneChunk, read, expected, eof);
    if (!n) return false;
    md5.Update(chunk.get(), *n);
  }
  return true;
}

bool DigestPool::OpenLane(Worker& w, Lane& lane, std::size_t index, unsigned generation) {
  lane.index = index;
  lane.generation = generation;
  lane.file = Open(w, index);
  if (!lane.file) {
    Deliver(w, index, generation, Result{});
    return false;
  }
  upkeep::Md5Init(lane.h);
  lane.bytes = lane.read = 0;
  lane.expected = lane.file->SizeWhenOpened().value_or(kUnknownSize);
  lane.pos = lane.fill = kBlock;
  lane.eof = false;
  return true;
}

void DigestPool::FinishScalar(Worker& w, Lane& lane) {
  for (;;) {
    if (!Current(lane.generation)) {
      lane.file.reset();
      return;
    }
    if (lane.Available() >= kBlock) lane.ScalarBlocks(lane.Available() / kBlock);
    if (lane.eof) break;
    if (!lane.Refill()) {
      Deliver(w, lane.index, lane.generation, Result{});
      lane.file.reset();
      return;
    }
  }
  Deliver(w, lane.index, lane.generation, lane.Digest());
  lane.file.reset();
}

void DigestPool::RunLanes(Worker& w, const std::size_t* indices, unsigned count, unsigned generation) {
  const unsigned width = m_lanes;
  constexpr std::size_t kStride = kBlock + kLaneBuffer;
  AlignedBytes& lanesArena = BuffersOf(w).arena;
  if (!lanesArena) lanesArena = AllocateAligned(upkeep::kMaxMd5Lanes * kStride);
  unsigned char* const arena = lanesArena.get();
  Lane lanes[upkeep::kMaxMd5Lanes];
  for (unsigned l = 0; l < width; ++l) lanes[l].buffer = arena + l * kStride;
  unsigned open = 0;
  for (unsigned j = 0; j < count; ++j)
    if (OpenLane(w, lanes[open], indices[j], generation)) ++open;
  const unsigned fill = MinLaneFill(width);
  bool dry = false;  // nothing left to claim for a lane

  while (open > 0) {
    // Keep every lane busy while there is work for lanes, claiming for all free ones at once.
    if (!dry && open < width) {
      std::size_t more[upkeep::kMaxMd5Lanes];
      unsigned gen = 0;
      const unsigned got = ClaimSmall(more, width - open, gen);
      if (got < width - open) dry = true;
      unsigned next = 0;
      for (unsigned l = 0; l < width && next < got; ++l)
        if (!lanes[l].file && OpenLane(w, lanes[l], more[next++], gen)) ++open;
    }
    if (dry && open < fill) {
      // Too few files left to fill the lanes: one after another is faster now.
      for (unsigned l = 0; l < width; ++l)
        if (lanes[l].file) FinishScalar(w, lanes[l]);
      return;
    }

    unsigned ready = 0;
    std::size_t blocks = kLaneBuffer / kBlock;
    for (unsigned l = 0; l < width; ++l) {
      Lane& lane = lanes[l];
      if (!lane.file) continue;
      if (!Current(lane.generation)) {
        lane.file.reset(), --open;  // its result would be thrown away
        continue;
      }
      if (lane.Available() < kBlock && !lane.eof) {
        if (!lane.Refill()) {
          Deliver(w, lane.index, lane.generation, Result{});
          lane.file.reset(), --open;
          continue;
        }
      }
      if (lane.eof && lane.Available() < kBlock) {
        Deliver(w, lane.index, lane.generation, lane.Digest());
        lane.file.reset(), --open;
        continue;
      }
      ++ready;
      blocks = std::min(blocks, lane.Available() / kBlock);
    }
    Flush(w);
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
      offsets[l] = static_cast<std::int32_t>(l * kStride + (use ? lane.pos : 0));
      for (int k = 0; k < 4; ++k) state[k * width + l] = lane.h[k];
    }
    upkeep::Md5LaneBlocks(width, state, arena, offsets, blocks);
    for (unsigned l = 0; l < width; ++l) {
      Lane& lane = lanes[l];
      if (!lane.file || lane.Available() < kBlock) continue;
      for (int k = 0; k < 4; ++k) lane.h[k] = state[k * width + l];
      lane.Advance(blocks * kBlock);
    }
  }
}

void DigestPool::Work(bool sizesOnly) {
  Worker w;
  w.stock = Stock();
  w.done.reserve(kDeliverBatch);
  // A crew's turn after a restart finds the sizes read and the plan made.
  if (!m_crew || !PlannedYet()) MeasureSizes(w);
  if (sizesOnly) {
    Flush(w, true);
    return;
  }
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_workAvailable.wait(lock, [&] { return m_planned || m_stop; });
  }
  while (!m_stop) {
    std::size_t index;
    unsigned generation;
    if (ClaimLarge(index, generation)) {
      HashAlone(w, index, generation);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_aloneBusy;
      }
      Flush(w, true);
      continue;
    }
    std::size_t indices[upkeep::kMaxMd5Lanes];
    // With one lane every file is large; the walk still passes the missing ones on.
    const unsigned got = ClaimSmall(indices, m_lanes, generation);
    if (got > 0) {
      if (m_lanes > 1 && got >= MinLaneFill(m_lanes)) {
        RunLanes(w, indices, got, generation);
      } else {
        // The last few: lanes would run mostly empty.
        for (unsigned j = 0; j < got; ++j) HashAlone(w, indices[j], generation);
      }
      Flush(w, true);
      continue;
    }
    Flush(w, true);
    // Nothing left in this generation: a crew's thread goes on to the next window's
    // pool; a pool's own thread waits for a restart or the end.
    if (m_crew) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    const unsigned seen = m_generation;
    m_workAvailable.wait(lock, [&] { return m_stop || m_generation != seen; });
    if (m_stop) return;
  }
}
