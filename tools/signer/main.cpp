// SPDX-License-Identifier: MIT
// velmora-signer: signs a Velmora installation for the integrity check.
//
//   velmora-signer keygen KEYDIR [BITS]
//       Writes KEYDIR/tarvex.pub (hex X.509 public key, the file the launcher reads) and
//       KEYDIR/tarvex.key (hex PKCS #8 private key; keep it here, never install it).
//       BITS defaults to 2048. Prints the key digest.
//   velmora-signer digest FILE
//       Prints the MD5 of FILE, 32 lower-case hex digits (Site.ini's KeyDigest for tarvex.pub).
//   velmora-signer list ROOT LISTFILE [PATH...]
//       Writes the checksum list for the files below ROOT (entries relative to ROOT, the
//       launcher's working folder). PATHs (files or folders relative to ROOT) limit the
//       list; without them every file is listed except those written at run time.
//   velmora-signer sign KEYFILE LISTFILE
//       Writes LISTFILE.sig, the signature of LISTFILE made with the private KEYFILE.
//   velmora-signer install ROOT KEYDIR [BITS]
//       All of it for an installation: creates the key pair in KEYDIR unless it is there,
//       copies tarvex.pub to ROOT/cd_image/data/launcher/, writes and signs checksums.chk
//       there, and prints the key digest on the last line. Site.ini is listed too, so a
//       generator runs keygen first, writes KeyDigest into Site.ini, then install.
//
// Exit status 0 on success, 1 on an error (explained on standard error), 2 on bad usage.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "signer/Signer.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
  std::cerr << "usage: velmora-signer keygen KEYDIR [BITS] | digest FILE | list ROOT LISTFILE [PATH...] |\n"
               "                      sign KEYFILE LISTFILE | install ROOT KEYDIR [BITS]\n";
  return 2;
}

unsigned Bits(int argc, char** argv, int at) {
  if (argc <= at) return 2048;
  const long bits = std::strtol(argv[at], nullptr, 10);
  if (bits < 1024 || bits > 8192) throw std::runtime_error("key size must be 1024 to 8192 bits");
  return static_cast<unsigned>(bits);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string cmd = argv[1];
  try {
    if (cmd == "keygen") {
      fs::create_directories(argv[2]);
      const std::string pub = (fs::path(argv[2]) / "tarvex.pub").string();
      signer::GenerateKeyPair(pub, (fs::path(argv[2]) / "tarvex.key").string(), Bits(argc, argv, 3));
      std::cout << signer::FileMd5(pub) << "\n";
    } else if (cmd == "digest") {
      std::cout << signer::FileMd5(argv[2]) << "\n";
    } else if (cmd == "list" && argc >= 4) {
      std::vector<std::string> include(argv + 4, argv + argc);
      const std::size_t n = signer::WriteChecksumList(argv[2], argv[3], include);
      std::cerr << n << " entries\n";
    } else if (cmd == "sign" && argc == 4) {
      signer::SignFile(argv[2], argv[3]);
    } else if (cmd == "install" && argc >= 4) {
      const fs::path root(argv[2]), keys(argv[3]);
      fs::create_directories(keys);
      if (!fs::exists(keys / "tarvex.pub") || !fs::exists(keys / "tarvex.key"))
        signer::GenerateKeyPair((keys / "tarvex.pub").string(), (keys / "tarvex.key").string(), Bits(argc, argv, 4));
      const fs::path data = root / "cd_image" / "data" / "launcher";
      fs::create_directories(data);
      fs::copy_file(keys / "tarvex.pub", data / "tarvex.pub", fs::copy_options::overwrite_existing);
      const fs::path list = data / "checksums.chk";
      signer::WriteChecksumList(root.string(), list.string(), {});
      signer::SignFile((keys / "tarvex.key").string(), list.string());
      std::cout << signer::FileMd5((data / "tarvex.pub").string()) << "\n";
    } else {
      return Usage();
    }
  } catch (const std::exception& e) {
    std::cerr << "velmora-signer: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
