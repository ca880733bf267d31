// SPDX-License-Identifier: MIT
#pragma once
// The RSA (PKCS #1 v1.5, SHA-1) signature of the checksum list.
//   if (!VerifySignature(K + "checksums.chk.sig", K + "tarvex.pub", K + "checksums.chk")) ...

#include <cstddef>
#include <memory>
#include <string>

// Key and signature files hold hex text (either case; other characters are skipped);
// the key is an X.509 SubjectPublicKeyInfo. Any error counts as an invalid signature.
bool VerifySignature(const std::string& signatureFile, const std::string& keyFile,
                     const std::string& signedFile);

// The same check over bytes handed in piece by piece, so a long list is never held whole.
//   SignatureVerifier v(sigFile, keyFile);
//   while (...) v.Update(piece, n);
//   if (v.Verified()) ...
class SignatureVerifier {
 public:
  SignatureVerifier(const std::string& signatureFile, const std::string& keyFile);
  virtual ~SignatureVerifier();
  SignatureVerifier(const SignatureVerifier&) = delete;
  SignatureVerifier& operator=(const SignatureVerifier&) = delete;
  virtual void Update(const void* data, std::size_t size);
  // After the last piece; false also when the key or signature could not be used.
  virtual bool Verified();

 protected:
  // For a stand-in that judges the bytes itself (the list reader's fuzz target).
  SignatureVerifier();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};
