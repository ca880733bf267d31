// SPDX-License-Identifier: MIT
#include "login/VMSocket_c.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ErrorLog.h"
#include "common/Timeouts.h"
#include "login/BinaryStream.h"
#include "login/CharacterInfo_c.h"
#include "login/HttpReply.h"
#include "login/LoginKey.h"
#include "login/LoginReplies.h"
#include "platform/Clock.h"
#include "platform/HostLookup.h"
#include "platform/Random.h"
#include "platform/Socket.h"
#include "platform/Text.h"

namespace {

using platform::Format;

std::string ErrorText(int code) { return platform::SocketErrorText(code); }

constexpr int kMessageTooLong = 10040;  // a reply longer than the message buffer

// The worker's fields for the login's account and password hold 40 and 20 bytes: the
// login request sends a longer text cut there.
constexpr std::size_t kAccountField = 40;
constexpr std::size_t kPasswordField = 20;
// Cuts at the field's size or at the first NUL, whichever comes first: a 25-byte password gives
// its first 20 bytes, a 6-byte one stays whole. strnlen stops at the terminator, so a short text
// is not read past its end.
std::string FieldText(const std::string& text, std::size_t field) {
  return text.substr(0, strnlen(text.c_str(), field));
}

bool OnlyDotsAndDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c != '.' && !(c >= '0' && c <= '9')) return false;
  return true;
}

}  // namespace

// The random source returns unsigned, so the modulo that picks the first address in
// ConnectToServer cannot go negative.
VMSocket_c::VMSocket_c()
    : m_pSocket(std::make_unique<platform::TcpSocket>()), m_random([] { return unsigned(platform::RandomNumber()); }) {}

VMSocket_c::~VMSocket_c() { Close(); }

// --- the framework socket's own operations -------------------------------------------

bool VMSocket_c::Create() {
  if (!m_pSocket->Create()) {
    SetLastError(m_pSocket->LastError());
    return false;
  }
  // Success wipes the last error here and in Connect. RunExchange reads LastError() after a send,
  // and an old value would be taken for a new failure.
  SetLastError(0);
  return true;
}

bool VMSocket_c::Connect(const std::string& host, int port) {
  if (!m_pSocket->Connect(host, port)) {
    SetLastError(m_pSocket->LastError());
    return false;
  }
  SetLastError(0);
  return true;
}

void VMSocket_c::Close() { m_pSocket->Close(); }
bool VMSocket_c::IsOpen() const { return m_pSocket->IsOpen(); }
bool VMSocket_c::IsBlocking() const { return m_pSocket->IsBlocking(); }
void VMSocket_c::SetTimeouts(unsigned sendMs, unsigned receiveMs) { m_pSocket->SetTimeouts(sendMs, receiveMs); }

void VMSocket_c::CancelAndMarkAborted() {
  // Marked first: the call that the cancel ends must already see why it ended.
  m_bAborted = true;
  m_pSocket->CancelBlockingCall();
}

// Two marks count as an abort: the flag, which ClearAborted drops when an operation starts, and
// the socket's pending cancel, which outlives that.
bool VMSocket_c::IsAborted() const { return m_bAborted.load() || m_pSocket->CancelPending(); }

// Drops both marks of an abort. Called while a request runs, it would make that request forget
// that it was cancelled.
void VMSocket_c::ResetAbort() {
  m_pSocket->ResetCancel();
  m_bAborted = false;
}

// Operations "clear aborted" when they start; an abort of the running request stays
// (the socket's cancel holds until ResetAbort), so a cancel that arrived just before
// cannot be wiped out and leave a call blocking.
void VMSocket_c::ClearAborted() { m_bAborted = false; }

// A negative result stores the socket's error; a result of 0 also fails but leaves the last error
// as it was, so the log line then shows the earlier value.
bool VMSocket_c::SendAll(std::size_t n) {
  const int sent = m_pSocket->Send(m_Buffer, n);
  if (sent < 0) {
    SetLastError(m_pSocket->LastError());
    return false;
  }
  return sent > 0;
}

