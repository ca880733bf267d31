#pragma once
// Hashes the files of the checksum list ahead of the check, on every core, while the
// check itself still takes the results one by one in list order, so what the player sees
// and the log records are the same as when each file is hashed when its entry comes up.
// The largest files go first, each alone on a thread when it would otherwise hold up the
// end; the small ones share a thread's vector lanes when there are enough to fill them.
//   DigestPool pool(paths, 0);
//   for (i...) { DigestPool::Result r = pool.Take(i); ... }

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "upkeep/FileDigest.h"

class DigestPool {
 public:
  struct Result {
    DigestStatus status = DigestStatus::Unreadable;
    unsigned char digest[16] = {};
  };

  // paths[i] empty: entry i has no file to hash. threads 0: one per processor the
  // process may run on. lanes 0: as many files per thread at once as the processor's
  // vector unit takes; 1: one at a time.
  DigestPool(std::vector<std::string> paths, unsigned threads, unsigned lanes = 0);
  // Stops the workers between chunks; work not taken yet is abandoned.
  ~DigestPool();
  DigestPool(const DigestPool&) = delete;
  DigestPool& operator=(const DigestPool&) = delete;

  // Waits for entry i's digest (computed after the last RestartAfter before i). An entry
  // no worker has taken yet is hashed here and now, so the check never waits on files
  // that come later in the list.
  Result Take(std::size_t i);
  // Files may have changed on disk: digests of the entries after i are computed again.
  void RestartAfter(std::size_t i);
  // The wait pump: called on the thread in Take about every kPumpEveryMs while it
  // waits for a digest (a file it would hash itself is then hashed beside it), so a
  // window thread that checks files keeps its windows painted.
  static constexpr unsigned kPumpEveryMs = 30;
  void SetWaitPump(std::function<void()> pump) { m_waitPump = std::move(pump); }

 private:
  struct Lane;
  struct Job;
  void Work();
  // The next job in size order, waiting for one; false once stopping.
  bool ClaimJob(Job& job);
  // One more file for a lane that came free; false when none is left that lanes suit.
  bool ClaimForLane(std::size_t& index, unsigned& generation);
  // The next unclaimed entry in size order (m_paths.size() when none); holds m_mutex.
  std::size_t NextLocked();
  bool Large(std::size_t index) const;
  void Deliver(std::size_t index, unsigned generation, const Result& result);
  bool Current(unsigned generation) const;
  void HashAlone(std::size_t index, unsigned generation, std::vector<unsigned char>& buffer);
  void RunLanes(const Job& job, std::vector<unsigned char>& arena);
  bool OpenLane(Lane& lane, std::size_t index, unsigned generation);
  void CloseLane(Lane& lane);
  void FinishScalar(Lane& lane);

  const std::vector<std::string> m_paths;
  const unsigned m_lanes;
  unsigned m_threadCount = 1;
  std::vector<std::uint64_t> m_sizes;
  std::vector<std::size_t> m_order;  // entries with a file, largest first
  std::uint64_t m_largeBytes = 0;    // from this size on a file is hashed alone
  std::mutex m_mutex;
  std::condition_variable m_resultReady;
  std::condition_variable m_workAvailable;
  std::vector<Result> m_results;
  std::vector<unsigned> m_doneIn;    // generation a result was computed in; 0: none yet
  std::vector<unsigned> m_claimed;   // generation an entry was taken in; 0: never
  std::size_t m_cursor = 0;          // into m_order: everything before it is taken
  std::size_t m_firstIndex = 0;      // entries before it are not wanted any more
  unsigned m_generation = 1;
  std::atomic<unsigned> m_currentGeneration{1};
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
  std::function<void()> m_waitPump;
};
