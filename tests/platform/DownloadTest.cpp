// SPDX-License-Identifier: MIT
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Download.h"
#include "platform/Files.h"
#include "platform/ScratchFolder.h"
#include "support/LoopbackHttp.h"

using testsupport::LoopbackHttp;
using testsupport::SendAll;
using testing_platform::ScratchFolder;

namespace {

// Fetches bodies over HTTP from a loopback server into a scratch folder and checks both the
// reported result and what is left on disk. A test registers a handler for a path, the handler
// writes a raw response to its socket, and the downloader stores that path as m_target while a
// Recorder may note the progress calls. The rule behind most checks is that the target name holds
// either a complete, accepted body or what stood there before, with no temporary file beside it. A
// handler has to be registered before its path is requested.
std::string Body(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Sends the body in pieces with short pauses, so the client sees several progress steps.
void SendInPieces(int fd, const std::string& body, std::size_t piece, bool withLength) {
  // With HTTP/1.0 a body without Content-Length ends when the connection closes, so withLength =
  // false gives a response whose size the client cannot know in advance.
  std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n";
  if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (!SendAll(fd, head + "\r\n")) return;
  // substr shortens the last piece when the size is not a multiple: 4096 bytes in pieces of 1000
  // go out as four full pieces and one of 96.
  for (std::size_t at = 0; at < body.size(); at += piece) {
    // A client that cancels or refuses hangs up in mid-body, and the failed send then ends the
    // handler instead of pausing through the remaining pieces.
    if (!SendAll(fd, body.substr(at, piece))) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
}

// Notes what the downloader reports and decides through answer whether it may go on. The callback
// keeps a pointer to this object, so a Recorder has to stay in place, neither moved nor destroyed,
// until the download is over.
struct Recorder {
  std::vector<platform::DownloadProgress> calls;
  int beginDataCalls = 0;
  std::uint64_t lastSoFar = 0;
  // Turns false for good once soFar drops below the value of the call before. Equal values are
  // allowed, since a call may come without new bytes.
  bool monotonic = true;
  // Returning false cancels the download. The default lets it run to its end.
  std::function<bool(const platform::DownloadProgress&)> answer = [](const platform::DownloadProgress&) { return true; };

  platform::DownloadCallback Callback() {
    return [this](const platform::DownloadProgress& p) {
      // The call is stored before answer is asked, so the call that cancels is in the record too.
      calls.push_back(p);
      if (p.beginData) ++beginDataCalls;
      if (p.soFar < lastSoFar) monotonic = false;
      lastSoFar = p.soFar;
      return answer(p);
    };
  }
};

// gtest builds a new fixture for each test, so handlers and files from one test are not seen by
// the next.
class DownloadTest : public ::testing::Test {
 protected:
  LoopbackHttp m_server;
  ScratchFolder m_folder;
  std::string m_target = m_folder / "VelmoraPatcher.exe";
};

TEST_F(DownloadTest, FileArrivesWithProgress) {
  const std::string body = Body(200000);
  // The body is captured by value because m_server belongs to the fixture and outlives the test's
  // local variables. Five pieces of 40000 bytes with pauses give the client time to report steps
  // in between.
  m_server.On("/Maintenance/1.2/VelmoraPatcher.exe", [body](int fd) { SendInPieces(fd, body, 40000, true); });
  Recorder rec;
  auto r = platform::DownloadToFile(m_server.Url("/Maintenance/1.2/VelmoraPatcher.exe"), m_target, rec.Callback());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(r.httpStatus, 200);
  EXPECT_EQ(r.bytes, body.size());
  EXPECT_EQ(platform::RealFiles().ReadFile(m_target), body);
  EXPECT_TRUE(r.error.empty());

  // The caller can do its free-space check in the beginData call, so it has to come exactly once.
  EXPECT_EQ(rec.beginDataCalls, 1);
  auto begin = std::find_if(rec.calls.begin(), rec.calls.end(), [](auto& p) { return p.beginData; });
  ASSERT_NE(begin, rec.calls.end());
  EXPECT_EQ(begin->soFar, 0u);  // announced before any of the body is stored
  EXPECT_EQ(begin->total, body.size());
  EXPECT_TRUE(rec.monotonic);
  // The last call reports the full size, so a progress bar driven by it ends at 100 percent.
  EXPECT_EQ(rec.calls.back().soFar, body.size());
  EXPECT_EQ(rec.calls.back().total, body.size());
  // Some calls in between: the caller's window gets pumped during the transfer.
  int between = 0;
  // Adds 1 for each call strictly between the start and the end. The first and last calls alone
  // would leave the sum at 0.
  for (auto& p : rec.calls) between += p.soFar > 0 && p.soFar < body.size();
  EXPECT_GT(between, 0);
  // The folder listing is compared whole, so a leftover temporary file under whatever name would
  // fail here.
  EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"VelmoraPatcher.exe"});
}

TEST_F(DownloadTest, UnknownTotalSizeReportsZero) {
  const std::string body = Body(50000);
  m_server.On("/nolength", [body](int fd) { SendInPieces(fd, body, 10000, false); });
  Recorder rec;
  auto r = platform::DownloadToFile(m_server.Url("/nolength"), m_target, rec.Callback());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(platform::RealFiles().ReadFile(m_target), body);
  ASSERT_FALSE(rec.calls.empty());
  // A total of 0 stands for "not known" and stays 0 to the end; it is not filled in once the size
  // is clear. Callers must not divide by it.
  for (auto& p : rec.calls) EXPECT_EQ(p.total, 0u);
  EXPECT_EQ(rec.calls.back().soFar, body.size());
}

TEST_F(DownloadTest, FailuresLeaveNoFileAndKeepAnOldOne) {
  // Promises 100000 bytes and sends 30000. The status is a good 200, so only the missing 70000
  // bytes tell the client that the transfer failed.
  m_server.On("/broken", [](int fd) {
    SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + Body(30000));
  });
  m_server.On("/server-error", [](int fd) { SendAll(fd, "HTTP/1.0 500 Oops\r\nContent-Length: 4\r\n\r\nfail"); });
  // A 304 carries no body. Taking it as success would put an empty file in place of the program.
  m_server.On("/no-content", [](int fd) { SendAll(fd, "HTTP/1.0 304 Not Modified\r\n\r\n"); });
  // A redirect must not lead from HTTP to a local file. The status stays 302 because the new
  // address is never fetched.
  m_server.On("/to-file", [](int fd) { SendAll(fd, "HTTP/1.0 302 Found\r\nLocation: file:///etc/passwd\r\n\r\n"); });
  struct Case {
    std::string path;
    // The status of the last answer received is kept even when the download fails, hence 200 for
    // the broken transfer.
    long status;
  } cases[] = {{"/missing", 404}, {"/server-error", 500}, {"/broken", 200}, {"/no-content", 304}, {"/to-file", 302}};
  for (const auto& c : cases) {
    // Each path runs twice: first with no target, where the folder must stay empty, then with an
    // old file, which must survive unchanged and alone.
    for (bool oldFile : {false, true}) {
      if (oldFile) platform::RealFiles().WriteFile(m_target, "old patcher");
      else platform::RealFiles().Delete(m_target);
      auto r = platform::DownloadToFile(m_server.Url(c.path), m_target, {});
      EXPECT_FALSE(r.ok) << c.path;
      EXPECT_FALSE(r.cancelled) << c.path;
      EXPECT_EQ(r.httpStatus, c.status) << c.path;
      EXPECT_FALSE(r.error.empty()) << c.path;
      if (oldFile) {
        EXPECT_EQ(platform::RealFiles().ReadFile(m_target), "old patcher") << c.path;
        EXPECT_EQ(m_folder.Names().size(), 1u) << c.path;
      } else {
        EXPECT_TRUE(m_folder.Names().empty()) << c.path;
      }
    }
  }
  // The full text is pinned for one case; the loop only asks that some error text is there.
  auto r = platform::DownloadToFile(m_server.Url("/missing"), m_target, {});
  EXPECT_EQ(r.error, "The server answered with HTTP status 404.");
}

