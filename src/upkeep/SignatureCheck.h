// SPDX-License-Identifier: MIT
#pragma once
// The RSA (PKCS #1 v1.5, SHA-1) signature of the checksum list.
//   if (!VerifySignature(K + "checksums.chk.sig", K + "tarvex.pub", K + "checksums.chk")) ...

#include <string>

// Key and signature files hold hex text (either case; other characters are skipped);
// the key is an X.509 SubjectPublicKeyInfo. Any error counts as an invalid signature.
bool VerifySignature(const std::string& signatureFile, const std::string& keyFile,
                     const std::string& signedFile);