// --- connection ---------------------------------------------------------------------

void VMSocket_c::SetServer(LoginServer* server) {
  // Keeps the pointer, not a copy: the server must outlive its use here, and ConnectToServer
  // writes the address and port that answered back into it. With null the host is empty and
  // ConnectToServer fails at once.
  m_pServer = server;
  m_strHost = server ? server->m_strConnect : std::string();
  ClearAborted();
}

bool VMSocket_c::ConnectToServer() {
  ClearAborted();
  if (!m_pServer) return false;

  platform::HostAddresses found;
  // Goes round again just for a "try again" answer from the resolver, with 100 ms between tries:
  // at most 20 lookups and 19 pauses, 1.9 seconds of sleeping.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (OnlyDotsAndDigits(m_strHost)) {
      std::optional<platform::Ipv4> ip = platform::ParseDottedIpv4(m_strHost);
      if (ip) {
        found = platform::Resolver().LookupAddress(*ip);
      } else {
        // Dotted text that is no address gets a final error, so the loop ends without another try
        // and the text itself becomes the candidate below.
        found = {};
        found.error = platform::kSockHostNotFound;
      }
    } else {
      found = platform::Resolver().LookupName(m_strHost);
    }
    LogError("Looking up aliases for " + m_strHost);
    if (found.ok || found.error != platform::kSockTryAgain) break;
    if (attempt < 19) platform::Clk().Sleep(100);
  }
  if (!found.ok) SetLastError(found.error);

  std::vector<std::string> candidates;
  if (found.ok && found.ipv4) {
    for (const platform::Ipv4& a : found.addresses) {
      if (a[0] | a[1] | a[2] | a[3]) {
        candidates.push_back(platform::DottedText(a));
        LogError("Added alias: " + candidates.back());
      } else {
        candidates.push_back(m_strHost);
        LogError("gethostbyname() returned ip address 0.0.0.0. Setting it to \"" + m_strHost + "\"");
      }
    }
  } else {
    // A failed lookup does not end the attempt: the host text goes to Connect as it stands, as the
    // single candidate.
    candidates.push_back(m_strHost);
    LogError(Format("IpAddress didn't resolve correcly.(Error %u)\nWill try to connect to %s.",
                    static_cast<unsigned>(LastError()), m_strHost.c_str()));
  }
  // Reached with an empty list when a lookup succeeds without giving an address. The modulo below
  // would then divide by zero.
  if (candidates.empty()) return false;

  // Starts at a random address and wraps round, so each is tried once: with 3 addresses and start
  // 2 the order is 2, 0, 1. For each address all ports are tried before the next address.
  const std::size_t start = m_random() % candidates.size();
  for (std::size_t i = 0; i < candidates.size() && !IsAborted(); ++i) {
    const std::string candidate = candidates[(start + i) % candidates.size()];
    for (std::size_t p = 0; p < m_pServer->m_Ports.size(); ++p) {
      // After an abort the remaining ports are passed over without a connection, and the outer
      // loop's condition then ends the search.
      if (IsAborted()) continue;
      if (!Create()) continue;
      const int port = m_pServer->m_Ports[p];
      // Message numbering belongs to the connection: each place that connects sets it back to 0
      // first, and the builders advance it through NextSequence.
      m_nSequence = 0;
      if (!Connect(candidate, port)) {
        LogError(Format("Could not connect to server %s : %i, GetLastError = %u\n", candidate.c_str(), port,
                        static_cast<unsigned>(LastError())));
        Close();
        continue;
      }
      m_nPort = port;
      // The address that answered replaces the host name, so Reconnect returns to this same
      // address and port without another lookup.
      m_strHost = candidate;
      m_pServer->m_strConnect = candidate;
      m_pServer->m_nConnectedPort = port;
      // Moves the port that answered to the front, so the next ConnectToServer with this server
      // tries it first: ports {a, b, c} with c answering become {c, b, a}.
      std::swap(m_pServer->m_Ports[p], m_pServer->m_Ports[0]);
      LogError(Format("Connected successfully to server %s : %i!\n", m_strHost.c_str(), m_nPort));
      return true;
    }
  }
  return false;
}

