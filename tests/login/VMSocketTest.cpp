// SPDX-License-Identifier: MIT
// The connection: resolution, candidate order, the port swap, cancelling from another
// thread, how each login exchange fails and recovers against the demo login server, and
// the HTTP fetch against a real server and crafted replies.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "LoginTestSupport.h"
#include "common/Timeouts.h"
#include "login/CharacterInfo_c.h"
#include "login/VMSocket_c.h"
#include "platform/Clock.h"
#include "support/FakeClock.h"
#include "platform/HostLookup.h"
#include "platform/Socket.h"
#include "support/ProcessState.h"

using logintest::CannedServer;
using logintest::FixedRandom;
using logintest::Installation;
using logintest::Peer;
using logintest::RefusedPort;

namespace {

// Installs itself as the platform's resolver for as long as it lives, so name lookups get their
// answers from a map that the test fills. A name that is not in the map fails with the
// host-not-found code.
class FakeResolver : public platform::HostResolver {
 public:
  FakeResolver() { platform::SetResolver(this); }
  ~FakeResolver() override { platform::SetResolver(nullptr); }
  std::map<std::string, platform::HostAddresses> names;
  platform::HostAddresses LookupName(const std::string& name) override {
    ++lookups;
    auto it = names.find(name);
    if (it != names.end()) return it->second;
    platform::HostAddresses none;
    none.error = platform::kSockHostNotFound;
    return none;
  }
  platform::HostAddresses LookupAddress(const platform::Ipv4& a) override {
    ++lookups;
    platform::HostAddresses r;
    r.ok = true;
    r.addresses.push_back(a);
    return r;
  }
  int lookups = 0;
};

// Builds a successful lookup result. The order of the addresses matters to callers, since the
// random start value picks a position in this list.
platform::HostAddresses Answer(std::vector<platform::Ipv4> addresses) {
  platform::HostAddresses r;
  r.ok = true;
  r.addresses = std::move(addresses);
  return r;
}

// The tests keep the result in a local and hand its address to SetServer(), because a connection
// writes what it found back into the entry.
LoginServer Entry(const std::string& connect, std::vector<std::int32_t> ports) {
  LoginServer e;
  e.m_strConnect = connect;
  e.m_Ports = std::move(ports);
  return e;
}

// The search moves on by one character after a hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The resolver is declared before the socket, so it is installed before the socket is built and
// removed after the socket is gone. The log is shared by the tests in the process and has to be
// emptied before each one.
class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Installation::Get().ClearLog();
  }
  FakeResolver resolver;
  VMSocket_c sock;
};

// A successful connection reorders the entry itself: the ports {refused, open} become {open,
// refused}, so a later connection through the same entry starts with the one that worked.
TEST_F(ConnectTest, WorkingPortMovesToTheFront) {
  CannedServer server({}, false);
  const int refused = RefusedPort();
  LoginServer e = Entry("127.0.0.1", {refused, server.Port()});
  sock.SetServer(&e);
  ASSERT_TRUE(sock.ConnectToServer());
  EXPECT_EQ(e.m_Ports, (std::vector<std::int32_t>{server.Port(), refused}));
  EXPECT_EQ(e.m_nConnectedPort, server.Port());
  EXPECT_EQ(e.m_strConnect, "127.0.0.1");
  EXPECT_EQ(sock.m_nPort, server.Port());
  const std::string log = Installation::Get().Log();
  EXPECT_NE(log.find("Looking up aliases for 127.0.0.1"), std::string::npos);
  EXPECT_NE(log.find("Added alias: 127.0.0.1"), std::string::npos);
  // 10061 is the Windows socket code for a refused connection. The failed attempt has to be logged
  // even though the connection succeeds in the end.
  EXPECT_NE(log.find("Could not connect to server 127.0.0.1 : " + std::to_string(refused) + ", GetLastError = 10061"),
            std::string::npos);
  EXPECT_NE(log.find("Connected successfully to server 127.0.0.1 : " + std::to_string(server.Port()) + "!"),
            std::string::npos);
  sock.Close();
}

