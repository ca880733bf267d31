// SPDX-License-Identifier: MIT
// The network worker against the demo login server: every reply to its status, the
// waits' time-out and Escape, reconnection, and requests that end without a server.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <thread>

#include "LoginTestSupport.h"
#include "common/Timeouts.h"
#include "login/SocketThread_c.h"
#include "platform/Clock.h"
#include "support/ProcessState.h"

using logintest::CannedServer;
using logintest::Installation;
using logintest::Peer;
using logintest::RefusedPort;
using logintest::TestFrontEnd;

namespace {

const char kChallenge[] = "Ch4llengeCh4llengeCh4llengeCh4ll";  // 32 characters

std::string Config(const std::string& inner) {
  return std::string("{\"challenge\": \"") + kChallenge + "\"" + (inner.empty() ? "" : ", " + inner) + "}";
}

// A record field of the peer, read from its JSON line (numbers and plain strings only).
std::string Field(const std::string& record, const std::string& key) {
  std::string k = "\"" + key + "\": ";
  std::size_t at = record.find(k);
  if (at == std::string::npos) return {};
  at += k.size();
  if (record[at] == '"') {
    std::size_t end = record.find('"', at + 1);
    return record.substr(at + 1, end - at - 1);
  }
  std::size_t end = record.find_first_of(",}", at);
  return record.substr(at, end - at);
}

std::vector<std::string> Types(const Peer& peer) {
  std::vector<std::string> types;
  for (const std::string& r : peer.Records()) types.push_back(Field(r, "type"));
  return types;
}

// Sleeps that pass at once, on a time that both threads may read.
class InstantClock : public platform::Clock {
 public:
  void Sleep(unsigned ms) override { m_now += ms; }
  std::uint64_t TickMs() override { return m_now.load(); }

 private:
  std::atomic<std::uint64_t> m_now{0};
};

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Installation::Get().ClearLog();
    testsupport::ResetProcessState();
    worker = std::make_unique<SocketThread_c>();
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(logintest::WaitUntil([&] { return worker->m_bRunning.load(); }, 2000));
  }
  void TearDown() override {
    worker->Abort();
    worker->RequestQuit();
    worker->WaitForRequest();
    worker.reset();
    // The password is never written to the log, not even in a failure line.
    EXPECT_EQ(Installation::Get().Log().find("secret"), std::string::npos);
  }

  void UseServer(int port) { UsePorts({port}); }
  void UsePorts(std::vector<std::int32_t> ports) {
    entry.m_strConnect = "127.0.0.1";
    entry.m_Ports = std::move(ports);
  }
  std::int32_t PatchCheck(const std::string& account = "tester") {
    login.account = account;
    worker->CheckIfNeedToPatch(entry, login, localVersion);
    return Wait();
  }
  std::int32_t LogIn(const std::string& account = "tester", const std::string& password = "secret") {
    EXPECT_EQ(PatchCheck(account), kStatusPatchOk);
    login.password = password;
    worker->SendLoginInfo(login);
    return Wait();
  }
  // The status of the request waited for; its result stays in last.
  std::int32_t Wait() {
    last = worker->WaitForResult();
    return last.status;
  }
  std::int32_t Code() const { return last.serverErrorCode; }
  std::int32_t SubCode() const { return last.serverErrorSubCode; }

  TestFrontEnd fe;
  LoginServer entry;
  LoginCredentials login{"tester", "secret"};
  const std::string localVersion = "15.5.1.3";
  LoginResult last;
  std::unique_ptr<SocketThread_c> worker;
};

TEST_F(WorkerTest, PatchRepliesToStatuses) {
  struct Row {
    const char* config;
    std::int32_t status, code, sub;
  } rows[] = {
      {"\"patch\": {\"reply\": 36}", kStatusPatchOk, 0, -1},
      {"\"patch\": {\"reply\": 35}", kStatusPatchRefused, 0, -1},
      {"\"version\": \"16.0.0.0\"", kStatusPatchRefused, 0, -1},
      {"\"patch\": {\"reply\": 33, \"sub\": 5}", kStatusRefused, 33, 5},
      // No answer a patch check has: erroneous data, not a time-out of 0 seconds.
      {"\"patch\": {\"reply\": 99, \"sub\": 4}", kStatusFailed, 0, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.config);
    fe.messages.clear();
    Peer peer(Config(r.config));
    UseServer(peer.Port());
    EXPECT_EQ(PatchCheck(), r.status);
    EXPECT_EQ(Code(), r.code);
    EXPECT_EQ(SubCode(), r.sub);
    if (r.status == kStatusPatchOk) EXPECT_EQ(worker->Socket().Challenge(), kChallenge);
    if (r.status == kStatusFailed) {
      ASSERT_EQ(fe.messages.size(), 1u);
      EXPECT_EQ(fe.messages[0], "CheckIfNeedToPatch(): Server closed connection due to erronous data.");
    } else {
      EXPECT_TRUE(fe.messages.empty()) << fe.messages.front();
    }
    EXPECT_EQ(worker->m_nPort, peer.Port());
    EXPECT_TRUE(worker->IsIdle() || r.status == kStatusPatchOk || r.status == kStatusRefused ||
                r.status == kStatusPatchRefused);
  }
}

