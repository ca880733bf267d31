// SPDX-License-Identifier: MIT
#pragma once
// Hashes the files of the checksum list ahead of the check, on every core, while the
// check itself still takes the results one by one in list order, so what the player sees
// and the log records are the same as when each file is hashed when its entry comes up.
// The workers first read every file's size between them; the largest files then go
// first, each alone on a thread when it would otherwise hold up the end, and the rest
// follow in list order, sharing a thread's vector lanes when there are enough to fill them.
// A long list is hashed window by window, one pool each: the next window's pool waits
// at its start gate and gets a thread for each of the current pool's that runs out of work.
//   DigestPool pool(paths, 0);
//   for (i...) { DigestPool::Result r = pool.Take(i); ... }

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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
  // Gated: the workers start only as the gate lets them (see HandOffTo).
  enum class Start { Now, Gated };
  DigestPool(std::vector<std::string_view> paths, unsigned threads, unsigned lanes = 0,
             Spelling spelling = Spelling::Native, Start start = Start::Now);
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
  // Lets a gated pool's workers start, one for each permit, or all once opened.
  class StartGate {
   public:
    void Release(unsigned permits);
    void Open();
    void Enter();
    // The read buffers of the pools before, which its workers take over.
    void ShareStock(std::shared_ptr<BufferStock> stock);
    std::shared_ptr<BufferStock> Stock();

   private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_permits = 0;
    bool m_open = false;
    std::shared_ptr<BufferStock> m_stock;
  };
  // Null unless the pool was made Gated.
  std::shared_ptr<StartGate> Gate() const { return m_gate; }
  // Each of this pool's workers that runs out of work lets one of the next pool's start;
  // all of them start when this pool is destroyed.
  void HandOffTo(std::shared_ptr<StartGate> next);
  // The wait pump: called on the thread in Take about every kPumpEveryMs while it
  // waits for a digest, so a window thread that checks files keeps its windows painted.
  static constexpr unsigned kPumpEveryMs = 30;
  void SetWaitPump(std::function<void()> pump) { m_waitPump = std::move(pump); }

 private:
  struct Lane;
  struct Worker;
  struct Buffers;
  // The buffers this pool's workers read into: the first pool's, handed down the windows.
  std::shared_ptr<BufferStock> Stock() const;
  static Buffers& BuffersOf(Worker& w);
  struct Done {
    std::size_t index;
    unsigned generation;
    Result result;
  };
  void Work();
  void MeasureSizes(Worker& w);
  void Plan();
  // The next large file to hash alone; false when none is left.
  bool ClaimLarge(std::size_t& index, unsigned& generation);
  // Up to max small files in list order, for lanes or one by one; how many.
  unsigned ClaimSmall(std::size_t* indices, unsigned max, unsigned& generation);
  bool Current(unsigned generation) const;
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
  const std::shared_ptr<StartGate> m_gate;
  const std::shared_ptr<BufferStock> m_stock;
  std::shared_ptr<StartGate> m_handOff;  // m_mutex
  unsigned m_gaveWay = 0;                // m_mutex: workers that ran out of work
};
