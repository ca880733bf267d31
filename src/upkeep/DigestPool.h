// SPDX-License-Identifier: MIT
#pragma once
// Hashes the files of the checksum list ahead of the check, on every core, while the
// check itself still takes the results one by one in list order, so what the player sees
// and the log records are the same as when each file is hashed when its entry comes up.
// The workers first read every file's size between them; the largest files then go
// first, each alone on a thread when it would otherwise hold up the end, and the rest
// follow in list order, sharing a thread's vector lanes when there are enough to fill them.
// A long list is hashed window by window, one pool each, on one crew of threads: each
// window's pool gets the threads in turn as the one before it runs out of work.
//   DigestPool pool(paths, 0);
//   for (i...) { DigestPool::Result r = pool.Take(i); ... }

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "upkeep/FileDigest.h"
#include "upkeep/Md5.h"

class DigestPool {
 public:
  struct Result {
    DigestStatus status = DigestStatus::Unreadable;
    unsigned char digest[16] = {};
  };

  // paths[i] empty: entry i has no file to hash. The texts the views point into must
  // outlive the pool. threads 0: one per processor the process may run on. lanes 0: as
  // many files per thread at once as the processor's vector unit takes; 1: one at a time.
  // Listed: the names as the checksum list spells them, with '\\' between folders;
  // Native: paths as the platform opens them, whose folder names may hold a '\\'.
  enum class Spelling { Native, Listed };
  DigestPool(std::vector<std::string_view> paths, unsigned threads, unsigned lanes = 0,
             Spelling spelling = Spelling::Native);
  class Crew;
  // The workers are turns on crew's threads, after the turns of the pools made before.
  DigestPool(std::vector<std::string_view> paths, Crew& crew, unsigned lanes, Spelling spelling);
  DigestPool(const std::vector<std::string>& paths, unsigned threads, unsigned lanes = 0);
  // Stops the workers between chunks; work not taken yet is abandoned.
  ~DigestPool();
  DigestPool(const DigestPool&) = delete;
  DigestPool& operator=(const DigestPool&) = delete;

  // Entry i's digest (computed after the last RestartAfter before i), waiting for it in
  // short timed steps. Called from one thread only, the one that calls RestartAfter.
  Result Take(std::size_t i);
  // Files may have changed on disk: digests of the entries after i are computed again.
  void RestartAfter(std::size_t i) { RestartFrom(i + 1); }
  // The same from entry first on (0: all of them).
  void RestartFrom(std::size_t first);

  class BufferStock;
  // Threads that outlive the pools: a thread per window would cost its start and, at its
  // end, a flush of every core's address cache.
  class Crew {
   public:
    explicit Crew(unsigned threads);  // 0: one per processor the process may run on
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    unsigned Threads() const { return static_cast<unsigned>(m_threads.size()); }

   private:
    friend class DigestPool;
    // front: before the turns queued so far (a restart of the window being checked).
    // sizesOnly: the turn reads sizes for the pool's plan and ends; such turns go first, so
    // a window hashed ahead has its plan when the threads reach it, instead of each thread
    // stopping there until the last size is read.
    void Submit(DigestPool* pool, unsigned turns, bool front, bool sizesOnly = false);
    // Drops the pool's queued turns and waits for its running ones to end.
    void Withdraw(DigestPool* pool);
    void Run();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    struct Turn {
      DigestPool* pool;
      bool sizesOnly;
    };
    std::deque<Turn> m_queue;
    std::vector<std::pair<DigestPool*, unsigned>> m_running;
    bool m_stop = false;
    std::shared_ptr<BufferStock> m_stock;
    std::vector<std::thread> m_threads;
  };
  // The wait pump: called on the thread in Take about every kPumpEveryMs while it
  // waits for a digest, so a window thread that checks files keeps its windows painted.
  static constexpr unsigned kPumpEveryMs = 30;
  void SetWaitPump(std::function<void()> pump) { m_waitPump = std::move(pump); }

 private:
  struct Lane;
  struct Worker;
  struct Buffers;
  // The buffers this pool's workers read into: the crew's, or the pool's own.
  std::shared_ptr<BufferStock> Stock() const;
  static Buffers& BuffersOf(Worker& w);
  struct Done {
    std::size_t index;
    unsigned generation;
    Result result;
  };
  DigestPool(std::vector<std::string_view> paths, unsigned threads, unsigned lanes, Spelling spelling, Crew* crew);
  void Work(bool sizesOnly = false);
  bool PlannedYet() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_planned;
  }
  void MeasureSizes(Worker& w);
  void Plan();
  // The next large file to hash alone; false when none is left.
  bool ClaimLarge(std::size_t& index, unsigned& generation);
  // Up to max small files in list order, for lanes or one by one; how many.
  unsigned ClaimSmall(std::size_t* indices, unsigned max, unsigned& generation);
  bool Current(unsigned generation) const;
  // Hashes small entries up to i on the calling thread while every worker is on a large
  // file; false when there is nothing for it to do. Called with m_mutex held.
  bool HashHere(std::size_t i, std::unique_lock<std::mutex>& lock);
  void Deliver(Worker& w, std::size_t index, unsigned generation, const Result& result);
  // force: wake the waiting thread even for a small batch (the worker stops for a while).
  void Flush(Worker& w, bool force = false);
  void HashAlone(Worker& w, std::size_t index, unsigned generation);
  // A file's bytes into md5; false when it cannot be read or is not wanted any more.
  bool HashInTurn(Worker& w, platform::FileReader& f, std::uint64_t expected, unsigned generation, upkeep::Md5& md5);
  void RunLanes(Worker& w, const std::size_t* indices, unsigned count, unsigned generation);
  bool OpenLane(Worker& w, Lane& lane, std::size_t index, unsigned generation);
  void FinishScalar(Worker& w, Lane& lane);
  std::unique_ptr<platform::FileReader> Open(Worker& w, std::size_t index);

  const std::vector<std::string_view> m_paths;
  const Spelling m_spelling;
  const unsigned m_lanes;
  unsigned m_threadCount = 1;
  // Filled by the workers before any file is hashed; kNoFile where there is nothing to read.
  std::vector<std::uint64_t> m_sizes;
  std::atomic<std::size_t> m_sizeCursor{0};
  std::atomic<std::size_t> m_sizeChunksLeft{0};
  bool m_planned = false;                // m_mutex
  std::vector<std::size_t> m_large;      // hashed alone, largest first
  std::vector<unsigned> m_claimedIn;     // m_mutex: the generation a file of m_large was taken in
  std::uint64_t m_largeBytes = 0;        // from this size on a file is hashed alone

  std::mutex m_mutex;
  std::condition_variable m_resultReady;
  std::condition_variable m_workAvailable;
  std::vector<Result> m_results;
  // The generation a result was delivered in (0: none yet); published after the result.
  std::unique_ptr<std::atomic<unsigned>[]> m_doneIn;
  std::size_t m_largeCursor = 0;         // into m_large
  std::size_t m_smallCursor = 0;         // list index: small files before it are taken
  std::size_t m_firstIndex = 0;          // entries before it are not wanted any more
  std::size_t m_waitingFor = SIZE_MAX;   // the entry Take waits for
  std::size_t m_publishedSinceWait = 0;
  unsigned m_generation = 1;
  std::atomic<unsigned> m_currentGeneration{1};
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
  std::function<void()> m_waitPump;
  Crew* const m_crew = nullptr;
  const std::shared_ptr<BufferStock> m_stock;
  unsigned m_aloneBusy = 0;              // m_mutex: workers on a file hashed alone
  std::unique_ptr<Worker> m_helper;      // the checking thread's, for HashHere
};