// --- HTTP ----------------------------------------------------------------------------

int VMSocket_c::GetLength(std::string& header, std::string& status, int& bodyOffset) {
  // The status line as words: the version, the code, the reason's first word.
  std::size_t at = 0;
  // Both helpers move the shared position "at", so each call goes on where the last one stopped.
  // At the end of the header word() gives an empty text.
  const auto skipBlanks = [&] {
    while (at < header.size() && std::isspace(static_cast<unsigned char>(header[at]))) ++at;
  };
  const auto word = [&] {
    skipBlanks();
    const std::size_t start = at;
    while (at < header.size() && !std::isspace(static_cast<unsigned char>(header[at]))) ++at;
    return header.substr(start, at - start);
  };
  int code = 0;
  bool haveCode = false;
  if (!word().empty()) {
    skipBlanks();
    std::size_t digits = at;
    const bool negative = digits < header.size() && header[digits] == '-';
    if (digits < header.size() && (header[digits] == '-' || header[digits] == '+')) ++digits;
    long long value = 0;
    std::size_t end = digits;
    while (end < header.size() && header[end] >= '0' && header[end] <= '9') {
      // Stops adding digits once the value has passed INT_MAX, so a long run of digits cannot
      // overflow; the rest are still stepped over. 99999999999 stops at 9999999999 and is read as
      // INT_MAX, with haveCode false.
      if (value <= INT_MAX) value = value * 10 + (header[end] - '0');
      ++end;
    }
    if (end > digits) {
      // Out of range reads as the nearest limit and ends the line, as a stream read would.
      if (negative) value = -value;
      haveCode = value >= INT_MIN && value <= INT_MAX;
      code = value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : static_cast<int>(value);
      at = end;
    }
  }
  if (haveCode) {
    std::string reason = word();
    // The caller's status text stays as it was when the line has no reason. "HTTP/1.0 200 OK"
    // gives "OK".
    if (!reason.empty()) status = reason;
  }

  long length = 0;
  if (code == 200 || code == 206) {
    // Header names may come in any case, so the text is lowered before the search. This changes
    // the caller's own string, and the body offset below still fits because no byte is added or
    // removed.
    for (char& c : header) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t at = header.find("content-length: ");
    // 16 is the length of "content-length: ". strtol stops at the line's end; without this field
    // the length stays 0.
    if (at != std::string::npos) length = std::strtol(header.c_str() + at + 16, nullptr, 10);
    if (length < 0 || length > 0x7FFFFFFFL) length = 0;
  } else {
    std::string text;
    switch (code) {
      case 400: text = "Bad request"; break;
      case 404: text = "Not found"; break;
      case 500: text = "Internal server error"; break;
      case 505: text = "Httpversion not supported"; break;
      default: text = Format("Server returned error %i", code); break;
    }
    // For other codes, the status becomes the whole error message with the header in it, replacing
    // the reason word taken above, and the length returned is 0.
    status = "VMSocket_c::GetLength(): " + text + "\nFull Header follows:\n" + header;
    LogError(status);
  }
  // The body starts after the blank line's four bytes: for "HTTP/1.0 200 OK" and a blank line the
  // end is found at 15 and the offset is 19. -1 tells that the header is not complete.
  std::size_t end = header.find("\r\n\r\n");
  bodyOffset = end == std::string::npos ? -1 : static_cast<int>(end + 4);
  return static_cast<int>(length);
}