TEST_F(ConnectTest, RandomStartThenTheOtherAddress) {
  CannedServer server({}, false);
  resolver.names["two.test"] = Answer({{127, 0, 0, 2}, {127, 0, 0, 1}});
  for (unsigned start : {0u, 1u}) {
    SCOPED_TRACE(start);
    Installation::Get().ClearLog();
    LoginServer e = Entry("two.test", {server.Port()});
    sock.SetRandom([start] { return start; });
    sock.SetServer(&e);
    ASSERT_TRUE(sock.ConnectToServer());
    EXPECT_EQ(e.m_strConnect, "127.0.0.1");
    const std::string log = Installation::Get().Log();
    EXPECT_EQ(Count(log, "Could not connect to server 127.0.0.2"), start == 0 ? 1u : 0u);
    sock.Close();
  }
}

// A try-again answer is repeated until 20 lookups are done. The host text is then used as the only
// candidate, so with one port there is exactly one connection attempt.
TEST_F(ConnectTest, TryAgainTwentyTimesThenTheNameItself) {
  testsupport::FakeClock clock;
  // With the fake clock the pauses between lookups are added up in m_slept instead of being waited
  // for.
  platform::SetClock(&clock);
  platform::HostAddresses again;
  again.error = platform::kSockTryAgain;
  resolver.names["flaky.test"] = again;
  LoginServer e = Entry("flaky.test", {RefusedPort()});
  sock.SetServer(&e);
  EXPECT_FALSE(sock.ConnectToServer());
  // The clock is a local, so it must be uninstalled before the test returns. That is why the check
  // above is an EXPECT: an ASSERT would leave the function with the pointer still installed.
  platform::SetClock(nullptr);
  const std::string log = Installation::Get().Log();
  EXPECT_EQ(Count(log, "Looking up aliases for flaky.test"), 20u);
  // 20 lookups have 19 gaps between them, and 19 pauses of 100 make 1900. The bound is a minimum,
  // so a further pause after the last lookup is allowed.
  EXPECT_GE(clock.m_slept, 1900u);
  EXPECT_NE(log.find("IpAddress didn't resolve correcly.(Error 11002)\r\nWill try to connect to flaky.test."),
            std::string::npos);
  EXPECT_EQ(Count(log, "Could not connect to server flaky.test"), 1u);
}

TEST_F(ConnectTest, ZeroAddressIsReplacedByTheHostText) {
  resolver.names["zero.test"] = Answer({{0, 0, 0, 0}});
  LoginServer e = Entry("zero.test", {RefusedPort()});
  sock.SetServer(&e);
  EXPECT_FALSE(sock.ConnectToServer());
  EXPECT_NE(Installation::Get().Log().find(
                "gethostbyname() returned ip address 0.0.0.0. Setting it to \"zero.test\""),
            std::string::npos);
}

// The abort mark is sticky: set before ConnectToServer(), it stops the call ahead of the first
// candidate, and it holds until ResetAbort().
TEST_F(ConnectTest, AbortBeforeConnectingTriesNothing) {
  LoginServer e = Entry("127.0.0.1", {RefusedPort(), RefusedPort()});
  sock.SetServer(&e);
  sock.CancelAndMarkAborted();
  EXPECT_FALSE(sock.ConnectToServer());
  EXPECT_EQ(Count(Installation::Get().Log(), "Could not connect"), 0u);
  sock.ResetAbort();
  EXPECT_FALSE(sock.ConnectToServer());
  // The log is not cleared between the two calls, so the total of 2 is one failure for each of the
  // two ports, all from the second call.
  EXPECT_EQ(Count(Installation::Get().Log(), "Could not connect"), 2u);
}

// --- the login exchanges ------------------------------------------------------------------

// The four exchanges fail and recover each in its own way: what they log, in which order
// with their handlers and reconnections, whether a failed send reconnects, what a new
// connection sends again, and whether an abort closes the socket. Each row runs one
// exchange on a connection that is logged in as far as that exchange needs.
enum class Exchange { Patch, Login, Delete, Play };

// The log, the handlers and the owner's calls, as one list in the order they happened.
class RecordingOwner : public VMSocketOwner {
 public:
  // Keeps a reference to the caller's list, so the list must outlive the owner.
  explicit RecordingOwner(std::vector<std::string>& events) : m_events(events) {}
  // The event is recorded before the hook runs, so whatever an abort inside the hook causes comes
  // after "timeout" in the list.
  void SetTimeout(int seconds) override {
    m_events.push_back("timeout " + std::to_string(seconds));
    if (onTimeout) onTimeout();
  }
  // Recorded as "reconnect" because the exchanges make this call when they start a new connection;
  // the expected rows use it to place that moment among the log lines and handler calls.
  void ClearTimeoutFlag() override {
    m_events.push_back("reconnect");
    if (onReconnect) onReconnect();
  }
  void OnDeleteReply(int e) override { m_events.push_back("reply " + std::to_string(e)); }
  void OnDeleteClosed(int e) override { m_events.push_back("closed " + std::to_string(e)); }
  void OnCharacterLoginReply(int e) override { m_events.push_back("reply " + std::to_string(e)); }
  void OnCharacterLoginClosed(int e) override { m_events.push_back("closed " + std::to_string(e)); }
  // Both hooks are empty unless a scene sets one. They let a row abort at an exact point on the
  // calling thread, with no race.
  std::function<void()> onTimeout, onReconnect;