TEST_F(WorkerTest, PatchCheckOnTheWireAndSequenceNumbers) {
  Peer peer(Config(""));
  UseServer(peer.Port());
  ASSERT_EQ(LogIn(), kStatusCharacterList);
  std::vector<std::string> records = peer.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Field(records[0], "hex"),
            "0100000100010054000000000000000100000022" "00000001" "746573746572" + std::string(68, '0') +
                "31352e352e312e33" + std::string(24, '0'));
  EXPECT_EQ(Field(records[1], "seq"), "2");
  EXPECT_EQ(Field(records[1], "sent"), std::to_string((std::stoi(Field(records[1], "length")) + 3) / 4 * 4));
}

TEST_F(WorkerTest, LoginRepliesToStatusesAndThePeerDecryptsTheKey) {
  struct Row {
    const char* config;
    std::int32_t status, code, sub;
    const char* message;
  } rows[] = {
      {"\"login\": {\"reply\": 14}", kStatusCharacterList, 0, -1, nullptr},
      {"\"login\": {\"reply\": 23}", kStatusPlayData, 0, -1, nullptr},
      {"\"login\": {\"reply\": 78}", kStatusCharacterActive, 0, -1, nullptr},
      {"\"login\": {\"reply\": 13, \"sub\": 7}", kStatusFailed, 13, 7, nullptr},
      {"\"login\": {\"reply\": 16, \"sub\": 8}", kStatusFailed, 16, 8, nullptr},
      {"\"login\": {\"reply\": 33, \"sub\": 2}", kStatusFailed, 33, 2, nullptr},
      {"\"login\": {\"reply\": 99}", kStatusFailed, 99, -1,
       "Received an unknown message 99 from server.\nThis is a program error in 'SocketThread' at line 849\n"
       "Please contact support@demo.test."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.config);
    fe.messages.clear();
    Peer peer(Config(r.config));
    UseServer(peer.Port());
    EXPECT_EQ(LogIn(), r.status);
    EXPECT_EQ(Code(), r.code);
    EXPECT_EQ(SubCode(), r.sub);
    ASSERT_EQ(fe.messages.size(), r.message ? 1u : 0u);
    if (r.message) EXPECT_EQ(fe.messages[0], r.message);
    std::vector<std::string> records = peer.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Field(records[1], "check"), "ok");
    EXPECT_EQ(Field(records[1], "account"), "tester");
  }
}

TEST_F(WorkerTest, WrongPasswordIsRefusedByThePeer) {
  Peer peer(Config(""));
  UseServer(peer.Port());
  EXPECT_EQ(LogIn("tester", "secretx"), kStatusFailed);
  EXPECT_EQ(Code(), 13);
  EXPECT_EQ(SubCode(), 1);
  EXPECT_EQ(Field(peer.Records().at(1), "check"), "wrong password");
}

TEST_F(WorkerTest, CharacterListAndActiveCharacterAreReadableAfterTheRequest) {
  Peer peer(Config(
      "\"characters\": [{\"record\": 2, \"id\": 11, \"playfield\": 100, \"name\": \"Arden\", \"breed\": 1, \"gender\": 2},"
      " {\"record\": 3, \"info\": 3, \"id\": 12, \"playfield\": 200, \"name\": \"Bryn\", \"area\": \"Docks\"},"
      " {\"record\": 4, \"id\": 13, \"playfield\": 300, \"name\": \"Cael\", \"level\": 42}], \"expansion\": 9,"
      " \"active\": {\"wait\": 3, \"id\": 13, \"name\": \"Cael\", \"area\": \"Spire\"}"));
  UseServer(peer.Port());
  ASSERT_EQ(LogIn(), kStatusCharacterList);
  BinaryStream s = last.ReplyStream();
  CharacterList list = ReadCharacterList(s);
  ASSERT_TRUE(list.complete);
  ASSERT_EQ(list.records.size(), 3u);
  EXPECT_EQ(list.records[0].name, "Arden");
  EXPECT_EQ(list.records[1].info.m_strArea, "Docks");
  EXPECT_EQ(list.records[2].playfield, 300u);
  EXPECT_EQ(list.records[2].info.m_nLevel, 42);
  EXPECT_EQ(list.expansionFlags, 9u);
}