// A size limit and a judge of the finished file: when either refuses, the old file stays
// and nothing is left beside it; the judge sees the file before it takes its name.
TEST_F(DownloadTest, BodiesBeyondTheLimitAndFilesTheJudgeRefusesAreNotPutInPlace) {
  // This one can be refused from its header, since 5000 is announced against a limit of 4096. The
  // next has no length, so the excess shows only while the bytes are counted.
  m_server.On("/announced", [](int fd) { SendInPieces(fd, Body(5000), 1000, true); });
  m_server.On("/unannounced", [](int fd) { SendInPieces(fd, Body(5000), 1000, false); });
  // Exactly as long as the limit of 4096, which is still allowed: only a larger body is refused.
  m_server.On("/exact", [](int fd) { SendInPieces(fd, Body(4096), 1000, false); });
  struct Case {
    std::string path;
    // 0 means no limit. The last row depends on that: its 4096 bytes get past the size check and
    // are then turned down by the judge.
    std::uint64_t limit;
    std::string judged;  // the judge's answer
    bool ok;
    std::string error;  // the text after the address
  } cases[] = {
      {"/announced", 4096, "", false, " was refused: it is larger than 4096 bytes."},
      {"/unannounced", 4096, "", false, " was refused: it is larger than 4096 bytes."},
      {"/exact", 4096, "", true, ""},
      {"/exact", 0, "not the one the list names", false, " was refused: not the one the list names."},
  };
  // The old file is written anew for each row, because the accepted row replaces it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.limit) + " " + c.judged);
    platform::RealFiles().WriteFile(m_target, "old patcher");
    platform::DownloadOptions options;
    options.maxBytes = c.limit;
    options.executable = true;
    std::string judgedPath;
    // The judge is given the path of the temporary file, and its text ends up in the error message
    // after "was refused: ".
    options.accept = [&](const std::string& temp) {
      judgedPath = temp;
      return c.judged;
    };
    auto r = platform::DownloadToFile(m_server.Url(c.path), m_target, {}, options);
    EXPECT_EQ(r.ok, c.ok) << r.error;
    if (c.ok) {
      EXPECT_EQ(platform::RealFiles().ReadFile(m_target), Body(4096));
      EXPECT_NE(judgedPath, m_target);  // judged before it took the name
      continue;
    }
    // refused tells a limit or a judge's no apart from a failed transfer.
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.error, "The download of \"" + m_server.Url(c.path) + "\"" + c.error);
    EXPECT_EQ(platform::RealFiles().ReadFile(m_target), "old patcher");
    EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"VelmoraPatcher.exe"});
  }
}