 private:
  std::vector<std::string>& m_events;
};

// What the exchanges send; each exchange is handed the login and the version that a new
// connection made during it sends again.
struct Session {
  LoginCredentials login{"tester", "secret"};
  std::string version = "15.5.1.3";
  std::string dataSource = "dsn=velmora";
};

// The patch check and the login take their handlers as arguments, while the deletion and the
// character login report through the owner. Both routes write the same "reply" and "closed" words
// into one list, so the rows can be compared alike.
bool RunExchange(VMSocket_c& sock, Exchange x, const Session& session, std::vector<std::string>& events) {
  auto onReply = [&events](int e) { events.push_back("reply " + std::to_string(e)); };
  auto onClosed = [&events](int e) { events.push_back("closed " + std::to_string(e)); };
  switch (x) {
    case Exchange::Patch: return sock.CheckIfNeedToPatch(session.login, session.version, onClosed, onReply);
    case Exchange::Login: return sock.SendLoginInfo(session.login, session.version, onClosed, onReply);
    case Exchange::Delete: return sock.DeleteCharacter(session.login, session.version, 12);
    case Exchange::Play: {
      CharacterInfo_c c;
      c.m_nCharacterId = 12;
      return sock.LoginCharacter(session.login, session.version, c, session.dataSource);
    }
  }
  // Reached only by a value outside the enumeration.
  return false;
}

// The request types the peer received, in order.
std::vector<int> Types(const Peer& peer) {
  // A record without a type becomes -1 rather than being dropped, so the list stays as long as
  // peer.Records() and positions in one are valid in the other. The 8 added below is the length of
  // the searched text, quotes, colon and blank included.
  std::vector<int> types;
  for (const std::string& r : peer.Records()) {
    const std::size_t at = r.find("\"type\": ");
    types.push_back(at == std::string::npos ? -1 : std::atoi(r.c_str() + at + 8));
  }
  return types;
}