TEST_F(WorkerTest, DeletionAndCharacterLoginReplies) {
  struct Row {
    const char* config;
    bool deletion;
    std::int32_t status, code, sub;
  } rows[] = {
      {"", true, kStatusCharacterRemoved, 0, -1},
      {"\"delete\": {\"reply\": 13, \"sub\": 3}", true, kStatusFailed, 13, 3},
      {"\"delete\": {\"reply\": 40}", true, kStatusFailed, 40, -1},
      {"\"playdata\": {\"id\": 12, \"port\": 7000, \"cookie1\": 1, \"cookie2\": 2}", false, kStatusPlayData, 0, -1},
      {"\"play\": {\"reply\": 17}", false, kStatusLoginOther, 0, -1},
      {"\"play\": {\"reply\": 33, \"sub\": 6}", false, kStatusRefused, 33, 6},
      {"\"play\": {\"reply\": 16, \"sub\": 2}", false, kStatusFailed, 16, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.config);
    Peer peer(Config(r.config));
    UseServer(peer.Port());
    ASSERT_EQ(LogIn(), kStatusCharacterList);
    if (r.deletion) {
      worker->RemoveCharacter(login, "12");
    } else {
      CharacterInfo_c c;
      c.m_nCharacterId = 12;
      worker->DoLogin(login, c, "dsn=velmora");
    }
    EXPECT_EQ(Wait(), r.status);
    EXPECT_EQ(Code(), r.code);
    EXPECT_EQ(SubCode(), r.sub);
    std::vector<std::string> records = peer.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(Field(records[2], "character"), "12");
    if (!r.deletion) EXPECT_EQ(Field(records[2], "datasource"), "dsn=velmora");
    if (r.status == kStatusPlayData) {
      BinaryStream s = last.ReplyStream();
      EXPECT_EQ(s.ReadUInt32(), 12u);
      EXPECT_EQ(s.ReadUInt32(), 0x7F000001u);
      EXPECT_EQ(s.ReadUInt16(), 7000);
      EXPECT_EQ(s.ReadUInt32(), 1u);
      EXPECT_EQ(s.ReadUInt32(), 2u);
    }
  }
}

// A reply holds only what its length field says: one too short for what its reader needs
// is erroneous data, whatever the rest of the message buffer holds. Each reply here is
// only its 20-byte header.
TEST_F(WorkerTest, RepliesShorterThanTheirBodyAreErroneousData) {
  const char* patch = "CheckIfNeedToPatch(): Server closed connection due to erronous data.";
  const char* login = "SendLoginInfo(): Server closed connection due to erronous data.";
  const char* play = "LoginCharacter(): Server closed connection due to erronous data.";
  const char* removal = "RemoveCharacter(): Server closed connection due to erronous data.";
  enum Step { kPatch, kLogin, kPlay, kDelete };
  struct Row {
    const char* config;
    Step step;
    const char* message;  // nullptr: none
  } rows[] = {
      {"\"headeronly\": [36]", kPatch, patch},
      {"\"patch\": {\"reply\": 33, \"sub\": 5}, \"headeronly\": [33]", kPatch, patch},
      {"\"headeronly\": [14]", kLogin, login},
      {"\"login\": {\"reply\": 23}, \"headeronly\": [23]", kLogin, login},
      {"\"login\": {\"reply\": 78}, \"headeronly\": [78]", kLogin, login},
      {"\"login\": {\"reply\": 13, \"sub\": 7}, \"headeronly\": [13]", kLogin, login},
      {"\"headeronly\": [23]", kPlay, play},
      {"\"play\": {\"reply\": 33, \"sub\": 6}, \"headeronly\": [33]", kPlay, play},
      {"\"delete\": {\"reply\": 13, \"sub\": 3}, \"headeronly\": [13]", kDelete, removal},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.config);
    fe.messages.clear();
    Installation::Get().ClearLog();
    Peer peer(Config(r.config));
    UseServer(peer.Port());
    std::int32_t status;
    if (r.step == kPatch) {
      status = PatchCheck();
    } else if (r.step == kLogin) {
      status = LogIn();
    } else {
      ASSERT_EQ(LogIn(), kStatusCharacterList);
      if (r.step == kPlay) {
        CharacterInfo_c c;
        c.m_nCharacterId = 12;
        worker->DoLogin(this->login, c, "");
      } else {
        worker->RemoveCharacter(this->login, "12");
      }
      status = Wait();
    }
    EXPECT_EQ(status, kStatusFailed);
    ASSERT_EQ(fe.messages.size(), r.message ? 1u : 0u);
    if (r.message) EXPECT_EQ(fe.messages[0], r.message);
    EXPECT_NE(Installation::Get().Log().find("is too short for what it carries"), std::string::npos);
  }
  // A whole reply reads as far as its length and no further.
  Peer peer(Config(""));
  UseServer(peer.Port());
  ASSERT_EQ(LogIn(), kStatusCharacterList);
  EXPECT_EQ(last.ReplyStream().Remaining(), last.replyHeader.length - kMessageHeaderSize);
}

