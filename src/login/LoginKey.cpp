// SPDX-License-Identifier: MIT
#include "login/LoginKey.h"

#include <gmp.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/SiteSettings.h"
#include "login/LoginRequest.h"
#include "platform/Random.h"

namespace {

// Builds the login key text by agreeing on a secret with the server's fixed value and encrypting
// the credentials under it. EncryptLoginKey drives the steps: check the server value, draw a
// random exponent, derive the shared and public values from it, then encrypt. Numbers pass between
// the steps as hex text, and GMP does the arithmetic. Both the exponent and the cipher's leading
// bytes come from LoginRandom(), so one replaced source controls both. A failed step gives an
// empty string or nullopt, which callers must test.
class SystemRandom : public RandomSource {
 public:
  bool Fill(std::uint8_t* out, std::size_t n) override { return platform::FillRandom(out, n); }
};

SystemRandom g_system;
// Null means g_system. The source is not owned here, so it must outlive its use.
std::atomic<RandomSource*> g_random{nullptr};

const char kHex[] = "0123456789abcdef";

std::string ToHex(const std::uint8_t* p, std::size_t n) {
  std::string s;
  s.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(kHex[p[i] >> 4]);
    s.push_back(kHex[p[i] & 15]);
  }
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An mpz_t that releases itself.
struct Big {
  mpz_t v;
  Big() { mpz_init(v); }
  ~Big() { mpz_clear(v); }
  Big(const Big&) = delete;
  Big& operator=(const Big&) = delete;
  // mpz_set_str returns 0 only when the whole text is valid in the base.
  bool SetHex(const std::string& s) { return !s.empty() && mpz_set_str(v, s.c_str(), 16) == 0; }
  std::string Hex() const {
    // mpz_sizeinbase counts digits only; the two extra bytes are for a sign and the terminating
    // zero.
    std::vector<char> buf(mpz_sizeinbase(v, 16) + 2);
    mpz_get_str(buf.data(), 16, v);
    return buf.data();
  }
};

std::string PowMod(const Big& base, const std::string& x, const std::string& modulus) {
  Big e, p, r;
  // A zero modulus has to be turned away here, because mpz_powm would divide by zero.
  if (!e.SetHex(x) || !p.SetHex(modulus) || mpz_sgn(p.v) == 0) return {};
  mpz_powm(r.v, base.v, e.v, p.v);
  return r.Hex();
}

const std::string& Modulus(const LoginKeyParams& params) {
  return params.modulus.empty() ? Site().LoginModulus : params.modulus;
}

const std::string& ServerValue(const LoginKeyParams& params) {
  return params.serverValue.empty() ? Site().LoginServerValue : params.serverValue;
}

// A server value of 0, 1, p - 1 or p and above makes a key anyone can work out, or none:
// the password is never encrypted under it.
bool ServerValueIsUsable(const LoginKeyParams& params) {
  Big p, s, top;
  if (!p.SetHex(Modulus(params)) || !s.SetHex(ServerValue(params))) return false;
  mpz_sub_ui(top.v, p.v, 1);
  return mpz_cmp_ui(s.v, 1) > 0 && mpz_cmp(s.v, top.v) < 0;
}

}  // namespace

RandomSource& LoginRandom() {
  RandomSource* r = g_random.load();
  return r ? *r : g_system;
}

void SetLoginRandom(RandomSource* source) { g_random.store(source); }

std::string MakeSecretExponent() {
  std::uint8_t bytes[16];
  // An empty result can only mean the source failed: an exponent of zero would still come out as
  // "0".
  if (!LoginRandom().Fill(bytes, sizeof bytes)) return {};
  Big x;
  x.SetHex(ToHex(bytes, sizeof bytes));
  std::memset(bytes, 0, sizeof bytes);
  return x.Hex();
}

std::string ComputePublicValue(const std::string& x, const LoginKeyParams& params) {
  Big g;
  mpz_set_ui(g.v, 5);
  return PowMod(g, x, Modulus(params));
}

std::string ComputeSharedSecret(const std::string& x, const LoginKeyParams& params) {
  Big s;
  if (!s.SetHex(ServerValue(params))) return {};
  return PowMod(s, x, Modulus(params));
}