// Runs each row on its own peer, owner and socket: bring the connection to the state the exchange
// needs, set up the scene, run the one exchange while recording, then compare result, events,
// requests and socket state.
TEST(LoginExchangeTest, FailuresAndRecoveries) {
  // The order of these values must match the scenes array below, which is indexed by them.
  enum class Scene {
    Answered,
    ClosedOnce,          // the peer closes once instead of answering this request
    ServerGone,          // the peer stops listening and closes instead of answering
    Oversized,           // the reply's length field is more than the buffer holds
    SocketClosed,        // the connection was closed before the request; the peer listens
    SocketClosedGone,    // ... and nothing listens on the port any more
    AbortedBefore,       // the abort came before the exchange started
    AbortAtReconnect,    // the socket was closed, and the abort comes as it reconnects
    AbortAsTimed,        // the abort comes when the owner is asked to time the request
    AbortWhileWaiting,   // another thread aborts while the reply is awaited
    CannotBuild,         // no login key, or a data-source text too long for the buffer
  };
  using X = Exchange;
  using S = Scene;
  // The events are compared as whole strings, so these prefixes also check which exchange wrote a
  // log line.
  const std::string P = "VMSocket_c::CheckIfNeedToPatch(): ";
  const std::string L = "VMSocket_c::SendLoginInfo(): ";
  const std::string D = "VMSocket_c::DeleteCharacter(): Couldn't ";
  const std::string C = "VMSocket_c::LoginCharacter(): Couldn't ";
  const std::string kNotConnected = "Transport endpoint is not connected (10057)";
  const std::string kInterrupted = "Interrupted system call (10004)";
  // A new connection repeats the earlier steps before the request itself. A deletion whose peer
  // closes once sends 20, then 34 and 37 on the new connection, then 20 again. The repeated login
  // asks for its own "timeout 90", but the replies to the repeated steps are not reported, so a
  // single "reply 0" is expected.
  const struct Row {
    Exchange exchange;
    Scene scene;
    bool ok;
    std::vector<std::string> events;
    std::vector<int> sent;  // what the exchange sent, on every connection
    // Open does not mean connected: after a refused reconnection the socket is still open, while
    // an oversized reply closes it.
    bool open;              // the socket afterwards
  } rows[] = {
      {X::Patch, S::Answered, true, {"reply 0"}, {34}, true},
      {X::Login, S::Answered, true, {"timeout 90", "reply 0"}, {37}, true},
      {X::Delete, S::Answered, true, {"reply 0"}, {20}, true},
      {X::Play, S::Answered, true, {"reply 0"}, {22}, true},

      {X::Patch, S::ClosedOnce, true, {"reconnect", "reply 0"}, {34, 34}, true},
      {X::Login, S::ClosedOnce, true, {"timeout 90", "reconnect", "timeout 90", "reply 0"}, {37, 34, 37}, true},
      {X::Delete, S::ClosedOnce, true, {"reconnect", "timeout 90", "reply 0"}, {20, 34, 37, 20}, true},
      {X::Play, S::ClosedOnce, true, {"reconnect", "timeout 90", "reply 0"}, {22, 34, 37, 22}, true},

      {X::Patch, S::ServerGone, false,
       {"reconnect", "closed 10061", P + "Receive() error - Connection refused (10061) (0 bytes received)"}, {34},
       true},
      {X::Login, S::ServerGone, false,
       {"timeout 90", "reconnect", "closed 10061", L + "Receive() info - GetLastError returned 10061"}, {37}, true},
      {X::Delete, S::ServerGone, false, {"reconnect", D + "Receive() info - GetLastError returned 10061"}, {20}, true},
      {X::Play, S::ServerGone, false, {"reconnect", C + "Receive() info - GetLastError returned 10061"}, {22}, true},

      {X::Patch, S::Oversized, false,
       {"closed 10040", P + "Receive() error - Message too long (10040) (socket error)"}, {34}, false},
      {X::Login, S::Oversized, false,
       {"timeout 90", "closed 10040", L + "Receive() info - GetLastError returned 10040"}, {37}, false},
      {X::Delete, S::Oversized, false, {D + "Receive() info - GetLastError returned 10040"}, {20}, false},
      {X::Play, S::Oversized, false, {C + "Receive() info - GetLastError returned 10040"}, {22}, false},

      {X::Patch, S::SocketClosed, false,
       {P + "Send() error - " + kNotConnected + " (socket error)", "closed 10057"}, {}, false},
      {X::Login, S::SocketClosed, false,
       {"timeout 90", L + "Send() error - " + kNotConnected + " (socket error)", "closed 10057"}, {}, false},
      {X::Delete, S::SocketClosed, true,
       {D + "Send() error - " + kNotConnected, "reconnect", "timeout 90", "reply 0"}, {34, 37, 20}, true},
      {X::Play, S::SocketClosed, true, {"reconnect", "timeout 90", "reply 0"}, {34, 37, 22}, true},
      {X::Delete, S::SocketClosedGone, false, {D + "Send() error - " + kNotConnected, "reconnect", "closed 10061"},
       {}, true},
      {X::Play, S::SocketClosedGone, false,
       {"reconnect", C + "Send() info - GetLastError returned 10061", "closed 10061"}, {}, true},

      {X::Patch, S::AbortedBefore, false, {P + "Send() error - " + kInterrupted + " (aborted)"}, {}, true},
      {X::Login, S::AbortedBefore, false, {}, {}, true},
      {X::Delete, S::AbortedBefore, false, {D + "Send() error - " + kInterrupted}, {}, true},
      {X::Play, S::AbortedBefore, false, {}, {}, false},
      // Only the character login tells its closed handler of a reconnection the abort ended.
      {X::Delete, S::AbortAtReconnect, false, {D + "Send() error - " + kNotConnected, "reconnect"}, {}, true},
      {X::Play, S::AbortAtReconnect, false,
       {"reconnect", C + "Send() info - GetLastError returned 10004", "closed 10004"}, {}, true},
      // A send that the abort ended is a socket error to the login, an abort to the patch check.
      {X::Login, S::AbortAsTimed, false, {"timeout 90", L + "Send() error - " + kInterrupted + " (socket error)"},
       {}, true},

      {X::Patch, S::AbortWhileWaiting, false, {P + "Receive() error - " + kInterrupted + " (aborted)"}, {34}, true},
      {X::Login, S::AbortWhileWaiting, false, {"timeout 90", L + "Receive() info - GetLastError returned 10004"},
       {37}, true},
      {X::Delete, S::AbortWhileWaiting, false, {D + "Receive() info - GetLastError returned 10004"}, {20}, true},
      {X::Play, S::AbortWhileWaiting, false, {}, {22}, false},

      {X::Login, S::CannotBuild, false, {"timeout 90", L + "Couldn't build the login key"}, {}, true},
      {X::Play, S::CannotBuild, false,
       {C + "build the request: the data-source text of 70000 bytes does not fit"}, {}, true},
  };
  // Indexed by Exchange, as is the array of request types below, so all three must keep the same
  // order.
  const char* names[] = {"patch check", "login", "deletion", "character login"};
  const char* scenes[] = {"answered", "closed once", "server gone", "oversized", "socket closed",
                          "socket closed, server gone", "aborted before", "abort at reconnect", "abort as timed",
                          "abort while waiting", "cannot build"};
  for (const Row& r : rows) {
    const int type[] = {34, 37, 20, 22};
    const int own = type[static_cast<int>(r.exchange)];
    SCOPED_TRACE(std::string(names[static_cast<int>(r.exchange)]) + ": " + scenes[static_cast<int>(r.scene)]);
    Installation::Get();
    // Process-wide state left by one row would otherwise reach the next and make the result depend
    // on the order of the rows.
    testsupport::ResetProcessState();
    FixedRandom random;
    Session session;
    // These scenes are played by the peer; for the others it gets no script and answers normally,
    // and the trouble is made on the client's side further down.
    const char* action = r.scene == S::ClosedOnce          ? "close"
                         : r.scene == S::ServerGone        ? "vanish"
                         : r.scene == S::Oversized         ? "oversize"
                         : r.scene == S::AbortWhileWaiting ? "silent"
                                                           : nullptr;
    // The misbehaviour is bound to the type of the exchange under test, so the preparing exchanges
    // are answered as usual. A deletion closed once gives {"misbehave": [{"type": 20, "action":
    // "close"}]}.
    Peer peer(action ? "{\"misbehave\": [{\"type\": " + std::to_string(own) + ", \"action\": \"" + action + "\"}]}"
                     : "");
    LoginServer e = Entry("127.0.0.1", {peer.Port()});
    std::vector<std::string> events;
    // The list, the owner and the socket are declared in this order so that each outlives the one
    // that points to it.
    RecordingOwner owner(events);
    VMSocket_c sock;
    sock.SetOwner(&owner);
    sock.SetServer(&e);
    ASSERT_TRUE(sock.ConnectToServer());
    // The server side expects the exchanges in order: the patch check first, then the login, and
    // only then a deletion or a character login. A failure here ends the test, since the row would
    // prove nothing.
    if (r.exchange != X::Patch) {
      ASSERT_TRUE(RunExchange(sock, X::Patch, session, events));
    }
    if (r.exchange == X::Delete || r.exchange == X::Play) {
      ASSERT_TRUE(RunExchange(sock, X::Login, session, events));
    }
    // The requests sent so far belong to the preparation; this count is used to cut them off
    // again, and it tells the cancelling thread when the new request has arrived.
    const std::size_t before = peer.Records().size();

    // The scene is set up only now, because the preparing exchanges above need a working
    // connection and no abort.
    switch (r.scene) {
      case S::SocketClosed: sock.Close(); break;
      case S::SocketClosedGone:
        sock.Close();
        // The peer is still listening, so the port is changed to make the reconnection fail with
        // 10061.
        sock.m_nPort = RefusedPort();
        break;
      case S::AbortedBefore: sock.CancelAndMarkAborted(); break;
      case S::AbortAtReconnect:
        sock.Close();
        // The abort falls between the decision to reconnect and the new connection, a point that
        // another thread could not hit reliably.
        owner.onReconnect = [&sock] { sock.CancelAndMarkAborted(); };
        break;
      case S::AbortAsTimed: owner.onTimeout = [&sock] { sock.CancelAndMarkAborted(); }; break;
      // Serves two rows at once. The failing random source stops the login from building its key,
      // and the long text stops the character login, whose own login was finished during the
      // preparation. The login does not use the data source.
      case S::CannotBuild:
        random.fail = true;
        session.dataSource.assign(70000, 'x');
        break;
      default: break;
    }
    std::thread canceller;
    if (r.scene == S::AbortWhileWaiting) {
      // Must be started before the exchange, which blocks this thread. It waits until the socket
      // is blocking and the peer has the request, so the abort hits the wait for the reply and not
      // the send. After 5 seconds it aborts anyway, so the row cannot wait for it forever.
      canceller = std::thread([&] {
        logintest::WaitUntil([&] { return sock.IsBlocking() && peer.Records().size() > before; }, 5000);
        sock.CancelAndMarkAborted();
      });
    }
    // Drops what the preparing exchanges recorded.
    events.clear();
    // Log lines go into the same list as the handler calls, which is what makes their relative
    // order testable. The sink refers to a local list and is therefore removed right after the
    // exchange.
    SetErrorLogSink([&events](const std::string& text) { events.push_back(text); });
    const bool ok = RunExchange(sock, r.exchange, session, events);
    SetErrorLogSink(nullptr);
    // The thread uses the socket and the peer, so it has to end before they are destroyed;
    // destroying a thread that is still joinable would also terminate the program.
    if (canceller.joinable()) canceller.join();

    EXPECT_EQ(ok, r.ok);
    EXPECT_EQ(events, r.events);
    std::vector<int> sent = Types(peer);
    // Removes the preparation. For the deletion closed once, the peer has seen 34, 37, 20, 34, 37,
    // 20 and two came before, which leaves 20, 34, 37, 20. The minimum keeps the range valid if
    // there are fewer records than before.
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(std::min(before, sent.size())));
    EXPECT_EQ(sent, r.sent);
    EXPECT_EQ(sock.IsOpen(), r.open);
  }
}