TEST_F(WorkerTest, ServerClosingBeforeTheDeletionIsAnsweredLogsInAgain) {
  Peer peer(Config("\"misbehave\": [{\"type\": 20, \"action\": \"close\"}]"));
  UseServer(peer.Port());
  ASSERT_EQ(LogIn(), kStatusCharacterList);
  worker->RemoveCharacter(login, "12");
  EXPECT_EQ(Wait(), kStatusCharacterRemoved);
  EXPECT_EQ(Types(peer), (std::vector<std::string>{"34", "37", "20", "34", "37", "20"}));
  std::vector<std::string> records = peer.Records();
  EXPECT_EQ(Field(records[3], "seq"), "1");  // a new connection counts from 1 again
  EXPECT_EQ(Field(records[4], "check"), "ok");
  EXPECT_EQ(Field(records[5], "seq"), "3");
}

// The window wipes its login when the player goes Back or the window ends, while a
// request may still be on its way: each request carries its own copy, so the new
// connection it makes logs in with the login it was posted with.
TEST_F(WorkerTest, ARequestLogsInAgainWithItsOwnCopyOfTheLogin) {
  Peer peer(Config("\"playdata\": {\"id\": 12, \"port\": 7000, \"cookie1\": 1, \"cookie2\": 2}, "
                   "\"misbehave\": [{\"type\": 22, \"action\": \"close\"}]"));
  UseServer(peer.Port());
  ASSERT_EQ(LogIn(), kStatusCharacterList);
  CharacterInfo_c c;
  c.m_nCharacterId = 12;
  {
    LoginCredentials caller{"tester", "secret"};
    worker->DoLogin(caller, c, "");
    caller.Wipe();
  }
  EXPECT_EQ(Wait(), kStatusPlayData);
  EXPECT_EQ(Types(peer), (std::vector<std::string>{"34", "37", "22", "34", "37", "22"}));
  EXPECT_EQ(Field(peer.Records()[4], "check"), "ok");
}

TEST_F(WorkerTest, ServerClosingBeforeTheLoginIsAnsweredChecksThePatchAgain) {
  Peer peer(Config("\"misbehave\": [{\"type\": 37, \"action\": \"close\"}]"));
  UseServer(peer.Port());
  EXPECT_EQ(LogIn(), kStatusCharacterList);
  EXPECT_EQ(Types(peer), (std::vector<std::string>{"34", "37", "34", "37"}));
  EXPECT_EQ(Field(peer.Records()[3], "check"), "ok");
}

TEST_F(WorkerTest, ServerGoneForGood) {
  // The login's closed handler answers a failed reception; the deletion and the
  // character login have none there, so the worker reports them as not sent.
  const char* kNotSent =
      "Could not send information to the server, possibly because of a timeout. If the problem persists, try "
      "increasing the timeout settings and try again.";
  struct Row {
    int type;
    std::int32_t status;
    const char* message;
  } rows[] = {
      {34, kStatusFailed, nullptr},
      {37, kStatusFailed, "SendLoginInfo(): Server closed connection due to erronous data."},
      {20, kStatusNotSent, kNotSent},
      {22, kStatusNotSent, kNotSent},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    fe.messages.clear();
    Peer peer(Config("\"misbehave\": [{\"type\": " + std::to_string(r.type) + ", \"action\": \"vanish\"}]"));
    UseServer(peer.Port());
    std::int32_t status = PatchCheck();
    if (r.type != 34) {
      ASSERT_EQ(status, kStatusPatchOk);
      worker->SendLoginInfo(login);
      status = Wait();
    }
    if (r.type == 20 || r.type == 22) {
      ASSERT_EQ(status, kStatusCharacterList);
      if (r.type == 20) {
        worker->RemoveCharacter(login, "12");
      } else {
        worker->DoLogin(login, CharacterInfo_c(), "");
      }
      status = Wait();
    }
    EXPECT_EQ(status, r.status);
    ASSERT_EQ(fe.messages.size(), r.message ? 1u : 0u);
    if (r.message) EXPECT_EQ(fe.messages[0], r.message);
  }
}