// Fetches one file over a connection of its own, using the same socket object as the login
// exchanges and closing it on each way out. The caller's text is written on success alone; after a
// failure it keeps its old content.
bool VMSocket_c::GetFileContents(const std::string& host, int port, const std::string& path, std::string& out) {
  ClearAborted();
  LogError(Format("Getting filecontents for %s:%u%s", host.c_str(), static_cast<unsigned>(port), path.c_str()));
  // The request adds the slash itself, so "/a/b.txt" and "a/b.txt" both ask for "/a/b.txt".
  const std::string file = !path.empty() && path[0] == '/' ? path.substr(1) : path;
  const std::string request = "GET /" + file + " HTTP/1.0\r\nPragma: no-cache\r\n\r\n";
  const char* prefix = "VMSocket_c::GetFileContents(): Couldn't ";

  if (!Create()) {
    LogError(Format("%sCreate connection - GetLastError returned %i", prefix, LastError()));
    Close();
    return false;
  }
  m_nSequence = 0;
  if (!Connect(host, port)) {
    LogError(Format("%sConnect to \"%s:%u\"- GetLastError returned %i", prefix, host.c_str(),
                    static_cast<unsigned>(port), LastError()));
    Close();
    return false;
  }
  // Ends when a send has taken bytes or on an abort. A send that fails or takes nothing gets a new
  // connection, with the numbering restarted; how that connection went shows in the next Send.
  for (;;) {
    int sent = m_pSocket->Send(request.data(), request.size());
    if (sent < 0) SetLastError(m_pSocket->LastError());
    if (sent > 0 && !IsAborted()) break;
    if (IsAborted()) {
      LogError("GetLength() was user/program aborted!");
      Close();
      return false;
    }
    if (IsOpen()) Close();
    Create();
    m_nSequence = 0;
    Connect(host, port);
    LogError("Send() returned 0 or error, retrying connection");
  }

  // The reader decides when the reply is whole: at the end of its length, not when the
  // server chooses to close.
  HttpReplyReader reader;
  char block[512];
  bool first = true;
  while (reader.GetState() == HttpReplyReader::State::NeedMore) {
    const int n = m_pSocket->Receive(block, sizeof block);
    if (n < 0) {
      SetLastError(m_pSocket->LastError());
      LogError(Format(first ? "%sReceive(), GetLastError = %i" : "%sReceive() , GetLastError = %i", prefix,
                      LastError()));
      Close();
      return false;
    }
    if (n == 0) {
      // The server's close is told to the reader, which settles whether what it holds is a whole
      // reply; the state is checked after the loop.
      reader.Close();
      break;
    }
    first = false;
    reader.Add(std::string_view(block, static_cast<std::size_t>(n)));
  }
  Close();
  if (reader.GetState() != HttpReplyReader::State::Done) {
    const std::string& why = reader.Failure();
    // rfind from position 0 tests how the text starts: a reason that begins with "Couldn't " gets
    // the method's name in front, others are logged as they are.
    LogError(why.rfind("Couldn't ", 0) == 0 ? "VMSocket_c::GetFileContents(): " + why : why);
    return false;
  }
  out = reader.Body();
  return true;
}

// --- login exchanges -----------------------------------------------------------------

VMSocket_c::Receive VMSocket_c::ReceiveReply() {
  // Nothing of an earlier reply may be read as part of this one.
  std::memset(m_Reply, 0, sizeof m_Reply);
  m_nReplyReceived = 0;
  m_nReplyBodySize = 0;
  std::size_t& received = m_nReplyReceived;
  for (;;) {
    // TCP may deliver a reply in pieces, so each read is added behind the last until the header's
    // length is reached: a length of 300 arriving as 200 and 100 bytes takes two rounds.
    int n = m_pSocket->Receive(m_Reply + received, kMessageBufferSize - received);
    if (n < 0) {
      SetLastError(m_pSocket->LastError());
      return IsAborted() ? Receive::Aborted : Receive::Failed;
    }
    // A close before the reply is whole counts as closed, even when some bytes have come.
    if (n == 0) return Receive::Closed;
    received += static_cast<std::size_t>(n);
    if (IsAborted()) return Receive::Aborted;
    if (received >= kMessageHeaderSize) {
      const std::size_t length = MessageHeader::Read(m_Reply).length;
      // More than the buffer holds can never arrive: waiting for it would only end
      // with the time-out, and the connection is out of step from here on.
      if (length > kMessageBufferSize) {
        SetLastError(kMessageTooLong);
        Close();
        return Receive::Oversized;
      }
      // Because longer lengths were turned away above, a full buffer ends here at the latest, and
      // Receive is not called with no room left.
      if (received >= length) return Receive::Reply;
    }
  }
}