// --- the platform socket's cancel ----------------------------------------------------------

TEST(CancellableSocket, ReceiveEndsAtOnceWhenCancelledFromAnotherThread) {
  // No reply parts are given, so the receive below has nothing to return and blocks until it is
  // cancelled.
  CannedServer server({}, false);
  platform::TcpSocket s;
  ASSERT_TRUE(s.Create());
  ASSERT_TRUE(s.Connect("127.0.0.1", server.Port()));
  s.Send("x\r\n\r\n", 5);
  auto start = std::chrono::steady_clock::now();
  std::thread canceller([&] {
    // Cancelling only once the socket reports a blocking call makes sure that a receive in
    // progress is interrupted, not one that has yet to start.
    logintest::WaitUntil([&] { return s.IsBlocking(); }, 2000);
    s.CancelBlockingCall();
  });
  char buf[16];
  EXPECT_EQ(s.Receive(buf, sizeof buf), -1);
  canceller.join();
  EXPECT_EQ(s.LastError(), platform::kSockInterrupted);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  // The cancel holds until it is reset; then the receive time-out applies.
  EXPECT_EQ(s.Receive(buf, sizeof buf), -1);
  EXPECT_EQ(s.LastError(), platform::kSockInterrupted);
  s.ResetCancel();
  // The short time-outs show that the socket is usable again after the reset: the receive now ends
  // with a time-out instead of the interruption.
  s.SetTimeouts(100, 100);
  EXPECT_EQ(s.Receive(buf, sizeof buf), -1);
  EXPECT_EQ(s.LastError(), platform::kSockTimedOut);
  EXPECT_EQ(platform::SocketErrorText(platform::kSockRefused), "Connection refused");
}

