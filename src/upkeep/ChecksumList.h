// SPDX-License-Identifier: MIT
#pragma once
// The signed checksum list, read in pieces so that its length costs no memory. A first
// pass hands every byte to the signature check and counts the entries, keeping only a
// digest of each piece; the second pass hands out the entries, each piece only after its
// digest matched the first pass's, so no entry of a list changed in between is used.
//   ChecksumList list(listFile);
//   SignatureVerifier verifier(sigFile, keyFile);
//   if (!list.Verify(verifier)) ...
//   std::string_view e;
//   while (list.Next(e) == ChecksumList::Step::Entry) ...

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

class SignatureVerifier;

class ChecksumList {
 public:
  explicit ChecksumList(std::string path);
  ~ChecksumList();
  ChecksumList(const ChecksumList&) = delete;
  ChecksumList& operator=(const ChecksumList&) = delete;

  // The whole file through verifier, then the second pass begins. False when the file
  // cannot be read or the signature does not hold.
  bool Verify(SignatureVerifier& verifier);
  // Entries (lines neither empty nor comments) of the verified list.
  std::size_t EntryCount() const { return m_count; }

  enum class Step { Entry, End, Changed };
  // The next entry of the second pass, valid until the next call. Changed: the file no
  // longer is the one verified, or could not be read; nothing more is handed out then.
  Step Next(std::string_view& entry);

 private:
  enum class Line { Line, End, Failed };
  Line NextLine(std::string_view& line);
  bool ReadPiece();
  bool Open();

  using PieceDigest = std::array<unsigned char, 32>;
  const std::string m_path;
  std::unique_ptr<platform::FileReader> m_file;
  SignatureVerifier* m_verifier = nullptr;  // first pass only
  bool m_verified = false;
  std::vector<PieceDigest> m_pieces;        // one per piece read in the first pass
  std::size_t m_piece = 0;                  // second pass: the next piece to compare
  std::size_t m_count = 0;
  std::string m_buffer;                     // a piece and the part of a line before it
  std::size_t m_pos = 0;
  bool m_atStart = true, m_eof = false, m_skipLineFeed = false, m_failed = false;
};
