// SPDX-License-Identifier: MIT
#pragma once
// The demo world's signing side of the integrity check: the key pair, the checksum list
// of an installation and its signature, in the forms the launcher reads.
//   signer::GenerateKeyPair("out/tarvex.pub", "out/tarvex.key", 2048);
//   signer::WriteChecksumList("inst", "inst/cd_image/data/launcher/checksums.chk", {});
//   signer::SignFile("out/tarvex.key", "inst/cd_image/data/launcher/checksums.chk");

#include <string>
#include <vector>

namespace signer {

// tarvex.pub: hex text of the X.509 SubjectPublicKeyInfo; the private key: hex text of
// its PKCS #8 form. Throws std::runtime_error on failure.
void GenerateKeyPair(const std::string& publicKeyFile, const std::string& privateKeyFile, unsigned bits);

// MD5 of the file's bytes, 32 lower-case hex digits: Site.ini's KeyDigest for a key file.
std::string FileMd5(const std::string& path);

// Files left out of a list by default: what the launcher and the patcher write at run time,
// and the list and its signature themselves.
bool SkippedByDefault(const std::string& relativePath);

// Writes PATH:DIGEST lines for the files below root (paths relative to root, '/'
// separators, sorted). include lists files or folders relative to root; empty: every
// file not SkippedByDefault. Returns the number of entries.
std::size_t WriteChecksumList(const std::string& root, const std::string& listFile,
                              const std::vector<std::string>& include);

// Writes signedFile + ".sig": hex text of the RSASSA-PKCS1-v1_5 SHA-1 signature.
void SignFile(const std::string& privateKeyFile, const std::string& signedFile);

}  // namespace signer
