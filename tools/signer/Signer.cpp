// SPDX-License-Identifier: MIT
#include "signer/Signer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

// Has to precede the md5.h include: Crypto++ declares the Weak namespace, through which FileMd5
// reaches MD5, only when this is set.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/files.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

namespace fs = std::filesystem;

namespace signer {
namespace {

void WriteHex(const CryptoPP::ByteQueue& der, const std::string& path) {
  std::string hex;
  CryptoPP::ByteQueue copy(der);
  // The encoder owns the StringSink and deletes it; hex itself stays local. The false argument
  // selects lower-case digits.
  CryptoPP::HexEncoder enc(new CryptoPP::StringSink(hex), false);
  copy.CopyTo(enc);
  // Flushes whatever the encoder still buffers, so hex is complete before it is written.
  enc.MessageEnd();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << hex << "\n";
  // A failed open leaves the stream in a failed state, so this one check covers it too.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string Lower(std::string s) {
  // Taking unsigned char matters: std::tolower is undefined for the negative values a plain char
  // can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

// Overwrites existing files. The private key is written first, so a failure on the public file
// leaves a new private key behind.
void GenerateKeyPair(const std::string& publicKeyFile, const std::string& privateKeyFile, unsigned bits) {
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::RSA::PrivateKey priv;
  priv.GenerateRandomWithKeySize(rng, bits);
  CryptoPP::RSA::PublicKey pub(priv);
  CryptoPP::ByteQueue privDer, pubDer;
  priv.Save(privDer);  // PKCS #8 PrivateKeyInfo
  pub.Save(pubDer);    // X.509 SubjectPublicKeyInfo
  WriteHex(privDer, privateKeyFile);
  WriteHex(pubDer, publicKeyFile);
}

std::string FileMd5(const std::string& path) {
  std::string hex;
  CryptoPP::Weak::MD5 md5;
  // Passing true pumps the whole file inside the constructor, so hex is filled when this statement
  // ends. The HashFilter only refers to md5, which must outlive it.
  CryptoPP::FileSource(path.c_str(), true,
                       new CryptoPP::HashFilter(md5, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
  return hex;
}

bool SkippedByDefault(const std::string& relativePath) {
  const std::string p = Lower(relativePath);
  // The part after the last slash, or the whole path if there is none: "a/b/Main.cfg" gives
  // "main.cfg".
  const std::string name = p.substr(p.find_last_of('/') == std::string::npos ? 0 : p.find_last_of('/') + 1);
  static const char* const kRunTimeNames[] = {
      "checksums.chk", "checksums.chk.sig", "maintenance.dat", "velmora.err", "timeouts.ini",
      "prefs.xml",     "main.cfg",          "nolaunch.arg",    "velmora.cfg", "rename.ini",
      "dimensions.txt", "tarvex.key",       "velmora.lock"};
  for (const char* n : kRunTimeNames)
    if (name == n) return true;
  // Backups and user preferences change between starts by design.
  for (const char* folder : {"patchesundo/", "prefs/"}) {
    // Matches whole folder names at any depth: "prefs/a" and "x/prefs/a" are skipped, "myprefs/a"
    // is not.
    if (p.rfind(folder, 0) == 0 || p.find(std::string("/") + folder) != std::string::npos) return true;
  }
  return false;
}

std::size_t WriteChecksumList(const std::string& root, const std::string& listFile,
                              const std::vector<std::string>& include) {
  const fs::path base(root);
  std::vector<std::string> files;
  auto add = [&](const fs::path& p, bool filter) {
    std::string rel = fs::relative(p, base).generic_string();
    if (!filter || !SkippedByDefault(rel)) files.push_back(rel);
  };
  // Accepts a single file or a folder, which it descends recursively. Paths named in include pass
  // filter as false, so even run-time files are listed when asked for.
  auto walk = [&](const fs::path& start, bool filter) {
    if (fs::is_regular_file(start)) return add(start, filter);
    for (const auto& e : fs::recursive_directory_iterator(start))
      if (e.is_regular_file()) add(e.path(), filter);
  };
  if (include.empty())
    walk(base, true);
  else
    for (const std::string& i : include) walk(base / i, false);
  std::sort(files.begin(), files.end());
  // Overlapping include entries, such as a folder and a file in it, add a path twice. std::unique
  // drops only adjacent repeats, hence the sort first.
  files.erase(std::unique(files.begin(), files.end()), files.end());

  std::ofstream out(listFile, std::ios::binary | std::ios::trunc);
  out << "# Velmora Online installation checksums\n";
  for (const std::string& f : files) out << f << ":" << FileMd5((base / f).string()) << "\n";
  if (!out) throw std::runtime_error("cannot write " + listFile);
  return files.size();
}

void SignFile(const std::string& privateKeyFile, const std::string& signedFile) {
  CryptoPP::ByteQueue der;
  // HexDecoder skips non-hex characters, so the newline WriteHex appends does no harm. The
  // Redirector forwards to der without owning it.
  CryptoPP::FileSource(privateKeyFile.c_str(), true, new CryptoPP::HexDecoder(new CryptoPP::Redirector(der)));
  CryptoPP::RSA::PrivateKey priv;
  priv.Load(der);
  CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Signer s(priv);
  CryptoPP::AutoSeededRandomPool rng;
  std::string hex;
  // The signature covers the file's exact bytes, so any later change to the list requires signing
  // again. A 2048-bit key gives 256 bytes, or 512 hex digits.
  CryptoPP::FileSource(signedFile.c_str(), true,
                       new CryptoPP::SignerFilter(rng, s, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
  std::ofstream out(signedFile + ".sig", std::ios::binary | std::ios::trunc);
  out << hex << "\n";
  if (!out) throw std::runtime_error("cannot write " + signedFile + ".sig");
}

}  // namespace signer
