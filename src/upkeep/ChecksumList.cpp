// SPDX-License-Identifier: MIT
#include "upkeep/ChecksumList.h"

#include <cstring>
#include <optional>
#include <utility>

#include <cryptopp/sha.h>

#include "platform/Text.h"
#include "upkeep/SignatureCheck.h"

namespace {

constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

ChecksumList::ChecksumList(std::string path) : m_path(std::move(path)) {}

ChecksumList::~ChecksumList() = default;

// Starts a pass at the first byte. The piece digests and the entry count are left alone, since the
// second pass still needs what the first one gathered.
bool ChecksumList::Open() {
  m_file = platform::Fs().OpenReader(m_path);
  m_buffer.clear();
  m_pos = 0;
  m_atStart = true;
  m_eof = m_skipLineFeed = false;
  return m_file != nullptr;
}

bool ChecksumList::Verify(SignatureVerifier& verifier) {
  m_verified = false;
  m_pieces.clear();
  m_count = 0;
  if (!Open()) return false;
  // While this is set, ReadPiece feeds the verifier and records digests; once it is null,
  // ReadPiece compares instead.
  m_verifier = &verifier;
  std::string_view line;
  Line got;
  // The loop must run to the end of the file even though it only counts: reading is what hands the
  // bytes to the verifier.
  while ((got = NextLine(line)) == Line::Line)
    if (!line.empty() && line[0] != '#') ++m_count;
  m_verifier = nullptr;
  if (got == Line::Failed || !verifier.Verified()) return false;
  m_piece = 0;
  m_failed = false;
  m_verified = Open();
  return m_verified;
}

ChecksumList::Step ChecksumList::Next(std::string_view& entry) {
  // A failure sticks, so a later call cannot resume behind a piece that did not match.
  if (!m_verified || m_failed) return Step::Changed;
  for (;;) {
    const Line got = NextLine(entry);
    if (got == Line::Failed) {
      m_failed = true;
      return Step::Changed;
    }
    if (got == Line::End) return Step::End;
    if (!entry.empty() && entry[0] != '#') return Step::Entry;
  }
}

bool ChecksumList::ReadPiece() {
  // The unread tail moves to the front and the new piece goes behind it: with 10 bytes left over,
  // the piece starts at offset 10. Views into the buffer end here.
  const std::size_t keep = m_buffer.size() - m_pos;
  m_buffer.erase(0, m_pos);
  m_pos = 0;
  m_buffer.resize(keep + kPiece);
  const std::optional<std::size_t> n = platform::ReadFull(*m_file, m_buffer.data() + keep, kPiece);
  if (!n) return false;
  m_buffer.resize(keep + *n);
  // A file of exactly 64 KiB fills the first piece; the next read then brings 0 bytes, sets the
  // end and adds no digest.
  if (*n < kPiece) m_eof = true;
  const auto* piece = reinterpret_cast<const unsigned char*>(m_buffer.data() + keep);
  if (*n > 0) {
    PieceDigest digest;
    CryptoPP::SHA256().CalculateDigest(digest.data(), piece, *n);
    if (m_verifier) {
      m_verifier->Update(piece, *n);
      m_pieces.push_back(digest);
    } else if (m_piece >= m_pieces.size() || m_pieces[m_piece++] != digest) {
      return false;
    }
  }
  // A file shorter now than when verified.
  if (!m_verifier && m_eof && m_piece != m_pieces.size()) return false;
  if (m_atStart) {
    m_atStart = false;
    // Only the read position skips the mark; the verifier and the digest have already taken it in.
    if (platform::WithoutByteOrderMark(m_buffer).size() != m_buffer.size()) m_pos = platform::kByteOrderMark.size();
  }
  return true;
}

// Lines end as platform::TextLineViews ends them: LF, CR LF or a CR alone, a last line
// without an end still counts, a byte-order mark at the start is dropped.
ChecksumList::Line ChecksumList::NextLine(std::string_view& line) {
  for (;;) {
    // The last line ended in a CR at the very end of the buffer. Its LF is looked for only now,
    // because reading on at once would have moved the bytes the returned line points to.
    if (m_skipLineFeed) {
      if (m_pos < m_buffer.size()) {
        if (m_buffer[m_pos] == '\n') ++m_pos;
        m_skipLineFeed = false;
      } else if (m_eof) {
        m_skipLineFeed = false;
      } else {
        if (!ReadPiece()) return Line::Failed;
        continue;
      }
    }
    const char* const from = m_buffer.data() + m_pos;
    const std::size_t rest = m_buffer.size() - m_pos;
    const void* lf = std::memchr(from, '\n', rest);
    const std::size_t lfAt = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) : rest;
    // Searching only up to the LF makes the earlier end win: "a\rb\n" gives "a", then "b".
    const void* cr = std::memchr(from, '\r', lfAt);
    const std::size_t end = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - from) : lfAt;
    if (end < rest) {
      line = std::string_view(from, end);
      m_pos += end + 1;
      if (from[end] == '\r') {
        if (end + 1 < rest) {
          if (from[end + 1] == '\n') ++m_pos;
        } else {
          m_skipLineFeed = true;  // the LF may begin the next piece
        }
      }
      return Line::Line;
    }
    if (m_eof) {
      if (rest == 0) return Line::End;
      line = std::string_view(from, rest);
      m_pos = m_buffer.size();
      return Line::Line;
    }
    // No line end yet: the part so far is kept and searched again with the next piece behind it,
    // so the buffer grows with a long line.
    if (!ReadPiece()) return Line::Failed;
  }
}
