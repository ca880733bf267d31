// SPDX-License-Identifier: MIT
#pragma once
// Reads one HTTP/1.0 reply of a small text file as it arrives: the header must end, the
// body stops at its length, and a length beyond what such a file can be is refused, so a
// hostile server can neither hold the reader nor make it grow without bound.
//   HttpReplyReader reader;
//   while (reader.Add(received) == HttpReplyReader::State::NeedMore) ...
//   if (closed) reader.Close();
//   if (reader.GetState() == HttpReplyReader::State::Done) Use(reader.Body());

#include <cstddef>
#include <string>
#include <string_view>

// Headers are a few hundred bytes; anything this long without its blank line is no reply.
inline constexpr std::size_t kMaxHttpHeader = 16 * 1024;
// The dimension list, the patch server list and the message pages are a few kilobytes;
// this leaves them room a hundred times over and still bounds what a reply can take.
inline constexpr std::size_t kMaxHttpBody = 4 * 1024 * 1024;

class HttpReplyReader {
 public:
  enum class State { NeedMore, Done, Failed };

  // The next bytes received; what follows the body is ignored.
  State Add(std::string_view bytes);
  // The peer closed the connection: a reply not done by now has failed.
  State Close();

  State GetState() const { return m_state; }
  const std::string& Body() const { return m_body; }
  // Why the reply failed, a log line without its prefix ("Couldn't ..." or GetLength's).
  const std::string& Failure() const { return m_failure; }

 private:
  State Fail(std::string why);
  State TakeHeader(std::size_t end);

  State m_state = State::NeedMore;
  bool m_headerDone = false;
  std::string m_header;  // until the header is done: everything received
  std::string m_body;
  std::size_t m_length = 0;
  std::string m_failure;
};

// The whole reply as bytes, the peer closing after them. For tests and fuzzing.
struct HttpReply {
  bool ok = false;
  std::string body;
  std::string failure;
};
HttpReply ReadHttpReply(std::string_view bytes);
