#include "upkeep/FileDigest.h"

#include <cstdio>
#include <memory>
#include <vector>

#include <openssl/md5.h>

#include "platform/Files.h"

// libcrypto's MD5 is the fastest at hand; the one-shot MD5_* calls are deprecated in
// OpenSSL 3 but are the plain block function without the EVP dispatch per chunk.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// Big enough that a read is one system call per chunk, small enough that a worker per
// core stays far below the memory budget.
constexpr std::size_t kChunk = 256 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

DigestStatus ComputeFileDigest(const std::string& path, unsigned char digest[16],
                               const std::atomic<bool>* cancel) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(platform::NativePath(path).c_str(), "rb"));
  if (!f) return DigestStatus::Unreadable;
  std::setvbuf(f.get(), nullptr, _IONBF, 0);  // our chunks are the buffer
  thread_local std::vector<unsigned char> buffer(kChunk);
  MD5_CTX ctx;
  MD5_Init(&ctx);
  for (;;) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return DigestStatus::Cancelled;
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f.get());
    if (n > 0) MD5_Update(&ctx, buffer.data(), n);
    if (n < buffer.size()) {
      // A folder opens but does not read: that is not a file we can vouch for.
      if (std::ferror(f.get())) return DigestStatus::Unreadable;
      break;
    }
  }
  MD5_Final(digest, &ctx);
  return DigestStatus::Ok;
}

bool FileDigest(const std::string& path, unsigned char digest[16]) {
  if (ComputeFileDigest(path, digest) == DigestStatus::Ok) return true;
  std::printf("%s can't be opened\n", path.c_str());
  std::fflush(stdout);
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
  unsigned char d[16];
  MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  return DigestHex(d);
}
