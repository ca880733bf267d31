// SPDX-License-Identifier: MIT
// MD5 of files: the scalar path, the vector lanes and the pool must agree with each other
// and with the reference vectors, at every length around the block and chunk edges.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FaultyFiles.h"
#include "support/TempFolder.h"
#include "upkeep/DigestPool.h"
#include "upkeep/FileDigest.h"
#include "upkeep/Md5.h"
#include "upkeep/Md5Lanes.h"

namespace fs = std::filesystem;
using upkeep::Md5LaneBlocks;
using upkeep::Md5LaneWidthSupported;

namespace {

class Scratch {
 public:
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string p = m_dir + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string Dir() const { return m_dir; }

 private:
  testsupport::TempFolder m_folder{"velmora-digest"};
  std::string m_dir = m_folder.Path().string();
};

std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string DigestOf(const std::string& path) {
  unsigned char d[16];
  return FileDigest(path, d) ? DigestHex(d) : "unreadable";
}

TEST(FileDigest, MatchesTheReferenceVectors) {
  struct Row { std::string input, md5; };
  const Row rows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  Scratch s;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    EXPECT_EQ(DigestOf(s.Write("v", r.input)), r.md5);
    EXPECT_EQ(Md5Hex(r.input), r.md5);
  }
}

// Pieces that end inside a block, on its edge and across several blocks must give the
// digest of the whole.
TEST(Md5, PiecesGiveTheDigestOfTheWhole) {
  std::string bytes(1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  const std::size_t pieces[][4] = {{1, 62, 1, 936}, {64, 64, 128, 744}, {55, 9, 200, 736}, {999, 1, 0, 0}, {0, 0, 0, 1000}};
  for (const auto& split : pieces) {
    upkeep::Md5 md5;
    std::size_t at = 0;
    for (std::size_t n : split) {
      md5.Update(reinterpret_cast<const unsigned char*>(bytes.data()) + at, n);
      at += n;
    }
    unsigned char d[16];
    md5.Final(d);
    EXPECT_EQ(DigestHex(d), Md5Hex(bytes)) << split[0] << "," << split[1] << "," << split[2];
  }
  EXPECT_EQ(Md5Hex(bytes), "10046f077f2082ac19676b8079f1cb1a");
}

TEST(FileDigest, UnopenableFileIsReportedOnStandardOutput) {
  Scratch s;
  const std::string missing = s.Dir() + "/nothing.dat";
  unsigned char d[16];
  testing::internal::CaptureStdout();
  EXPECT_FALSE(FileDigest(missing, d));
  // A folder opens on this platform but cannot be read: not a file to vouch for either.
  EXPECT_FALSE(FileDigest(s.Dir(), d));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            missing + " can't be opened\n" + s.Dir() + " can't be opened\n");
}

TEST(Md5Lanes, EachSupportedWidthMatchesTheScalarCode) {
  for (unsigned width : {8u, 16u}) {
    if (!Md5LaneWidthSupported(width)) continue;
    SCOPED_TRACE(width);
    // Every lane gets different data; three blocks each.
    const std::size_t blocks = 3;
    std::string arena = Random(width * blocks * 64, width);
    std::uint32_t state[4 * 16];
    std::int32_t offsets[16];
    for (unsigned l = 0; l < width; ++l) {
      offsets[l] = static_cast<std::int32_t>(l * blocks * 64);
      state[l] = 0x67452301u, state[width + l] = 0xefcdab89u, state[2 * width + l] = 0x98badcfeu,
      state[3 * width + l] = 0x10325476u;
    }
    Md5LaneBlocks(width, state, reinterpret_cast<const unsigned char*>(arena.data()), offsets, blocks);
    for (unsigned l = 0; l < width; ++l) {
      // Finish a lane by hand: 192 message bytes, then the padding block.
      std::string msg = arena.substr(l * blocks * 64, blocks * 64);
      std::string tail(64, '\0');
      tail[0] = '\x80';
      const std::uint64_t bits = msg.size() * 8;
      for (int b = 0; b < 8; ++b) tail[56 + b] = static_cast<char>(bits >> (8 * b));
      std::uint32_t st[4 * 16];
      std::int32_t off[16] = {};
      std::string pad(width * 64, '\0');
      for (unsigned m = 0; m < width; ++m) {
        for (int w = 0; w < 4; ++w) st[w * width + m] = state[w * width + l];
        pad.replace(m * 64, 64, tail);
        off[m] = static_cast<std::int32_t>(m * 64);
      }
      Md5LaneBlocks(width, st, reinterpret_cast<const unsigned char*>(pad.data()), off, 1);
      unsigned char digest[16];
      for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) digest[4 * w + b] = static_cast<unsigned char>(st[w * width] >> (8 * b));
      EXPECT_EQ(DigestHex(digest), Md5Hex(msg)) << "lane " << l;
    }
  }
}

