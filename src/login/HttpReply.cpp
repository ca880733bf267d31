// SPDX-License-Identifier: MIT
#include "login/HttpReply.h"

#include "login/VMSocket_c.h"

// Assembles a reply from pieces of any size, first collecting the header, then the body. Add
// searches the held bytes for the blank line, TakeHeader gets the body length from them and hands
// whatever followed back to Add, and Close turns an unfinished reply into a failure. Done and
// Failed are final: later calls return the state unchanged. Fail drops the partial body, so Body()
// is empty after a failure.
HttpReplyReader::State HttpReplyReader::Fail(std::string why) {
  m_failure = std::move(why);
  m_body.clear();
  m_header.clear();
  return m_state = State::Failed;
}

HttpReplyReader::State HttpReplyReader::TakeHeader(std::size_t end) {
  std::string header = m_header.substr(0, end);
  const std::string rest = m_header.substr(end);
  // The bytes after the blank line were copied to rest first, since they already belong to the
  // body.
  m_header.clear();
  m_headerDone = true;
  std::string status;
  int bodyOffset = -1;
  const int length = VMSocket_c::GetLength(header, status, bodyOffset);
  if (length <= 0) return Fail("Error: GetLength() returned 0!");
  if (static_cast<std::size_t>(length) > kMaxHttpBody)
    return Fail("Couldn't take a body of " + std::to_string(length) + " bytes: the limit is " +
                std::to_string(kMaxHttpBody));
  m_length = static_cast<std::size_t>(length);
  // With m_headerDone set, this call takes the body branch, so the recursion is one level deep.
  return Add(rest);
}

HttpReplyReader::State HttpReplyReader::Add(std::string_view bytes) {
  if (m_state != State::NeedMore) return m_state;
  // Searching restarts three bytes back, the most of the four-byte mark that can already be held:
  // with "\r\n\r" kept, a lone "\n" completes it.
  if (!m_headerDone) {
    // The blank line may straddle two receptions. What is held stays below the limit
    // plus one reception.
    const std::size_t from = m_header.size() < 3 ? 0 : m_header.size() - 3;
    m_header.append(bytes);
    const std::size_t blank = m_header.find("\r\n\r\n", from);
    if (blank != std::string::npos && blank + 4 <= kMaxHttpHeader) return TakeHeader(blank + 4);
    if (m_header.size() >= kMaxHttpHeader)
      return Fail("Couldn't read the header: it did not end within " + std::to_string(kMaxHttpHeader) + " bytes");
    return m_state;
  }
  // With a length of 10 and 8 bytes held, a piece of 5 adds 2.
  m_body.append(bytes.substr(0, m_length - m_body.size()));
  if (m_body.size() == m_length) m_state = State::Done;
  return m_state;
}

HttpReplyReader::State HttpReplyReader::Close() {
  if (m_state != State::NeedMore) return m_state;
  if (!m_headerDone) {
    // Its status line still decides what the log says about a refusal.
    std::string header = m_header, status;
    int bodyOffset = -1;
    if (VMSocket_c::GetLength(header, status, bodyOffset) <= 0) return Fail("Error: GetLength() returned 0!");
    return Fail("Couldn't read the header: the connection closed before it ended");
  }
  return Fail("Couldn't read the body: the connection closed after " + std::to_string(m_body.size()) + " of " +
              std::to_string(m_length) + " bytes");
}

HttpReply ReadHttpReply(std::string_view bytes) {
  HttpReplyReader reader;
  reader.Add(bytes);
  HttpReply reply;
  // Close leaves a finished reply as Done and fails a short one.
  reply.ok = reader.Close() == HttpReplyReader::State::Done;
  reply.body = reader.Body();
  reply.failure = reader.Failure();
  return reply;
}