TEST_F(DownloadTest, RefusedAddressesAndUnreachableServers) {
  // A port nobody listens on.
  std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::RefusedPort()) + "/x";
  // Only HTTP addresses get through. The file and ftp forms, a bare path and an empty address fail
  // before there is any answer, so their status is 0, as it is for the closed port.
  for (const std::string& url : {std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x"),
                                 std::string("/etc/passwd"), std::string(""), closed}) {
    auto r = platform::DownloadToFile(url, m_target, {});
    EXPECT_FALSE(r.ok) << url;
    EXPECT_EQ(r.httpStatus, 0) << url;
    EXPECT_FALSE(r.error.empty()) << url;
  }
  EXPECT_TRUE(m_folder.Names().empty());
  // The target's folder does not exist and is not created. The error has to name the path, or the
  // user could not tell a disk problem from a server problem.
  auto r = platform::DownloadToFile(m_server.Url("/missing"), m_folder / "no-folder/file", {});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("no-folder"), std::string::npos) << r.error;
}

TEST_F(DownloadTest, CallbackCancels) {
  const std::string body = Body(400000);
  // 100 pieces of 4000 bytes with 15 ms pauses take at least 1.5 seconds, long enough for a cancel
  // to arrive in mid-transfer.
  m_server.On("/slow", [body](int fd) { SendInPieces(fd, body, 4000, true); });
  struct Case {
    // "midway" says no at the first call with soFar at 20000 or more, which is about five pieces
    // in.
    const char* when;
    std::function<bool(const platform::DownloadProgress&)> answer;
  } cases[] = {
      // The free-space check says no before anything is stored.
      {"at begin", [](const platform::DownloadProgress& p) { return !p.beginData; }},
      {"midway", [](const platform::DownloadProgress& p) { return p.soFar < 20000; }},
  };
  for (auto& c : cases) {
    Recorder rec;
    rec.answer = c.answer;
    auto started = std::chrono::steady_clock::now();
    auto r = platform::DownloadToFile(m_server.Url("/slow"), m_target, rec.Callback());
    EXPECT_FALSE(r.ok) << c.when;
    // A cancel is not ok either, but cancelled lets the caller stay quiet about it instead of
    // reporting an error.
    EXPECT_TRUE(r.cancelled) << c.when;
    EXPECT_LT(r.bytes, body.size()) << c.when;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << c.when;
    EXPECT_TRUE(m_folder.Names().empty()) << c.when;
  }
}

TEST_F(DownloadTest, SteppedByTheCallerAndRedirected) {
  const std::string body = Body(30000);
  m_server.On("/real", [body](int fd) { SendInPieces(fd, body, 10000, true); });
  m_server.On("/moved", [](int fd) { SendAll(fd, "HTTP/1.0 302 Found\r\nLocation: /real\r\n\r\n"); });
  // Here the caller drives the transfer itself. Step returns true once the download is finished,
  // whether well or badly, so the loop also ends on a failure and the result is checked after it.
  platform::Download d(m_server.Url("/moved"), m_target);
  int steps = 0;
  while (!d.Step(20)) ++steps;
  ASSERT_TRUE(d.Result().ok) << d.Result().error;
  EXPECT_GT(steps, 1);
  // The status is that of the final answer, not the 302 on the way. The Location has no host and
  // is resolved against the server that sent it.
  EXPECT_EQ(d.Result().httpStatus, 200);
  EXPECT_EQ(platform::RealFiles().ReadFile(m_target), body);

  // Dropping an unfinished download removes its temporary file.
  std::string other = m_folder / "other.exe";
  {
    // The inner block decides when half is destroyed, which is the moment under test.
    platform::Download half(m_server.Url("/real"), other);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Stops as soon as some bytes have arrived, so a temporary file can exist. The deadline and
    // the Finished check keep a stalled or failed transfer from looping for ever.
    while (half.Progress().soFar == 0 && !half.Finished() && std::chrono::steady_clock::now() < deadline)
      half.Step(10);
    EXPECT_FALSE(half.Finished());
  }
  EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"VelmoraPatcher.exe"});
}

}  // namespace