// Called once ReceiveReply has reported a reply: keeps its header and body size for the handlers,
// and the challenge from which SendLoginInfo builds its key.
void VMSocket_c::AcceptReply(bool patchOrLogin) {
  m_ReplyHeader = MessageHeader::Read(m_Reply);
  // The body ends where the length field says; a length below the header's size leaves none.
  const std::size_t length = std::min<std::size_t>(m_ReplyHeader.length, m_nReplyReceived);
  // Both sizes are unsigned: without the test, a length below the header's size would wrap to a
  // huge body size.
  m_nReplyBodySize = length > kMessageHeaderSize ? length - kMessageHeaderSize : 0;
  if (patchOrLogin && m_ReplyHeader.type == kMsgPatchAccepted && m_ReplyHeader.messageClass == 1) {
    m_strChallenge = ReadChallengeBody(m_Reply + kMessageHeaderSize, m_nReplyBodySize);
  }
}

// Silent without a handler, as in the exchanges that Reconnect runs, and after an abort.
void VMSocket_c::NotifyClosed(const Handler& onClosed) {
  if (onClosed && !IsAborted()) onClosed(LastError());
}

// Describes one request so that RunExchange can serve all four kinds, with their differences held
// as data. The callers fill it with designated initialisers, which C++ wants in the order of
// declaration, so moving a field here means changing them too. The login and version are
// references and must live until RunExchange returns.
struct VMSocket_c::Exchange {
  const char* prefix;  // of every log line
  // Writes the request into m_Buffer, anew for every attempt, and gives its size; 0 when
  // it cannot be built (the builder logs why) and nothing is sent.
  std::function<std::size_t()> build;
  Redo redo;  // what a new connection sends before the request again
  // What it sends then (the caller's, for the exchange's length only).
  const LoginCredentials& login;
  const std::string& localVersion;
  bool patchOrLogin = false;  // the reply may carry the challenge
  Handler onReply;
  Handler onClosed;
  // A send that failed or was aborted.
  Report sendReport;
  bool sendErrorBeforeAbort = false;  // one that failed and was aborted is logged as failed
  // Unless aborted, a new connection sends it again; an Info report then tells the error
  // that ended the retries.
  bool reconnectAfterSend = false;
  bool closedEvenIfAborted = false;  // a failed reconnection tells onClosed even of an abort
  // A reply that did not come, and no new connection brought it.
  Report receiveReport;
  bool closedOnNoReply = false;   // onClosed hears of it
  bool closeWhenAborted = false;  // an abort closes the socket and ends the exchange unlogged
};

// Ties an owner's method to the owner as a plain Handler. Without an owner the Handler is empty,
// and RunExchange and NotifyClosed test for that before they call it.
VMSocket_c::Handler VMSocket_c::OwnerHandler(void (VMSocketOwner::*handler)(int lastError)) const {
  if (!m_pOwner) return nullptr;
  VMSocketOwner* owner = m_pOwner;
  return [owner, handler](int lastError) { (owner->*handler)(lastError); };
}