void TeaEncryptBlock(const std::uint8_t key[16], std::uint8_t block[8]) {
  // Words are taken least significant byte first, unlike the length field in EncryptHex, and are
  // stored back the same way.
  auto le = [](const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
  };
  const std::uint32_t k0 = le(key), k1 = le(key + 4), k2 = le(key + 8), k3 = le(key + 12);
  std::uint32_t y = le(block), z = le(block + 4), sum = 0;
  for (int i = 0; i < 32; ++i) {
    sum += 0x9E3779B9u;
    y += ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
    // Uses the y just updated in this round, so the two lines cannot be swapped or computed in
    // parallel.
    z += ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
  }
  for (int i = 0; i < 4; ++i) {
    block[i] = static_cast<std::uint8_t>(y >> (8 * i));
    block[4 + i] = static_cast<std::uint8_t>(z >> (8 * i));
  }
}

// The 12 are eight random bytes and a four-byte length. For n = 4 this is 24 - 0 = 24, and for n =
// 5 it is 25 - 1 = 24. A sum that is already a multiple of 8 still gains a full block, so there is
// at least one byte of padding.
std::size_t EncryptHexBlockSize(std::size_t n) { return n + 20 - ((n + 12) % 8); }

std::optional<std::string> EncryptHex(const std::string& text, const std::string& keyText) {
  // Hex() drops leading zeros, so a small shared secret can arrive here with fewer than 32 digits.
  if (keyText.size() < 32) {
    std::fputs("input key too short.", stderr);
    return std::nullopt;
  }
  std::uint8_t key[16];
  for (int i = 0; i < 16; ++i) {
    int hi = HexValue(keyText[2 * i]), lo = HexValue(keyText[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  const std::size_t n = text.size();
  // The length has to fit the four bytes written at offsets 8 to 11.
  if (n > 0xFFFFFFFFu) return std::nullopt;
  const std::size_t total = EncryptHexBlockSize(n);
  // Filled with spaces up front, so whatever lies past the text is already padding.
  std::vector<std::uint8_t> plain(total, 0x20);
  // The random first block makes repeated encryptions of the same text differ.
  if (!LoginRandom().Fill(plain.data(), 8)) return std::nullopt;
  plain[8] = static_cast<std::uint8_t>(n >> 24);
  plain[9] = static_cast<std::uint8_t>(n >> 16);
  plain[10] = static_cast<std::uint8_t>(n >> 8);
  plain[11] = static_cast<std::uint8_t>(n);
  std::memcpy(plain.data() + 12, text.data(), n);

  std::uint8_t prev[8] = {};
  for (std::size_t off = 0; off < total; off += 8) {
    std::uint8_t* block = plain.data() + off;
    if (prev[0] | prev[1] | prev[2] | prev[3]) {
      for (int i = 0; i < 8; ++i) block[i] ^= prev[i];
    }
    TeaEncryptBlock(key, block);
    // Encryption is in place, so this copies the ciphertext, which the next block is mixed with.
    std::memcpy(prev, block, 8);
  }
  std::memset(key, 0, sizeof key);
  return ToHex(plain.data(), total);
}

std::optional<std::string> EncryptLoginKey(const std::string& account, const std::string& challenge,
                                           const std::string& password, const LoginKeyParams& params) {
  // Tested before any secret is drawn, so a rejected value costs nothing and leaves nothing to
  // wipe.
  if (!ServerValueIsUsable(params)) return std::nullopt;
  std::string x = MakeSecretExponent();
  if (x.empty()) return std::nullopt;
  // The shared secret's hex text is used directly as the key text; EncryptHex takes its first 32
  // digits.
  std::string k = ComputeSharedSecret(x, params);
  std::string a = ComputePublicValue(x, params);
  // Both values that need the exponent exist by now, so it is wiped before anything else can
  // return.
  OverwriteText(x);
  if (k.empty() || a.empty()) return std::nullopt;
  std::string plain = account + "|" + challenge + "|" + password;
  std::optional<std::string> e = EncryptHex(plain, k);
  OverwriteText(plain);
  OverwriteText(k);
  // Comes after the wipes, so the plaintext and key are overwritten even when encryption fails.
  if (!e) return std::nullopt;
  return a + "-" + *e;
}
