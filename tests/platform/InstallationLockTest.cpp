// SPDX-License-Identifier: MIT
// The installation lock and its show-request socket: held for the launcher's life, handed
// to nobody but the launcher's own restart, asked through a socket at any path length.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/InstallationLock.h"
#include "platform/Process.h"
#include "platform/ScratchFolder.h"
#include "support/Wait.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::LockState;

namespace {

using test::WaitFor;

// Whether a process of its own could take the lock now (flock(1) on a new description).
bool OthersCanLock(const std::string& lock) { return platform::RunAndWait("flock -n \"" + lock + "\" true") == 0; }

TEST(InstallationLock, HeldForTheLauncherAndHandedOnlyToItsRestart) {
  testing_platform::ScratchFolder dir;
  const std::string lock = dir / "Velmora.lock";
  std::string error;
  ASSERT_EQ(platform::TakeInstallationLock(lock, error), LockState::Taken) << error;
  EXPECT_FALSE(OthersCanLock(lock));

  // Any other program started gets no share of it: released, the lock is free at once,
  // although that program still runs.
  ASSERT_TRUE(platform::StartProcess("sh -c \"sleep 3\""));
  platform::ReleaseInstallationLock();
  EXPECT_TRUE(OthersCanLock(lock));
  ASSERT_EQ(platform::TakeInstallationLock(lock, error), LockState::Taken) << error;

  // The restart inherits it as its descriptor 3 and keeps it when this launcher ends.
  const std::string marker = dir / "adopted";
  ASSERT_TRUE(platform::StartProcess("sh -c \"flock -n 3 && echo yes > '" + marker + "' && sleep 2\"", true));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(marker); }, 10s)) << "the restart could not lock what it inherited";
  platform::ReleaseInstallationLock();
  EXPECT_FALSE(platform::InstallationLockHeld());
  EXPECT_FALSE(OthersCanLock(lock)) << "the lock was free between the launcher and its restart";
  // Once the restart ends, the next launcher takes it.
  EXPECT_TRUE(WaitFor([&] { return OthersCanLock(lock); }, 10s));
  EXPECT_EQ(platform::TakeInstallationLock(lock, error), LockState::Taken) << error;
  platform::ReleaseInstallationLock();
}

TEST(InstallationLock, HeldByAnotherProcessIsReportedAsSuch) {
  testing_platform::ScratchFolder dir;
  const std::string lock = dir / "Velmora.lock";
  const std::string marker = dir / "holding";
  ASSERT_TRUE(platform::StartProcess("flock -n \"" + lock + "\" sh -c \"echo > '" + marker + "'; sleep 2\""));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(marker); }, 10s));
  std::string error;
  EXPECT_EQ(platform::TakeInstallationLock(lock, error), LockState::HeldElsewhere);
  EXPECT_FALSE(platform::InstallationLockHeld());
  // A lock path that is a folder is no lock.
  EXPECT_EQ(platform::TakeInstallationLock(dir.Path(), error), LockState::Failed);
  EXPECT_FALSE(error.empty());
}

TEST(InstallationLock, ShowRequestsReachTheHolderAtAnyPathLength) {
  testing_platform::ScratchFolder dir;
  // Far beyond the 108 bytes a socket address holds.
  const std::string deep = dir / std::string(150, 'f') + "/" + std::string(100, 'g');
  fs::create_directories(deep);
  const std::string socket = deep + "/Velmora.sock";
  std::atomic<int> shown{0};
  std::string error;
  ASSERT_TRUE(platform::ServeShowRequests(socket, [&] { ++shown; }, error)) << error;
  EXPECT_TRUE(platform::AskLockHolderToShow(socket));
  EXPECT_TRUE(platform::AskLockHolderToShow(socket));
  EXPECT_EQ(shown, 2);

  // Anything else on the socket is no request.
  const std::string shortName = "/proc/self/cwd/Velmora.sock";
  const std::string oldCwd = fs::current_path();
  fs::current_path(deep);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", shortName.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::send(fd, "hello\n", 6, 0), 6);
  char buf[8];
  EXPECT_LE(::recv(fd, buf, sizeof buf, 0), 0);
  ::close(fd);
  fs::current_path(oldCwd);
  EXPECT_EQ(shown, 2);

  // The socket file stays when its server stops, as it does when a launcher is killed:
  // the request then fails at once instead of waiting.
  platform::StopServingShowRequests();
  ASSERT_TRUE(fs::exists(socket));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::AskLockHolderToShow(socket));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  // The next holder serves on the same name.
  ASSERT_TRUE(platform::ServeShowRequests(socket, [&] { ++shown; }, error)) << error;
  EXPECT_TRUE(platform::AskLockHolderToShow(socket));
  EXPECT_EQ(shown, 3);
  platform::StopServingShowRequests();
}

}  // namespace