// Sleeps that pass at once; the reconnection pauses are the sleeps of their 20 ms slices.
class PauseClock : public platform::Clock {
 public:
  void Sleep(unsigned ms) override {
    m_now += ms;
    if (ms == 20) m_paused += ms;
  }
  std::uint64_t TickMs() override { return m_now.load(); }
  std::uint64_t Paused() const { return m_paused.load(); }

 private:
  std::atomic<std::uint64_t> m_now{0};
  std::atomic<std::uint64_t> m_paused{0};
};

// A server that closes every connection instead of answering: each request reconnects a
// few times, with pauses of 100 ms doubling, and the player hears why it failed.
TEST_F(WorkerTest, ServerThatKeepsClosingIsAskedAFewTimesWithGrowingPauses) {
  const std::string kKeptClosing =
      "The Loginhandler kept closing the connection (5 attempts to reconnect).\nThe server might be down or "
      "overloaded. Please try again later.\nIf the problem persists, please contact support@demo.test\n";
  // The launcher's clock runs as fast as the wait polls: no time-out before the closes.
  GeneralTimeout = 1000000;
  worker->SetTimeout(-1);
  for (int type : {34, 37, 20, 22}) {
    SCOPED_TRACE(type);
    fe.messages.clear();
    Installation::Get().ClearLog();
    Peer peer(Config("\"misbehave\": [{\"type\": " + std::to_string(type) + ", \"action\": \"close\", \"times\": 100000}]"));
    UseServer(peer.Port());
    PauseClock clock;
    if (type == 34) {
      platform::SetClock(&clock);
      EXPECT_EQ(PatchCheck(), kStatusFailed);
    } else if (type == 37) {
      ASSERT_EQ(PatchCheck(), kStatusPatchOk);
      platform::SetClock(&clock);
      worker->SendLoginInfo(login);
      EXPECT_EQ(Wait(), kStatusFailed);
    } else {
      ASSERT_EQ(LogIn(), kStatusCharacterList);
      platform::SetClock(&clock);
      if (type == 20) {
        worker->RemoveCharacter(login, "12");
      } else {
        worker->DoLogin(login, CharacterInfo_c(), "");
      }
      EXPECT_EQ(Wait(), kStatusFailed);
    }
    platform::SetClock(nullptr);
    EXPECT_EQ(clock.Paused(), 100u + 200 + 400 + 800 + 1600);
    std::vector<std::string> types = Types(peer);
    EXPECT_EQ(std::count(types.begin(), types.end(), std::to_string(type)), 1 + 5);
    ASSERT_EQ(fe.messages.size(), 1u);
    EXPECT_EQ(fe.messages[0], kKeptClosing);
    EXPECT_NE(Installation::Get().Log().find("kept closing the connection; not reconnecting after 5 times"),
              std::string::npos);
    EXPECT_TRUE(worker->IsIdle());
  }
}

// Escape during the pause before a reconnection ends it at once.
TEST_F(WorkerTest, EscapeEndsThePauseBeforeAReconnection) {
  Peer peer(Config("\"misbehave\": [{\"type\": 34, \"action\": \"close\", \"times\": 100000}]"));
  UseServer(peer.Port());
  fe.PressEscapeAfter(700);  // within the third pause (after 100 and 200 ms, 400 ms long)
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PatchCheck(), kStatusNoAnswer);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_TRUE(worker->IsIdle());
  ASSERT_EQ(fe.messages.size(), 1u);
  EXPECT_EQ(fe.messages[0], "Did not receive a response from Loginhandler due to user intervension (ESCAPE was pressed).\n");
}

TEST_F(WorkerTest, RepliesInTwoPartsAreAssembled) {
  Peer peer(Config("\"misbehave\": [{\"type\": 34, \"action\": \"split\"}, {\"type\": 37, \"action\": \"split\"}]"));
  UseServer(peer.Port());
  EXPECT_EQ(LogIn(), kStatusCharacterList);
  EXPECT_EQ(worker->Socket().Challenge(), kChallenge);
}