// Info gives just the error number, Error adds its text, and ErrorWithCause also adds the cause in
// brackets. A prefix that ends in "Couldn't " reads on into the name of the call.
void VMSocket_c::LogFailure(const Exchange& x, const char* call, Report report, const char* cause) {
  if (report == Report::Info) {
    LogError(Format("%s%s info - GetLastError returned %i", x.prefix, call, LastError()));
    return;
  }
  LogError(Format("%s%s error - %s (%i)%s", x.prefix, call, ErrorText(LastError()).c_str(), LastError(),
                  report == Report::ErrorWithCause ? cause : ""));
}

// Builds, sends and waits for the reply; when the connection fails, Reconnect may prepare a new
// one and the loop starts over with a newly built request. True means that a reply came, whatever
// it says: its meaning is left to onReply. Reconnect's limit keeps the loop finite.
bool VMSocket_c::RunExchange(const Exchange& x) {
  // Counts nested exchanges, since Reconnect runs the patch check and the login through this
  // method again. The destructor counts down on each of the many returns.
  struct Depth {
    int& n;
    explicit Depth(int& d) : n(d) { ++n; }
    ~Depth() { --n; }
  };
  // The outermost exchange alone resets the count. If a nested one did, a server that keeps
  // closing would be given new reconnections without end.
  if (m_nExchangeDepth == 0) {
    m_nReconnects = 0;
    m_bKeptClosing = false;
  }
  const Depth depth(m_nExchangeDepth);
  for (;;) {
    const std::size_t n = x.build();
    // A request that could not be built ends the exchange without a call to either handler; the
    // false result is all the caller gets.
    if (n == 0) return false;
    const bool sendError = !SendAll(n);
    if (sendError || IsAborted()) {
      // A send that went through but was aborted is logged as aborted. One that failed and was
      // aborted is too, unless sendErrorBeforeAbort asks for the socket error.
      const char* cause =
          !sendError || (IsAborted() && !x.sendErrorBeforeAbort) ? " (aborted)" : " (socket error)";
      const bool logLater = x.reconnectAfterSend && x.sendReport == Report::Info;
      if (!logLater) LogFailure(x, "Send()", x.sendReport, cause);
      if (x.reconnectAfterSend) {
        // An abort at this point ends the exchange without onClosed, even with
        // closedEvenIfAborted: that flag matters further down, when the abort comes during the
        // reconnection.
        if (IsAborted()) {
          if (x.closeWhenAborted) Close();
          return false;
        }
        if (Reconnect(x)) continue;
      }
      if (logLater) LogFailure(x, "Send()", x.sendReport, cause);
      if (x.closedEvenIfAborted) {
        if (x.onClosed) x.onClosed(LastError());
      } else {
        NotifyClosed(x.onClosed);
      }
      return false;
    }
    if (LastError() == platform::kSockInterrupted) {
      NotifyClosed(x.onClosed);
      return false;
    }
    const Receive r = ReceiveReply();
    // A reply that arrives together with an abort is not accepted, so neither the header nor the
    // challenge is taken from it.
    if (r == Receive::Reply && !IsAborted()) {
      AcceptReply(x.patchOrLogin);
      if (x.onReply) x.onReply(LastError());
      return true;
    }
    // An oversized reply gets no new connection: ReceiveReply has closed the socket, and its error
    // stays for the log line below.
    if (r != Receive::Oversized && !IsAborted() && Reconnect(x)) continue;
    if (x.closeWhenAborted && IsAborted()) {
      Close();
      return false;
    }
    // The patch check and the login info set this. The character requests do not, so for them a
    // missing reply shows in the false result alone.
    if (x.closedOnNoReply) NotifyClosed(x.onClosed);
    const char* why = IsAborted() ? " (aborted)" : r == Receive::Closed ? " (0 bytes received)" : " (socket error)";
    LogFailure(x, "Receive()", x.receiveReport, why);
    return false;
  }
}