// Lengths at the block (64), padding (56) and read-chunk (32 and 128 KiB) edges, and a
// few large ones, so files move between the lanes and the scalar code in mid-stream; the
// largest is hashed alone wherever there is more than one thread.
const std::size_t kSizes[] = {0,     1,     55,    56,    63,     64,     65,     119,     120,   127,
                              128,   1000,  4095,  65535, 65536,  65537,  131072, 200003,  70000, 9,
                              300000, 1048576 + 17, 5, 64 * 3, 777, 65536 * 3 - 1, 12345, 2, 100, 640001,
                              32768, 32769, 131073, (16 << 20) + 131072 * 3 + 7};

TEST(DigestPool, EveryThreadAndLaneSettingGivesTheScalarDigests) {
  Scratch s;
  std::vector<std::string> paths, expected;
  unsigned seed = 1;
  for (std::size_t n : kSizes) {
    std::string bytes = Random(n, seed++);
    paths.push_back(s.Write("f" + std::to_string(seed), bytes));
    expected.push_back(Md5Hex(bytes));
  }
  paths.push_back(s.Dir() + "/missing.bin");
  expected.push_back("unreadable");
  paths.push_back("");  // an entry without a file
  expected.push_back("unreadable");

  struct Setting { unsigned threads, lanes; };
  for (Setting set : {Setting{1, 1}, Setting{1, 0}, Setting{3, 0}, Setting{4, 8}, Setting{0, 16}, Setting{16, 0}}) {
    SCOPED_TRACE(testing::Message() << set.threads << " threads, " << set.lanes << " lanes");
    DigestPool pool(paths, set.threads, set.lanes);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      DigestPool::Result r = pool.Take(i);
      EXPECT_EQ(r.status == DigestStatus::Ok ? DigestHex(r.digest) : "unreadable", expected[i]) << paths[i];
    }
  }
}

// A read that fails part way through a file makes it unreadable on every path: in the
// lanes, one at a time, and alone as the largest file (the 40 MiB one).
TEST(DigestPool, AReadFailingPartWayMakesTheFileUnreadable) {
  Scratch s;
  const std::string small = s.Write("small", Random(100000, 7));
  const std::string big = s.Write("big", "");
  fs::resize_file(big, 40u << 20);
  std::vector<std::string> paths = {small, big};
  for (int i = 0; i < 20; ++i) paths.push_back(s.Write("other" + std::to_string(i), Random(5000, 100 + i)));
  testsupport::FaultyFiles faulty;
  faulty.FailReadAfter(small, 70000);
  faulty.FailReadAfter(big, 20u << 20);
  platform::SetFs(&faulty);
  struct Setting { unsigned threads, lanes; };
  for (Setting set : {Setting{1, 0}, Setting{2, 1}, Setting{4, 0}}) {
    SCOPED_TRACE(testing::Message() << set.threads << " threads, " << set.lanes << " lanes");
    DigestPool pool(paths, set.threads, set.lanes);
    EXPECT_EQ(pool.Take(0).status, DigestStatus::Unreadable);
    EXPECT_EQ(pool.Take(1).status, DigestStatus::Unreadable);
    for (std::size_t i = 2; i < paths.size(); ++i) EXPECT_EQ(pool.Take(i).status, DigestStatus::Ok) << paths[i];
  }
  platform::SetFs(nullptr);
}

TEST(DigestPool, RestartHashesLaterFilesAgainAfterTheyChanged) {
  Scratch s;
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) paths.push_back(s.Write("f" + std::to_string(i), "old" + std::to_string(i)));
  DigestPool pool(paths, 2, 0);
  EXPECT_EQ(DigestHex(pool.Take(0).digest), Md5Hex("old0"));
  EXPECT_EQ(DigestHex(pool.Take(1).digest), Md5Hex("old1"));
  // By now the later files have most likely been hashed already, with their old bytes.
  for (int i = 0; i < 6; ++i) s.Write("f" + std::to_string(i), "new" + std::to_string(i));
  pool.RestartAfter(1);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(DigestHex(pool.Take(i).digest), Md5Hex("new" + std::to_string(i)));
}

