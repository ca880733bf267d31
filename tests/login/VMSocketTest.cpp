// The connection: resolution, candidate order, the port swap, cancelling from another
// thread, and the HTTP fetch against a real server and crafted replies.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "LoginTestSupport.h"
#include "login/VMSocket_c.h"
#include "platform/Clock.h"
#include "platform/HostLookup.h"
#include "platform/Socket.h"

using logintest::CannedServer;
using logintest::Installation;
using logintest::RefusedPort;

namespace {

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

platform::HostAddresses Answer(std::vector<platform::Ipv4> addresses) {
  platform::HostAddresses r;
  r.ok = true;
  r.addresses = std::move(addresses);
  return r;
}

LoginServer Entry(const std::string& connect, std::vector<std::int32_t> ports) {
  LoginServer e;
  e.m_strConnect = connect;
  e.m_Ports = std::move(ports);
  return e;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Installation::Get().ClearLog();
  }
  FakeResolver resolver;
  VMSocket_c sock;
};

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

TEST_F(ConnectTest, TryAgainTwentyTimesThenTheNameItself) {
  platform::FakeClock clock;
  platform::SetClock(&clock);
  platform::HostAddresses again;
  again.error = platform::kSockTryAgain;
  resolver.names["flaky.test"] = again;
  LoginServer e = Entry("flaky.test", {RefusedPort()});
  sock.SetServer(&e);
  EXPECT_FALSE(sock.ConnectToServer());
  platform::SetClock(nullptr);
  const std::string log = Installation::Get().Log();
  EXPECT_EQ(Count(log, "Looking up aliases for flaky.test"), 20u);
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

TEST_F(ConnectTest, AbortBeforeConnectingTriesNothing) {
  LoginServer e = Entry("127.0.0.1", {RefusedPort(), RefusedPort()});
  sock.SetServer(&e);
  sock.CancelAndMarkAborted();
  EXPECT_FALSE(sock.ConnectToServer());
  EXPECT_EQ(Count(Installation::Get().Log(), "Could not connect"), 0u);
  sock.ResetAbort();
  EXPECT_FALSE(sock.ConnectToServer());
  EXPECT_EQ(Count(Installation::Get().Log(), "Could not connect"), 2u);
}

// --- the platform socket's cancel ----------------------------------------------------------

TEST(CancellableSocket, ReceiveEndsAtOnceWhenCancelledFromAnotherThread) {
  CannedServer server({}, false);
  platform::TcpSocket s;
  ASSERT_TRUE(s.Create());
  ASSERT_TRUE(s.Connect("127.0.0.1", server.Port()));
  s.Send("x\r\n\r\n", 5);
  auto start = std::chrono::steady_clock::now();
  std::thread canceller([&] {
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
    int offset = 0;
    std::string header = r.header;
    EXPECT_EQ(VMSocket_c::GetLength(header, status, offset), r.length);
    EXPECT_EQ(offset, r.offset);
    EXPECT_EQ(status, r.status);
  }
  EXPECT_NE(Installation::Get().Log().find("VMSocket_c::GetLength(): Not found\r\nFull Header follows:\r\n"),
            std::string::npos);
}

TEST(GetFileContentsTest, CraftedReplies) {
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
    if (r.ok) EXPECT_EQ(text, r.text);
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
    auto clientClosed = std::make_shared<std::atomic<bool>>(false);
    testsupport::LoopbackHttp http;
    http.On("/list.txt", [server = r.server, clientClosed](int fd) {
      testsupport::SendAll(fd, server.head);
      for (std::size_t sent = 0; !server.fill.empty() && sent < kFlood; sent += server.fill.size())
        if (!testsupport::SendAll(fd, server.fill)) break;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (server.hold && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        char c;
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
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    if (r.ok) EXPECT_EQ(text, r.text);
    if (r.logLine) EXPECT_NE(Installation::Get().Log().find(r.logLine), std::string::npos) << Installation::Get().Log();
    EXPECT_FALSE(sock.IsOpen());
    if (r.server.hold) EXPECT_TRUE(logintest::WaitUntil([&] { return clientClosed->load(); }, 2000));
  }
}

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
  for (int i = 0; i < 300; ++i) body += "STARTINFO line " + std::to_string(i) + "\r\n";  // several receptions
  logintest::WriteText(dir / "dimensions" / "list.txt", body);
  logintest::Child http({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                         dir.string()},
                        /*terminate=*/true);
  std::string line = http.ReadLine(10000);
  std::size_t at = line.find(" port ");
  ASSERT_NE(at, std::string::npos) << line;
  const int port = std::atoi(line.c_str() + at + 6);
  VMSocket_c sock;
  std::string text;
  ASSERT_TRUE(sock.GetFileContents("127.0.0.1", port, "/dimensions/list.txt", text));
  EXPECT_EQ(text, body);
  EXPECT_FALSE(sock.GetFileContents("127.0.0.1", port, "/missing.txt", text));
}

}  // namespace
