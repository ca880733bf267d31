// SPDX-License-Identifier: MIT
#include "upkeep/SignatureCheck.h"

#include <string>

#include <cryptopp/files.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include "platform/Files.h"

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
    FileSource listSource(signedFile.c_str(), true, new Redirector(filter, Redirector::DATA_ONLY));
    filter.MessageEnd();
    return result == 1;
  } catch (const std::exception&) {
    // Crypto++ reports an unreadable file or a key that does not decode by throwing;
    // either way the list cannot be trusted.
    return false;
  }
}