// The challenge travels from a connection's patch check answer to its own login key: a
// second connection's patch check in between (another worker, a support tool) must not
// hand the first one a challenge its server never sent.
TEST_F(WorkerTest, EachConnectionLogsInWithTheChallengeItsServerSent) {
  Peer first("{\"challenge\": \"FirstFirstFirstFirstFirstFirst12\"}");
  Peer second("{\"challenge\": \"SecondSecondSecondSecondSecond12\"}");
  UseServer(first.Port());
  ASSERT_EQ(PatchCheck(), kStatusPatchOk);

  SocketThread_c other;
  ASSERT_TRUE(other.Start());
  LoginCredentials otherLogin{"abc", "pw"};
  LoginServer otherEntry{"127.0.0.1", {second.Port()}};
  other.CheckIfNeedToPatch(otherEntry, otherLogin, localVersion);
  ASSERT_EQ(other.WaitForResult().status, kStatusPatchOk);
  EXPECT_EQ(other.Socket().Challenge(), "SecondSecondSecondSecondSecond12");

  worker->SendLoginInfo(login);
  EXPECT_EQ(Wait(), kStatusCharacterList);
  EXPECT_EQ(worker->Socket().Challenge(), "FirstFirstFirstFirstFirstFirst12");
  other.SendLoginInfo(otherLogin);
  EXPECT_EQ(other.WaitForResult().status, kStatusCharacterList);
  other.Abort();
  other.RequestQuit();
  other.WaitForRequest();
}

TEST_F(WorkerTest, SlowAnswerWithinTheTimeOutIsTaken) {
  Peer peer(Config("\"misbehave\": [{\"type\": 34, \"action\": \"slow\", \"ms\": 600}]"));
  UseServer(peer.Port());
  worker->SetTimeout(3);
  EXPECT_EQ(PatchCheck(), kStatusPatchOk);
}

TEST_F(WorkerTest, SilentServerTimesOutWithTheNoResponseMessage) {
  Peer peer(Config("\"misbehave\": [{\"type\": 34, \"action\": \"silent\"}]"));
  UseServer(peer.Port());
  worker->SetTimeout(1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PatchCheck(), kStatusNoAnswer);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_TRUE(worker->IsIdle());
  EXPECT_FALSE(worker->Socket().IsBlocking());
  ASSERT_EQ(fe.messages.size(), 1u);
  EXPECT_EQ(fe.messages[0],
            "Did not receive a response from Loginhandler in 1 seconds.\nThe server might be down, or the "
            "timeoutvalue was set to low for your connectiontype.\nIf your connection is slow, try to increase "
            "the timeoutvalues by clicking 'Settings'.\nIf the problem persists, please contact "
            "support@demo.test\n");
}

// The wait measures its time-out on the launcher's clock: the usual half minute passes
// at once here, and the message counts the clock's seconds (the abort's own waiting
// comes on top).
TEST_F(WorkerTest, TimeOutIsMeasuredOnTheLaunchersClock) {
  Peer peer(Config("\"misbehave\": [{\"type\": 34, \"action\": \"silent\"}]"));
  UseServer(peer.Port());
  worker->SetTimeout(30);
  InstantClock clock;
  platform::SetClock(&clock);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PatchCheck(), kStatusNoAnswer);
  platform::SetClock(nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(worker->IsIdle());
  ASSERT_EQ(fe.messages.size(), 1u);
  const std::string lead = "Did not receive a response from Loginhandler in ";
  ASSERT_EQ(fe.messages[0].rfind(lead, 0), 0u) << fe.messages[0];
  EXPECT_GE(std::atoi(fe.messages[0].c_str() + lead.size()), 30) << fe.messages[0];
}

TEST_F(WorkerTest, EscapeDuringTheLoginEndsItAndLeavesTheWorkerIdle) {
  Peer peer(Config("\"misbehave\": [{\"type\": 37, \"action\": \"silent\"}]"));
  UseServer(peer.Port());
  ASSERT_EQ(PatchCheck(), kStatusPatchOk);
  worker->SendLoginInfo(login);
  fe.PressEscapeAfter(200);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Wait(), kStatusNoAnswer);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_TRUE(worker->IsIdle());
  EXPECT_FALSE(worker->Socket().IsBlocking());
  ASSERT_EQ(fe.messages.size(), 1u) << fe.messages.front();
  EXPECT_EQ(fe.messages[0],
            "Did not receive a response from Loginhandler due to user intervension (ESCAPE was pressed).\n");
}

