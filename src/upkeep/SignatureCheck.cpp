// SPDX-License-Identifier: MIT
#include "upkeep/SignatureCheck.h"

#include <optional>
#include <string>

#include <cryptopp/files.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include "platform/Files.h"

using Verifier = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Verifier;

// Carries what the constructor, Update and Verified share while the signed bytes stream through a
// Crypto++ filter. The constructor loads the key and feeds the signature in first, Update adds the
// data, and Verified ends the message and reads result. Once failed is set, later calls leave
// filter alone, since it may never have been built. The filter refers to both verifier and result,
// so it is declared after them and destroyed before them.
struct SignatureVerifier::State {
  std::optional<Verifier> verifier;
  CryptoPP::byte result = 0;
  std::optional<CryptoPP::SignatureVerificationFilter> filter;
  bool failed = false;
};

SignatureVerifier::SignatureVerifier(const std::string& signatureFile, const std::string& keyFile)
    : m_state(std::make_unique<State>()) {
  using namespace CryptoPP;
  State& s = *m_state;
  try {
    ByteQueue keyBytes;
    // The true argument pumps the whole file through during construction, so keyBytes is full by
    // the next line. Crypto++ deletes attached filters itself, hence the bare new.
    FileSource keySource(keyFile.c_str(), true, new HexDecoder(new Redirector(keyBytes)));
    s.verifier.emplace(keyBytes);
    std::string signature;
    FileSource sigSource(signatureFile.c_str(), true, new HexDecoder(new StringSink(signature)));
    // The filter takes exactly SignatureLength() bytes as the signature: a shorter one would
    // swallow list data, a longer one would spill into it. A 2048-bit key needs 256 bytes, which
    // is 512 hex digits.
    if (signature.size() != s.verifier->SignatureLength()) {
      s.failed = true;
      return;
    }
    // PUT_RESULT reports the outcome as one byte, 1 or 0, written to result, so a mismatch does
    // not throw.
    s.filter.emplace(*s.verifier, new ArraySink(&s.result, sizeof s.result),
                     SignatureVerificationFilter::SIGNATURE_AT_BEGIN | SignatureVerificationFilter::PUT_RESULT);
    s.filter->Put(reinterpret_cast<const byte*>(signature.data()), signature.size());
  } catch (const std::exception&) {
    // Crypto++ reports an unreadable file or a key that does not decode by throwing;
    // either way the list cannot be trusted.
    s.failed = true;
  }
}

// Never builds a filter; with failed set, the base Update does nothing and the base Verified
// returns false, so a derived class has to override both.
SignatureVerifier::SignatureVerifier() : m_state(std::make_unique<State>()) {
  m_state->failed = true;
}

// Defined here because unique_ptr can only delete State where the type is complete.
SignatureVerifier::~SignatureVerifier() = default;

void SignatureVerifier::Update(const void* data, std::size_t size) {
  State& s = *m_state;
  if (s.failed || size == 0) return;
  try {
    s.filter->Put(static_cast<const CryptoPP::byte*>(data), size);
  } catch (const std::exception&) {
    s.failed = true;
  }
}

// Ending the message is what makes the filter compare and write result. The answer is given once:
// a second call returns false even after a true.
bool SignatureVerifier::Verified() {
  State& s = *m_state;
  if (s.failed) return false;
  try {
    s.filter->MessageEnd();
  } catch (const std::exception&) {
    s.failed = true;
    return false;
  }
  s.failed = true;  // the filter is spent
  return s.result == 1;
}

bool VerifySignature(const std::string& signatureFile, const std::string& keyFile,
                     const std::string& signedFile) {
  using namespace CryptoPP;
  try {
    ByteQueue keyBytes;
    FileSource keySource(keyFile.c_str(), true, new HexDecoder(new Redirector(keyBytes)));
    RSASS<PKCS1v15, SHA1>::Verifier verifier(keyBytes);

    std::string signature;
    FileSource sigSource(signatureFile.c_str(), true,
                         new HexDecoder(new StringSink(signature)));
    if (signature.size() != verifier.SignatureLength()) return false;

    byte result = 0;
    SignatureVerificationFilter filter(
        verifier, new ArraySink(&result, sizeof result),
        SignatureVerificationFilter::SIGNATURE_AT_BEGIN | SignatureVerificationFilter::PUT_RESULT);
    filter.Put(reinterpret_cast<const byte*>(signature.data()), signature.size());
    // DATA_ONLY keeps the end of the file from ending the filter's message, so the MessageEnd
    // below is the only one.
    FileSource listSource(signedFile.c_str(), true, new Redirector(filter, Redirector::DATA_ONLY));
    filter.MessageEnd();
    return result == 1;
  } catch (const std::exception&) {
    // Crypto++ reports an unreadable file or a key that does not decode by throwing;
    // either way the list cannot be trusted.
    return false;
  }
}
