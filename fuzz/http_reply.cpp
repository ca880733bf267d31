// SPDX-License-Identifier: MIT
// The HTTP/1.0 reply of a dimension or web server, read by the launcher's socket from a
// peer on the loopback that sends the input and closes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "LoopbackPeer.h"
#include "login/HttpReply.h"
#include "login/VMSocket_c.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox::Get();
  static fuzz::LoopbackPeer peer("\r\n\r\n");
  const std::string reply = fuzz::Text(data, size);

  std::string header = reply, status;
  int bodyOffset = -1;
  const int length = VMSocket_c::GetLength(header, status, bodyOffset);
  fuzz::Check(length >= 0, "a content length is never negative");
  fuzz::Check(bodyOffset == -1 || (bodyOffset >= 4 && static_cast<std::size_t>(bodyOffset) <= reply.size()),
              "the body starts inside the header text");

  // The reader on its own, then the socket's fetch of the same bytes.
  const HttpReply whole = ReadHttpReply(reply);
  fuzz::Check(whole.body.size() <= kMaxHttpBody, "a body stays within its bound");
  fuzz::Check(whole.ok || !whole.failure.empty(), "a failed reply says why");
  // The same bytes in pieces give the same reply.
  HttpReplyReader pieces;
  for (std::size_t at = 0; at < reply.size() && pieces.GetState() == HttpReplyReader::State::NeedMore; at += 7)
    pieces.Add(std::string_view(reply).substr(at, 7));
  if (pieces.GetState() == HttpReplyReader::State::NeedMore) pieces.Close();
  fuzz::Check((pieces.GetState() == HttpReplyReader::State::Done) == whole.ok, "pieces end as the whole reply");
  if (whole.ok) fuzz::Check(pieces.Body() == whole.body, "pieces give the same body");

  peer.SetReply(reply);
  VMSocket_c sock;
  // A peer that stops sending must end the read with the time-out, not hang the target.
  sock.SetTimeouts(5000, 5000);
  std::string out;
  if (sock.GetFileContents("127.0.0.1", peer.Port(), "/dim/dimensions.txt", out))
    fuzz::Check(out.size() <= reply.size(), "the body is no longer than what was sent");
  return 0;
}