// --- HTTP ------------------------------------------------------------------------------------

TEST(GetLengthTest, Table) {
  Installation::Get().ClearLog();
  struct Row {
    std::string header;
    int length;
    int offset;
    std::string status;
  } rows[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 12\r\n\r\nbody", 12, 39, "OK"},
      {"HTTP/1.1 206 Partial\r\ncontent-length: 7\r\n\r\n", 7, 43, "Partial"},
      {"HTTP/1.0 200 OK\r\nContent-Length:12\r\n\r\n", 0, 38, "OK"},
      {"HTTP/1.0 200 OK\r\n\r\n", 0, 19, "OK"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 12\r\n", 12, -1, "OK"},
      {"HTTP/1.1 404 Not Found\r\n\r\n", 0, 26,
       "VMSocket_c::GetLength(): Not found\nFull Header follows:\nHTTP/1.1 404 Not Found\r\n\r\n"},
      {"HTTP/1.0 301 Moved\r\n\r\n", 0, 22,
       "VMSocket_c::GetLength(): Server returned error 301\nFull Header follows:\nHTTP/1.0 301 Moved\r\n\r\n"},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.header);
    std::string status;
    // No row expects 0, so a call that left the offset untouched would fail.
    int offset = 0;
    std::string header = r.header;
    EXPECT_EQ(VMSocket_c::GetLength(header, status, offset), r.length);
    EXPECT_EQ(offset, r.offset);
    EXPECT_EQ(status, r.status);
  }
  // The status text has plain line feeds between its parts, while the log holds them as carriage
  // return and line feed.
  EXPECT_NE(Installation::Get().Log().find("VMSocket_c::GetLength(): Not found\r\nFull Header follows:\r\n"),
            std::string::npos);
}