TEST(DigestPool, LeavingEarlyAbandonsTheRestOfTheWork) {
  Scratch s;
  std::vector<std::string> paths;
  paths.push_back(s.Write("first", "first"));
  // Sparse: 64 GiB to hash that cost nothing to make.
  for (int i = 0; i < 64; ++i) {
    paths.push_back(s.Write("big" + std::to_string(i), ""));
    fs::resize_file(paths.back(), std::uintmax_t(1) << 30);
  }
  auto pool = std::make_unique<DigestPool>(paths, 2, 0);
  EXPECT_EQ(DigestHex(pool->Take(0).digest), Md5Hex("first"));
  const auto start = std::chrono::steady_clock::now();
  pool.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// A long list is hashed window by window, a pool each on one crew of threads: a pool's
// turns come after those of the pools made before it. Every digest comes out, also when
// the first pool ends before the second is taken, and a pool that ends before its turns
// came leaves none behind; a restart hashes the later files again on the crew.
TEST(DigestPool, PoolsOnOneCrewTakeTheirTurnsInOrder) {
  Scratch s;
  std::vector<std::string> first, second;
  for (int i = 0; i < 40; ++i) first.push_back(s.Write("a" + std::to_string(i), Random(1000 + 97 * i, i)));
  for (int i = 0; i < 40; ++i) second.push_back(s.Write("b" + std::to_string(i), Random(5000 + 31 * i, 100 + i)));
  const auto views = [](const std::vector<std::string>& p) { return std::vector<std::string_view>(p.begin(), p.end()); };
  enum class Then { TakeWhileTheFirstLives, TakeAfterTheFirstEnds, EndUnstarted, Restart };
  for (Then then : {Then::TakeWhileTheFirstLives, Then::TakeAfterTheFirstEnds, Then::EndUnstarted, Then::Restart}) {
    SCOPED_TRACE(static_cast<int>(then));
    DigestPool::Crew crew(3);
    auto before = std::make_unique<DigestPool>(views(first), crew, 0, DigestPool::Spelling::Native);
    auto next = std::make_unique<DigestPool>(views(second), crew, 0, DigestPool::Spelling::Native);
    if (then == Then::EndUnstarted) {
      next.reset();
      before.reset();
      continue;
    }
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(DigestHex(before->Take(i).digest), DigestOf(first[i]));
    if (then == Then::TakeAfterTheFirstEnds) before.reset();
    if (then == Then::Restart) {
      for (std::size_t i = 0; i < second.size(); ++i) s.Write("b" + std::to_string(i), "new" + std::to_string(i));
      next->RestartFrom(0);
    }
    for (std::size_t i = 0; i < second.size(); ++i) EXPECT_EQ(DigestHex(next->Take(i).digest), DigestOf(second[i]));
  }
}

// Readers of the files whose names hold "big" wait at their first read until released,
// or until a deadline passes (then TimedOut).
class HeldBigReads : public testsupport::FaultyFiles {
 public:
  std::unique_ptr<platform::FileReader> OpenReader(const std::string& path) override {
    std::unique_ptr<platform::FileReader> r = FaultyFiles::OpenReader(path);
    if (!r || path.find("big") == std::string::npos) return r;
    return std::make_unique<Held>(std::move(r), *this);
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }
  bool TimedOut() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timedOut;
  }

 private:
  struct Held : platform::FileReader {
    Held(std::unique_ptr<platform::FileReader> inner, HeldBigReads& files) : inner(std::move(inner)), files(files) {}
    std::optional<std::size_t> Read(void* buffer, std::size_t size) override {
      files.Wait();
      return inner->Read(buffer, size);
    }
    std::optional<std::uint64_t> SizeWhenOpened() const override { return inner->SizeWhenOpened(); }
    std::unique_ptr<platform::FileReader> inner;
    HeldBigReads& files;
  };
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_released; })) {
      m_timedOut = true;
      m_released = true;
    }
  }
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_released = false, m_timedOut = false;
};

// The largest files go first, one per thread. While every thread is on one, the small
// entries before them in the list are hashed by the thread that takes the results, so
// the check (and its popup's count) moves on instead of waiting for the large files.
TEST(DigestPool, SmallEntriesAheadAreHashedWhileEveryThreadIsOnALargeFile) {
  Scratch s;
  std::vector<std::string> paths;
  for (int i = 0; i < 20; ++i) paths.push_back(s.Write("small" + std::to_string(i), Random(700 + i, i)));
  for (int i = 0; i < 2; ++i) paths.push_back(s.Write("big" + std::to_string(i), Random(4 << 20, 50 + i)));
  std::vector<std::string> wanted;
  for (const std::string& p : paths) wanted.push_back(DigestOf(p));
  // One lane: every file is hashed alone, largest first, the small ones too.
  for (unsigned lanes : {0u, 1u}) {
    SCOPED_TRACE(lanes);
    HeldBigReads files;
    platform::SetFs(&files);
    {
      DigestPool pool(paths, 2, lanes);
      for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(DigestHex(pool.Take(i).digest), wanted[i]) << paths[i];
      EXPECT_FALSE(files.TimedOut()) << "the small entries waited for the large files";
      files.Release();
      for (std::size_t i = 20; i < paths.size(); ++i) EXPECT_EQ(DigestHex(pool.Take(i).digest), wanted[i]) << paths[i];
    }
    platform::SetFs(nullptr);
  }
}

}  // namespace