// The Escape lands at every moment of the patch check: before the worker takes the
// request, while it connects, while it waits for the answer. Whatever the worker is doing
// when its request is cut off, the wait's Escape is the outcome, and the worker is idle
// before the wait returns.
TEST_F(WorkerTest, EscapeAtAnyMomentOfTheRequestIsTheEscape) {
  const char* kEscape = "Did not receive a response from Loginhandler due to user intervension (ESCAPE was pressed).\n";
  Peer silent(Config("\"misbehave\": [{\"type\": 34, \"action\": \"silent\", \"times\": 100000}]"));
  testsupport::SilentPort hanging;
  ASSERT_TRUE(hanging.Ok()) << "the loopback port answered";
  const struct {
    const char* name;
    int port;
  } rows[] = {{"while it connects", hanging.Port()}, {"while it waits for the answer", silent.Port()}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UseServer(row.port);
    worker->SetTimeout(20);
    int wrong = 0;
    for (int round = 0; round < 40 && wrong < 3; ++round) {
      fe.messages.clear();
      // Armed from the wait's first pass (a key from before the wait is not this wait's),
      // 0 to 19 ms on: the worker has taken the request a moment after that first pass.
      fe.OnDispatch([this, round] { fe.PressEscapeAfter(round % 20); });
      const std::int32_t status = PatchCheck();
      const bool idle = worker->IsIdle() && !worker->Socket().IsBlocking();
      const bool told = fe.messages.size() == 1 && fe.messages[0] == kEscape;
      if (status != kStatusNoAnswer || !idle || !told) {
        ++wrong;
        ADD_FAILURE() << "round " << round << ": status " << status << ", idle " << idle << ", messages "
                      << fe.messages.size() << (fe.messages.empty() ? "" : ": " + fe.messages[0]);
      }
    }
  }
}

