// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ErrorLog.h"
#include "platform/Socket.h"
#include "support/LoopbackHttp.h"
#include "supporttool/LauncherHttp.h"

namespace {

TEST(SupportLauncherHttp, JudgesAnswersAsTheLauncherDoes) {
  // The launcher's header reader logs a refused answer; this test has no installation.
  std::vector<std::string> logged;
  SetErrorLogSink([&](const std::string& text) { logged.push_back(text); });
  testsupport::LoopbackHttp http;
  http.File("/dim/dimensions.txt", "STARTINFO\r\nENDINFO\r\n");
  http.On("/nolength", [](int fd) { testsupport::SendAll(fd, "HTTP/1.0 200 OK\r\n\r\nbody"); });
  http.On("/long", [](int fd) { testsupport::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"); });
  http.On("/short", [](int fd) { testsupport::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabcd"); });
  struct Row {
    const char* path;
    bool accepted;
    int status;
    std::string body;
  } rows[] = {
      {"/dim/dimensions.txt", true, 200, "STARTINFO\r\nENDINFO\r\n"},
      {"/long", true, 200, "abc"},
      {"/nolength", false, 200, ""},
      {"/short", false, 200, ""},
      {"/missing", false, 404, ""},
  };
  for (const Row& row : rows) {
    support::LauncherHttpResult r = support::LauncherHttpGet("127.0.0.1", http.Port(), row.path, 5000);
    EXPECT_TRUE(r.connected) << row.path;
    EXPECT_EQ(r.accepted, row.accepted) << row.path << " " << r.failure;
    EXPECT_EQ(r.status, row.status) << row.path;
    if (row.accepted) {
      EXPECT_EQ(r.body, row.body) << row.path;
    } else {
      EXPECT_FALSE(r.failure.empty()) << row.path;
    }
  }
  support::LauncherHttpResult refused =
      support::LauncherHttpGet("127.0.0.1", testsupport::RefusedPort(), "/dim/dimensions.txt", 5000);
  EXPECT_FALSE(refused.connected);
  EXPECT_EQ(refused.error, platform::kSockRefused);
  SetErrorLogSink(nullptr);
}

}  // namespace