// Sleeps at most 20 ms at a time: 50 ms becomes 20, 20 and 10. The last test catches an abort that
// came during the final slice.
bool VMSocket_c::PauseBeforeReconnecting(unsigned ms) {
  // In slices, so that an abort (Escape, the window closing) ends the pause at once.
  constexpr unsigned kSliceMs = 20;
  for (unsigned slept = 0; slept < ms; slept += kSliceMs) {
    if (IsAborted()) return false;
    platform::Clk().Sleep(std::min(kSliceMs, ms - slept));
  }
  return !IsAborted();
}

// Opens a new connection to the same address and port and repeats what must come before the
// request: nothing, the patch check, or the patch check and then the login. Those steps run as
// nested exchanges without handlers, so their replies are not reported. Nesting ends at three
// levels, because the patch check itself repeats nothing.
bool VMSocket_c::Reconnect(const Exchange& x) {
  const Redo redo = x.redo;
  if (m_pOwner) m_pOwner->ClearTimeoutFlag();
  if (m_nReconnects >= kMaxReconnects) {
    // The flag lasts for the whole outermost exchange, so this line is logged at most once in it.
    if (!m_bKeptClosing)
      LogError(Format("VMSocket_c: the server %s : %i kept closing the connection; not reconnecting after %i times",
                      m_strHost.c_str(), m_nPort, m_nReconnects));
    m_bKeptClosing = true;
    return false;
  }
  unsigned pause = kFirstReconnectPauseMs;
  // Doubles the pause for each reconnection already made: the first value, then 2, 4 and 8 times
  // that, up to the maximum. Stopping at the maximum also keeps the doubling from overflowing.
  for (int i = 0; i < m_nReconnects && pause < kMaxReconnectPauseMs; ++i) pause *= 2;
  pause = std::min(pause, kMaxReconnectPauseMs);
  // Counted before the attempt, so a failed connection uses up one try as well and the nested
  // exchanges below see the new count.
  ++m_nReconnects;
  if (IsOpen()) Close();
  if (!Create()) return false;
  if (!PauseBeforeReconnecting(pause)) {
    // Create has just set the last error to 0; without this the caller would report an aborted
    // pause as error 0.
    SetLastError(platform::kSockInterrupted);
    return false;
  }
  m_nSequence = 0;
  if (!Connect(m_strHost, m_nPort)) return false;
  if (redo == Redo::Nothing) return true;
  // Must come before the login: its reply can bring a new challenge, and the login key is built
  // from that.
  if (!CheckIfNeedToPatch(x.login, x.localVersion, nullptr, nullptr)) return false;
  if (redo == Redo::PatchCheck) return true;
  return SendLoginInfo(x.login, x.localVersion, nullptr, nullptr);
}

bool VMSocket_c::CheckIfNeedToPatch(const LoginCredentials& login, const std::string& localVersion, Handler onClosed,
                                    Handler onReply) {
  const char* prefix = "VMSocket_c::CheckIfNeedToPatch(): ";
  ClearAborted();
  SetLastError(0);
  const auto build = [&] {
    const std::size_t n = BuildPatchCheck(m_Buffer, NextSequence(m_nSequence), login.account, localVersion);
    return n;
  };
  // reconnectAfterSend is left out, so a failed send ends the check at once, while a missing reply
  // still leads to a new connection.
  return RunExchange({.prefix = prefix,
                      .build = build,
                      .redo = Redo::Nothing,
                      .login = login,
                      .localVersion = localVersion,
                      .patchOrLogin = true,
                      .onReply = std::move(onReply),
                      .onClosed = std::move(onClosed),
                      .sendReport = Report::ErrorWithCause,
                      .receiveReport = Report::ErrorWithCause,
                      .closedOnNoReply = true});
}