TEST(GetFileContentsTest, CraftedReplies) {
  // The parts are the pieces in which the server sends its reply. They check that neither the
  // header nor the body has to arrive in one reception, even when the split falls inside the name
  // of the length field.
  struct Row {
    const char* what;
    std::vector<std::string> parts;
    bool ok;
    std::string text;
    const char* logLine;
  } rows[] = {
      {"length cuts the body", {"HTTP/1.0 200 OK\r\nContent-Length: 12\r\n\r\n01234567890123456789"}, true,
       "012345678901", nullptr},
      {"body in pieces", {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n01234", "56789"}, true, "0123456789",
       nullptr},
      {"header in pieces", {"HTTP/1.0 200 OK\r\nContent-", "Length: 3\r\n\r\nabc"}, true, "abc", nullptr},
      {"not found", {"HTTP/1.1 404 Not Found\r\n\r\n"}, false, "", "VMSocket_c::GetLength(): Not found"},
      {"no length", {"HTTP/1.0 200 OK\r\n\r\nabc"}, false, "", "Error: GetLength() returned 0!"},
      {"no blank after the colon", {"HTTP/1.0 200 OK\r\nContent-Length:3\r\n\r\nabc"}, false, "",
       "Error: GetLength() returned 0!"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Installation::Get().ClearLog();
    CannedServer server(r.parts);
    VMSocket_c sock;
    std::string text;
    EXPECT_EQ(sock.GetFileContents("127.0.0.1", server.Port(), "/dimensions/list.txt", text), r.ok);
    // The text is compared only on success; its content after a failure is left open.
    if (r.ok) EXPECT_EQ(text, r.text);
    // The request must match byte for byte, and it is sent in full also in the rows where the
    // reply is rejected.
    EXPECT_EQ(server.Request(), "GET /dimensions/list.txt HTTP/1.0\r\nPragma: no-cache\r\n\r\n");
    if (r.logLine) EXPECT_NE(Installation::Get().Log().find(r.logLine), std::string::npos);
    EXPECT_FALSE(sock.IsOpen());
  }
}

// Hostile servers: a reply is read up to its length and no further, a reply cut short or
// a header that never ends is a failure, and nothing grows without bound. Each server
// sends at most kFlood bytes and then holds the connection open, so a reader that waits
// for the close shows up as slow (and the test stays bounded even then).
TEST(GetFileContentsTest, HostileServers) {
  // 64 MiB, far above the limits of 16384 header bytes and 4194304 body bytes that the rows
  // expect, so a reader without a limit would have plenty to take in.
  constexpr std::size_t kFlood = 64u << 20;
  struct Server {
    std::string head;  // sent first
    std::string fill;  // then repeated up to kFlood bytes, when not empty
    bool hold;         // keep the connection open afterwards (until the client closes, 10 s at most)
  };
  const struct {
    const char* what;
    Server server;
    bool ok;
    std::string text;
    const char* logLine;
  } rows[] = {
      {"endless body after a length of 10", {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n", "0123456789", true}, true,
       "0123456789", nullptr},
      {"length and body, then the connection stays open", {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", "", true},
       true, "abc", nullptr},
      {"body shorter than its length", {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123", "", false}, false, "",
       "Couldn't read the body: the connection closed after 4 of 10 bytes"},
      {"header cut off", {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n", "", false}, false, "",
       "Couldn't read the header: the connection closed before it ended"},
      {"header without end", {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n", "X-Padding: aaaaaaaaaaaaaaaaaaaa\r\n", true},
       false, "", "Couldn't read the header: it did not end within 16384 bytes"},
      {"length beyond any file", {"HTTP/1.0 200 OK\r\nContent-Length: 2000000000\r\n\r\n", "0123456789", true}, false,
       "", "Couldn't take a body of 2000000000 bytes: the limit is 4194304"},
      {"endless body without a length", {"HTTP/1.0 200 OK\r\n\r\n", "0123456789", true}, false, "",
       "Error: GetLength() returned 0!"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Installation::Get().ClearLog();
    // Shared between the test and the handler, which runs on the server's side. The handler holds
    // its own copies of the pointer and of the row's server data, so it does not depend on this
    // iteration's locals.
    auto clientClosed = std::make_shared<std::atomic<bool>>(false);
    testsupport::LoopbackHttp http;
    http.On("/list.txt", [server = r.server, clientClosed](int fd) {
      testsupport::SendAll(fd, server.head);
      // The check for an empty fill is needed for the loop to end, since sent would not grow. A
      // failed send means that the client has gone, and the flood stops early.
      for (std::size_t sent = 0; !server.fill.empty() && sent < kFlood; sent += server.fill.size())
        if (!testsupport::SendAll(fd, server.fill)) break;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (server.hold && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        char c;
        // A result of 0 is an orderly close and a negative one an error such as a reset; both
        // count as the client having closed. Bytes still arriving are read one at a time and
        // dropped. Polling for 20 ms at a time lets the loop notice its deadline.
        if (::poll(&p, 1, 20) > 0 && ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0) {
          *clientClosed = true;
          break;
        }
      }
    });
    VMSocket_c sock;
    std::string text;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sock.GetFileContents("127.0.0.1", http.Port(), "/list.txt", text), r.ok);
    // Half of the 10 seconds for which the server holds the connection, so a reader that waits for
    // the close instead of stopping at the length fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    if (r.ok) EXPECT_EQ(text, r.text);
    if (r.logLine) EXPECT_NE(Installation::Get().Log().find(r.logLine), std::string::npos) << Installation::Get().Log();
    EXPECT_FALSE(sock.IsOpen());
    // The handler notices the close on its own thread, so the flag may be set a little after the
    // call returns.
    if (r.server.hold) EXPECT_TRUE(logintest::WaitUntil([&] { return clientClosed->load(); }, 2000));
  }
}

// A failure to connect is reported with host, port and error code, so the log shows which server
// was meant.
TEST(GetFileContentsTest, RefusedConnectionIsLogged) {
  Installation::Get().ClearLog();
  VMSocket_c sock;
  std::string text;
  const int port = RefusedPort();
  EXPECT_FALSE(sock.GetFileContents("127.0.0.1", port, "a.txt", text));
  EXPECT_NE(Installation::Get().Log().find("VMSocket_c::GetFileContents(): Couldn't Connect to \"127.0.0.1:" +
                                           std::to_string(port) + "\"- GetLastError returned 10061"),
            std::string::npos);
}

TEST(GetFileContentsTest, RealHttpServer) {
  std::filesystem::path dir = Installation::Get().Make("http");
  std::string body;
  // The 300 lines come to 5890 bytes: 17 fixed characters each, plus 790 digits.
  for (int i = 0; i < 300; ++i) body += "STARTINFO line " + std::to_string(i) + "\r\n";  // several receptions
  logintest::WriteText(dir / "dimensions" / "list.txt", body);
  // Port 0 lets the system pick a free port, which the server prints in its first line. Python's
  // -u option turns off output buffering, so that line arrives at once instead of staying in the
  // child's buffer.
  logintest::Child http({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                         dir.string()},
                        /*terminate=*/true);
  std::string line = http.ReadLine(10000);
  std::size_t at = line.find(" port ");
  ASSERT_NE(at, std::string::npos) << line;
  // 6 is the length of " port ", and atoi stops at the first character after the digits.
  const int port = std::atoi(line.c_str() + at + 6);
  VMSocket_c sock;
  std::string text;
  ASSERT_TRUE(sock.GetFileContents("127.0.0.1", port, "/dimensions/list.txt", text));
  EXPECT_EQ(text, body);
  // The same socket object is used again after a finished fetch, and the server's 404 reply must
  // make the call fail.
  EXPECT_FALSE(sock.GetFileContents("127.0.0.1", port, "/missing.txt", text));
}

}  // namespace