// The window aborts while it waits for a character login (the player closed it): the
// wait ends at once as not answered, without a message and without blaming the server,
// whether the worker had taken the request yet or was already waiting for the answer.
TEST_F(WorkerTest, AbortFromTheWindowEndsTheWaitAtOnce) {
  const struct {
    const char* name;
    bool whenSent;  // abort once the worker waits for the answer; else at the first dispatch
  } rows[] = {{"before the worker takes the request", false}, {"while the worker waits for the answer", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fe.messages.clear();
    Peer peer(Config("\"misbehave\": [{\"type\": 22, \"action\": \"silent\"}]"));
    UseServer(peer.Port());
    ASSERT_EQ(LogIn(), kStatusCharacterList);
    worker->SetTimeout(20);
    CharacterInfo_c c;
    c.m_nCharacterId = 12;
    SocketThread_c* w = worker.get();
    if (row.whenSent) {
      fe.OnDispatch([w] { w->Abort(); }, [&peer] { return peer.Records().size() >= 3; });
    } else {
      fe.OnDispatch([w] { w->Abort(); });
    }
    const auto start = std::chrono::steady_clock::now();
    worker->DoLogin(login, c, "");
    EXPECT_EQ(Wait(), kStatusNoAnswer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(fe.messages.empty()) << fe.messages.front();
    EXPECT_TRUE(worker->IsIdle());
    EXPECT_FALSE(worker->Socket().IsBlocking());
  }
}

// An Escape released before the wait began (it went Back, or closed a window, and no
// wait took it) belongs to that; the login that follows goes through.
TEST_F(WorkerTest, EscapeFromBeforeTheWaitDoesNotCancelIt) {
  Peer peer(Config("\"misbehave\": [{\"type\": 34, \"action\": \"slow\", \"ms\": 300}]"));
  UseServer(peer.Port());
  fe.PressEscapeAfter(0);
  EXPECT_EQ(PatchCheck(), kStatusPatchOk);
  EXPECT_TRUE(fe.messages.empty()) << fe.messages.front();
}

TEST_F(WorkerTest, OversizedReplyEndsTheExchangeAtOnce) {
  Peer peer(Config("\"misbehave\": [{\"type\": 34, \"action\": \"oversize\", \"length\": 4000}]"));
  UseServer(peer.Port());
  worker->SetTimeout(20);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PatchCheck(), kStatusFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
  EXPECT_NE(Installation::Get().Log().find("VMSocket_c::CheckIfNeedToPatch(): Receive() error - Message too long "
                                           "(10040) (socket error)"),
            std::string::npos);
}

TEST_F(WorkerTest, EveryPortRefusedIsStatus7WithoutAMessage) {
  UsePorts({RefusedPort(), RefusedPort()});
  EXPECT_EQ(PatchCheck(), kStatusRefused);
  EXPECT_TRUE(fe.messages.empty());
}

TEST_F(WorkerTest, TestConnectionAndFileRequests) {
  Peer peer(Config(""));
  UseServer(peer.Port());
  worker->TestConnection(entry);
  EXPECT_FALSE(worker->m_bArmed.load());
  EXPECT_TRUE(worker->WaitForRequest().ok);
  UsePorts({RefusedPort()});
  worker->TestConnection(entry);
  EXPECT_FALSE(worker->WaitForRequest().ok);

  CannedServer http({"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"});
  worker->SetTimeout(5);
  worker->RequestFile("127.0.0.1", http.Port(), "/dimensions.txt");
  EXPECT_TRUE(worker->m_bArmed.load());
  RequestResult file = worker->WaitForRequest();
  ASSERT_TRUE(file.ok);
  EXPECT_EQ(file.fileText, "hello");
}

TEST_F(WorkerTest, FileRequestFromASilentServerEndsWithItsTimeOut) {
  CannedServer silent({}, false);
  worker->SetTimeout(1);
  auto start = std::chrono::steady_clock::now();
  worker->RequestFile("127.0.0.1", silent.Port(), "/dimensions.txt");
  EXPECT_FALSE(worker->WaitForRequest().ok);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_TRUE(worker->IsIdle());
}

// A timeout from the settings page can be any number. In milliseconds 2147483647 s once
// wrapped round to a socket limit of one second, and twice it to a negative progress range.
TEST_F(WorkerTest, HugeTimeoutStaysALongTimeout) {
  std::vector<int> ranges;
  WorkerWindowHooks h;
  h.setProgressRange = [&](int upper) { ranges.push_back(upper); };
  worker->SetWindowHooks(h);
  CannedServer silent({}, false);
  worker->SetTimeout(INT_MAX);
  fe.PressEscapeAfter(2500);
  auto start = std::chrono::steady_clock::now();
  worker->RequestFile("127.0.0.1", silent.Port(), "/dimensions.txt");
  EXPECT_FALSE(worker->WaitForRequest().ok);
  // Ended by the Escape, not by the socket.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));
  worker->ClearWindowHooks(h.owner);
  ASSERT_FALSE(ranges.empty());
  for (int r : ranges) EXPECT_EQ(r, INT_MAX);
}

TEST_F(WorkerTest, AbortWhileIdleReturnsQuickly) {
  auto start = std::chrono::steady_clock::now();
  worker->Abort();
  // About 100 ms at most; the margin is for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_EQ(worker->Result(), 0);
  EXPECT_NE(Installation::Get().Log().find("Abort() was called"), std::string::npos);
}

TEST(WorkerLifecycle, QuitBeforeTheLoopStartedIsAtOnce) {
  SocketThread_c worker;
  worker.RequestQuit();
  EXPECT_EQ(worker.Result(), 1);
  EXPECT_TRUE(worker.WaitForRequest().ok);
}

TEST(WorkerLifecycle, StartAndStopTheOwnedWorker) {
  Installation::Get();
  TestFrontEnd fe;
  std::unique_ptr<SocketThread_c> w = StartWorker();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(logintest::WaitUntil([&] { return w->m_bRunning.load(); }, 2000));
  StopWorker(w);
  EXPECT_EQ(w, nullptr);
}

TEST(WorkerLifecycle, HooksRunOnTheWindowThread) {
  Installation::Get();
  TestFrontEnd fe;
  std::vector<int> ranges;
  std::vector<std::string> progress;
  WorkerWindowHooks h;
  h.startProgress = [&](const std::string& t) { progress.push_back(t); };
  h.stopProgress = [&] { progress.push_back("stop"); };
  h.setProgressRange = [&](int upper) {
    EXPECT_TRUE(fe.IsWindowThread());
    ranges.push_back(upper);
  };
  h.showErrorPage = [&](int code, int sub) { progress.push_back(std::to_string(code) + "/" + std::to_string(sub)); };
  {
    SocketThread_c worker;
    worker.SetWindowHooks(h);
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(logintest::WaitUntil([&] { return worker.m_bRunning.load(); }, 2000));
    Peer peer(Config(""));
    LoginServer e;
    e.m_strConnect = "127.0.0.1";
    e.m_Ports = {peer.Port()};
    const LoginCredentials login{"tester", "secret"};
    const std::string version = "15.5.1.3";
    worker.SetTimeout(4);  // here, and again by the worker once it is connected
    worker.CheckIfNeedToPatch(e, login, version);
    LoginResult result = worker.WaitForResult();
    EXPECT_EQ(result.status, kStatusPatchOk);
    result.serverErrorCode = 33;
    result.serverErrorSubCode = 5;
    worker.ShowServerErrorPage(result);
    worker.Abort();
    worker.RequestQuit();
    worker.WaitForRequest();
  }
  EXPECT_EQ(ranges, (std::vector<int>{8, 8}));
  EXPECT_EQ(progress, (std::vector<std::string>{"Checking for patch...", "stop", "33/5"}));
}

}  // namespace
