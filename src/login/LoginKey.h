// SPDX-License-Identifier: MIT
#pragma once
// The login key text: a Diffie-Hellman public value against the login server's fixed
// value, and the account, challenge and password under TEA with the agreed key.
//   std::optional<std::string> key = EncryptLoginKey(account, challenge, password);  // "A-E", or nothing

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Where secret exponents and cipher padding come from. Tests put in a fixed source.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual bool Fill(std::uint8_t* out, std::size_t n) = 0;
};
RandomSource& LoginRandom();
void SetLoginRandom(RandomSource* source);  // nullptr restores the system's strong source

// The numbers of the exchange as lower-case hex texts. Empty members mean the site
// settings (LoginModulus, LoginServerValue).
struct LoginKeyParams {
  std::string modulus;
  std::string serverValue;
};

// 16 random bytes as an integer's hex text; empty when the random source failed.
std::string MakeSecretExponent();
// 5^x mod p, and S^x mod p. Empty when a text is not hexadecimal.
std::string ComputePublicValue(const std::string& x, const LoginKeyParams& params = {});
std::string ComputeSharedSecret(const std::string& x, const LoginKeyParams& params = {});
// The chained TEA encryption of text under the first 32 hex digits of key, as hex text.
// Nothing when the key is shorter than 32 digits or the random source failed.
std::optional<std::string> EncryptHex(const std::string& text, const std::string& key);
void TeaEncryptBlock(const std::uint8_t key[16], std::uint8_t block[8]);
// The plaintext size for a text of n bytes: the smallest multiple of 8 above n + 12.
std::size_t EncryptHexBlockSize(std::size_t n);

// A + "-" + EncryptHex(account|challenge|password, K). The challenge is the one the
// connection's own patch check answered with.
std::optional<std::string> EncryptLoginKey(const std::string& account, const std::string& challenge,
                                           const std::string& password, const LoginKeyParams& params = {});
