// SPDX-License-Identifier: MIT
// The key exchange numbers, the TEA block and the chained encryption's layout.

#include <gtest/gtest.h>

#include <cstring>

#include "LoginTestSupport.h"
#include "login/LoginKey.h"
#include "support/ProcessState.h"

using logintest::Bytes;
using logintest::FixedRandom;
using logintest::Hex;

namespace {

// TEA decryption, written from the cipher's definition, to read back what EncryptHex made.
void TeaDecrypt(const std::uint8_t key[16], std::uint8_t block[8]) {
  auto le = [](const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  };
  std::uint32_t k[4] = {le(key), le(key + 4), le(key + 8), le(key + 12)};
  std::uint32_t y = le(block), z = le(block + 4), sum = 0x9E3779B9u * 32u;
  for (int i = 0; i < 32; ++i) {
    z -= ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
    y -= ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
    sum -= 0x9E3779B9u;
  }
  for (int i = 0; i < 4; ++i) {
    block[i] = static_cast<std::uint8_t>(y >> (8 * i));
    block[4 + i] = static_cast<std::uint8_t>(z >> (8 * i));
  }
}

std::vector<std::uint8_t> Decrypt(const std::string& hex, const std::string& keyText) {
  std::vector<std::uint8_t> key = Bytes(keyText.substr(0, 32));
  std::vector<std::uint8_t> data = Bytes(hex);
  std::vector<std::uint8_t> prev(8, 0), out;
  for (std::size_t off = 0; off < data.size(); off += 8) {
    std::uint8_t block[8];
    std::memcpy(block, data.data() + off, 8);
    TeaDecrypt(key.data(), block);
    if (prev[0] | prev[1] | prev[2] | prev[3])
      for (int i = 0; i < 8; ++i) block[i] ^= prev[i];
    out.insert(out.end(), block, block + 8);
    prev.assign(data.begin() + off, data.begin() + off + 8);
  }
  return out;
}

const std::string kKey = "00112233445566778899aabbccddeeff0123";

TEST(TeaTest, ZeroKeyZeroBlockIsThePublishedVector) {
  // The published TEA encryption of (0, 0) under the key (0, 0, 0, 0) is 41ea3a0a 94baa940;
  // each word is stored least significant byte first.
  std::uint8_t key[16] = {};
  std::uint8_t block[8] = {};
  TeaEncryptBlock(key, block);
  EXPECT_EQ(Hex(block, 8), "0a3aea4140a9ba94");
}

TEST(EncryptHexTest, Sizes) {
  FixedRandom random;
  struct Row {
    std::size_t textLength, plainBytes, spaces;
  } rows[] = {{4, 24, 8}, {5, 24, 7}, {11, 24, 1}, {12, 32, 8}, {39, 56, 5}, {0, 16, 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.textLength);
    EXPECT_EQ(EncryptHexBlockSize(r.textLength), r.plainBytes);
    std::optional<std::string> e = EncryptHex(std::string(r.textLength, 't'), kKey);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->size(), 2 * r.plainBytes);
    std::vector<std::uint8_t> plain = Decrypt(*e, kKey);
    EXPECT_EQ(std::count(plain.begin() + 12 + r.textLength, plain.end(), 0x20), static_cast<long>(r.spaces));
  }
}

TEST(EncryptHexTest, PlaintextLayoutAndChaining) {
  FixedRandom random(0xA0);
  std::optional<std::string> e = EncryptHex("abcd", kKey);
  ASSERT_TRUE(e);
  std::vector<std::uint8_t> plain = Decrypt(*e, kKey);
  EXPECT_EQ(Hex(plain.data(), plain.size()), "a0a1a2a3a4a5a6a7" "00000004" "61626364" "2020202020202020");
  // Only the first 32 digits of the key count.
  random.Restart(0xA0);
  EXPECT_EQ(EncryptHex("abcd", kKey.substr(0, 32) + "ffff"), e);
}

TEST(EncryptHexTest, ShortKeyOrNoRandomGivesNoText) {
  FixedRandom random;
  EXPECT_FALSE(EncryptHex("abc", std::string(31, '1')));
  random.fail = true;
  EXPECT_FALSE(EncryptHex("abc", kKey));
  EXPECT_EQ(MakeSecretExponent(), "");
}

TEST(KeyExchangeTest, ExponentAndPowers) {
  FixedRandom random(0);
  // 00 01 02 ... 0f as one number: the leading zero digits disappear.
  EXPECT_EQ(MakeSecretExponent(), "102030405060708090a0b0c0d0e0f");
  LoginKeyParams small{"17", "2"};  // p = 23, S = 2
  EXPECT_EQ(ComputePublicValue("3", small), "a");   // 5^3 mod 23 = 10
  EXPECT_EQ(ComputeSharedSecret("3", small), "8");  // 2^3 mod 23
  EXPECT_EQ(ComputePublicValue("zz", small), "");
}

// Under a server value of 1 or p - 1 the shared secret is 1 or p - 1 whatever the
// exponent: anyone could decrypt the password. No login key is made with one.
TEST(KeyExchangeTest, NoLoginKeyUnderADegenerateServerValue) {
  logintest::Installation::Get();
  FixedRandom random(1);
  const std::string p = logintest::kDemoModulus;  // ends in ...ffff
  const struct {
    std::string serverValue;
    bool made;
  } rows[] = {{"1", false}, {p.substr(0, 255) + "e", false}, {p, false}, {logintest::kDemoServerValue, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.serverValue);
    EXPECT_EQ(EncryptLoginKey("abc", "", "pw", {p, row.serverValue}).has_value(), row.made);
  }
}

TEST(KeyExchangeTest, BuiltInSiteDefaultsAreTheDemoWorldsNumbers) {
  // Without a Site.ini the launcher must still reach the demo login server.
  SiteSettings defaults = ParseSiteSettings("");
  EXPECT_EQ(defaults.LoginModulus, logintest::kDemoModulus);
  EXPECT_EQ(defaults.LoginServerValue, logintest::kDemoServerValue);
}

TEST(KeyExchangeTest, LoginKeyIsPublicValueDashCipherOfAccountChallengePassword) {
  logintest::Installation::Get();
  FixedRandom random(1);
  std::optional<std::string> key = EncryptLoginKey("abc", "0123456789abcdef0123456789abcdef", "pw");
  ASSERT_TRUE(key);
  std::size_t dash = key->find('-');
  ASSERT_NE(dash, std::string::npos);
  EXPECT_LE(dash, 256u);
  EXPECT_EQ(key->size() - dash - 1, 112u);  // 39 characters: 56 bytes

  // The server's side: K from A and its own secret; here the same x reproduces it.
  random.Restart(1);
  std::string x = MakeSecretExponent();
  EXPECT_EQ(key->substr(0, dash), ComputePublicValue(x));
  std::vector<std::uint8_t> plain = Decrypt(key->substr(dash + 1), ComputeSharedSecret(x));
  EXPECT_EQ(std::string(plain.begin() + 12, plain.begin() + 12 + 39), "abc|0123456789abcdef0123456789abcdef|pw");
}

}  // namespace
