#pragma once
// Hashes the files of the checksum list ahead of the check, on every core, while the
// check itself still takes the results one by one in list order, so what the player sees
// and the log records are the same as when each file is hashed when its entry comes up.
//   DigestPool pool(paths, 0);
//   for (i...) { DigestPool::Result r = pool.Take(i); ... }

#include <atomic>
#include <condition_variable>
#include <cstddef>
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

  // paths[i] empty: entry i has no file to hash. threads 0: one per core. lanes 0: as
  // many files per thread at once as the processor's vector unit takes; 1: one at a time.
  DigestPool(std::vector<std::string> paths, unsigned threads, unsigned lanes = 0);
  // Stops the workers between chunks; work not taken yet is abandoned.
  ~DigestPool();
  DigestPool(const DigestPool&) = delete;
  DigestPool& operator=(const DigestPool&) = delete;

  // Waits for entry i's digest (computed after the last RestartAfter before i).
  Result Take(std::size_t i);
  // Files may have changed on disk: digests of the entries after i are computed again.
  void RestartAfter(std::size_t i);

 private:
  struct Lane;
  void Work();
  // Next entry to hash; false when there is none (and, with wait, only once stopping).
  bool Claim(std::size_t& index, unsigned& generation, bool wait);
  void Deliver(std::size_t index, unsigned generation, const Result& result);
  bool OpenLane(Lane& lane, std::size_t index, unsigned generation);
  void CloseLane(Lane& lane);

  const std::vector<std::string> m_paths;
  const unsigned m_lanes;
  std::mutex m_mutex;
  std::condition_variable m_resultReady;
  std::condition_variable m_workAvailable;
  std::vector<Result> m_results;
  std::vector<unsigned> m_doneIn;  // generation a result was computed in; 0: none yet
  std::size_t m_next = 0;
  unsigned m_generation = 1;
  std::atomic<unsigned> m_currentGeneration{1};
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};
