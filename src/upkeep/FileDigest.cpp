// SPDX-License-Identifier: MIT
#include "upkeep/FileDigest.h"

#include <memory>
#include <new>

#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "upkeep/Md5.h"

namespace {

// Big enough that a read is one system call per chunk, small enough to stay in the
// core's own cache while it is hashed.
constexpr std::size_t kChunk = 128 * 1024;

// Page-aligned: the kernel copies into it several times faster than into a plain heap
// block a few bytes past a page start.
struct ChunkBuffer {
  ChunkBuffer() : bytes(static_cast<unsigned char*>(::operator new[](kChunk, std::align_val_t(4096)))) {}
  ~ChunkBuffer() { ::operator delete[](bytes, std::align_val_t(4096)); }
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;
  unsigned char* const bytes;
};

}  // namespace

std::unique_ptr<platform::FileReader> OpenForDigest(const std::string& path) {
  return platform::Fs().OpenReader(path);
}

DigestStatus ComputeFileDigest(const std::string& path, unsigned char digest[16],
                               const std::atomic<bool>* cancel) {
  // A folder does not open for reading: that is not a file we can vouch for.
  std::unique_ptr<platform::FileReader> f = OpenForDigest(path);
  if (!f) return DigestStatus::Unreadable;
  thread_local ChunkBuffer buffer;
  upkeep::Md5 md5;
  for (;;) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return DigestStatus::Cancelled;
    const std::optional<std::size_t> n = platform::ReadFull(*f, buffer.bytes, kChunk);
    if (!n) return DigestStatus::Unreadable;
    md5.Update(buffer.bytes, *n);
    if (*n < kChunk) break;
  }
  md5.Final(digest);
  return DigestStatus::Ok;
}

bool FileDigest(const std::string& path, unsigned char digest[16]) {
  if (ComputeFileDigest(path, digest) == DigestStatus::Ok) return true;
  platform::WriteOutputLine(platform::Format("%s can't be opened", path.c_str()), platform::Flush::Now);
  return false;
}

std::string DigestHex(const unsigned char digest[16]) {
  static const char kHex[] = "0123456789abcdef";
  std::string s(32, '0');
  for (std::size_t i = 0; i < kDigestSize; ++i) {
    s[2 * i] = kHex[digest[i] >> 4];
    s[2 * i + 1] = kHex[digest[i] & 15];
  }
  return s;
}

std::string Md5Hex(const std::string& bytes) {
  upkeep::Md5 md5;
  md5.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  unsigned char d[16];
  md5.Final(d);
  return DigestHex(d);
}