bool VMSocket_c::SendLoginInfo(const LoginCredentials& login, const std::string& localVersion, Handler onClosed,
                               Handler onReply) {
  const char* prefix = "VMSocket_c::SendLoginInfo(): ";
  // Does not clear the abort flag as the other requests do: an abort since the patch check must
  // stop the login too. It returns without calling onClosed.
  if (IsAborted()) return false;
  SetLastError(0);
  const auto build = [&] {
    // Set in the builder, so that each attempt gets the current GeneralTimeout again after
    // Reconnect has cleared the owner's time-out flag.
    if (m_pOwner) m_pOwner->SetTimeout(GeneralTimeout.load());
    // The key is made from the cut texts and the same cut account is sent, so the two agree for
    // texts longer than their fields as well.
    const LoginCredentials cut{FieldText(login.account, kAccountField), FieldText(login.password, kPasswordField)};
    std::optional<std::string> key = EncryptLoginKey(cut.account, m_strChallenge, cut.password);
    const std::size_t n = key ? BuildLoginInfo(m_Buffer, NextSequence(m_nSequence), cut.account, *key) : 0;
    // Nothing can be sent without the key text; the worker reports it as not sent.
    if (n == 0) LogError(std::string(prefix) + "Couldn't build the login key");
    return n;
  };
  return RunExchange({.prefix = prefix,
                      .build = build,
                      .redo = Redo::PatchCheck,
                      .login = login,
                      .localVersion = localVersion,
                      .patchOrLogin = true,
                      .onReply = std::move(onReply),
                      .onClosed = std::move(onClosed),
                      .sendReport = Report::ErrorWithCause,
                      .sendErrorBeforeAbort = true,
                      .receiveReport = Report::Info,
                      .closedOnNoReply = true});
}

bool VMSocket_c::DeleteCharacter(const LoginCredentials& login, const std::string& localVersion,
                                 std::uint32_t characterId) {
  const char* prefix = "VMSocket_c::DeleteCharacter(): Couldn't ";
  ClearAborted();
  SetLastError(0);
  const auto build = [&] { return BuildDeleteCharacter(m_Buffer, NextSequence(m_nSequence), characterId); };
  // Without closedOnNoReply, OnDeleteClosed is called from the send side of the exchange; a reply
  // that does not come is logged and returned as false.
  return RunExchange({.prefix = prefix,
                      .build = build,
                      .redo = Redo::Login,
                      .login = login,
                      .localVersion = localVersion,
                      .onReply = OwnerHandler(&VMSocketOwner::OnDeleteReply),
                      .onClosed = OwnerHandler(&VMSocketOwner::OnDeleteClosed),
                      .sendReport = Report::Error,
                      .reconnectAfterSend = true,
                      .receiveReport = Report::Info});
}

bool VMSocket_c::LoginCharacter(const LoginCredentials& login, const std::string& localVersion,
                                const CharacterInfo_c& character, const std::string& dataSource) {
  const char* prefix = "VMSocket_c::LoginCharacter(): Couldn't ";
  ClearAborted();
  SetLastError(0);
  const auto build = [&] {
    const std::size_t n =
        BuildLoginCharacter(m_Buffer, NextSequence(m_nSequence), character.m_nCharacterId, dataSource);
    // A size of 0 makes RunExchange return false before anything is sent, and
    // OnCharacterLoginClosed is not called.
    if (n == 0)
      LogError(Format("%sbuild the request: the data-source text of %zu bytes does not fit", prefix,
                      dataSource.size()));
    return n;
  };
  // With an Info report and reconnectAfterSend, a failed send is logged after the reconnection has
  // failed too, so the line shows the error that ended the retries.
  return RunExchange({.prefix = prefix,
                      .build = build,
                      .redo = Redo::Login,
                      .login = login,
                      .localVersion = localVersion,
                      .onReply = OwnerHandler(&VMSocketOwner::OnCharacterLoginReply),
                      .onClosed = OwnerHandler(&VMSocketOwner::OnCharacterLoginClosed),
                      .sendReport = Report::Info,
                      .reconnectAfterSend = true,
                      .closedEvenIfAborted = true,
                      .receiveReport = Report::Info,
                      .closeWhenAborted = true});
}
