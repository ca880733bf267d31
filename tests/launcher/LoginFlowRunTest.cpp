// SPDX-License-Identifier: MIT
// The login flow end to end: the real launcher, headless, against the demo login server.
// Each test is one way a login ends, as the player would go through it.
#include <gtest/gtest.h>

#include <chrono>

#include "LoginWorld.h"

using namespace loginflow;
namespace fs = std::filesystem;

namespace {

using Lines_t = std::vector<std::string>;

std::string Transcript(const apptest::RunResult& r) {
  std::string s;
  for (const auto& e : r.events) s += e.line + "\n";
  return s;
}

Lines_t Join(std::initializer_list<Lines_t> parts) {
  Lines_t out;
  for (const Lines_t& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Start-up without the agreement: the first-launch question, then the window's own
// dimension update.
const Lines_t kStart = {"no", "wait 1200"};
const Lines_t kTypeLogin = {"set 1003 tester", "set 1004 secret-pw", "click 1"};
// The first Play of a run asks for a 3D device (the fixture has no stored choice).
const Lines_t kPlay = {"click 1", "ok", "wait 3000"};

const char kCharacters[] = R"({
  "characters": [
    {"record": 4, "id": 5001, "playfield": 100, "name": "Tom", "breed": 4, "profession": 2, "level": 42, "area": "City"},
    {"record": 4, "id": 5002, "playfield": 200, "name": "Ann", "breed": 1, "profession": 3, "level": 7, "area": "Harbour"},
    {"record": 3, "id": 5003, "playfield": 1234, "name": "Zed", "breed": 2, "profession": 99, "level": 1, "area": "X"}
  ],
  "expansion": 3,
  "playdata": {"id": 5002, "address": "127.0.0.1", "port": 7600, "cookie1": 11, "cookie2": 22}
})";

// 127.0.0.1 as the play-data answer carries it (network order, read as a number).
const char kPlayAddress[] = "2130706433";

std::string Dump(const apptest::RunResult& r, std::size_t n = 0) {
  for (const auto& e : r.events)
    if (e.Field("event") == "state" && n-- == 0) return e.line;
  return "";
}

std::string ControlOf(const std::string& dump, int id) {
  std::size_t at = dump.find("\"" + std::to_string(id) + "\":{");
  if (at == std::string::npos) return "";
  std::size_t end = dump.find('}', at);
  return dump.substr(at, end - at + 1);
}

bool ContainsText(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

std::string PrefsText(LoginWorld& w) {
  std::string all;
  for (const auto& e : fs::directory_iterator(w.Inst().Prefs()))
    if (e.is_regular_file()) all += apptest::ReadText(e.path());
  return all;
}

void ExpectNoPasswordOutside(LoginWorld& w, const apptest::RunResult& r, const Lines_t& allowed) {
  EXPECT_EQ(w.FilesContaining(kPassword, allowed), std::vector<std::string>{}) << "password found in a file";
  EXPECT_FALSE(ContainsText(Transcript(r), kPassword));
  EXPECT_FALSE(ContainsText(r.stdoutText, kPassword));
}

// The login (patch check and login) once or more (the window closes the connection after
// the list and a later request may log in again first), then the request.
bool LoginsThen(const std::vector<int>& types, int request) {
  if (types.size() < 3 || types.size() % 2 == 0 || types.back() != request) return false;
  for (std::size_t i = 0; i + 1 < types.size(); i += 2)
    if (types[i] != 34 || types[i + 1] != 37) return false;
  return true;
}

int Count(const std::vector<int>& v, int x) { return static_cast<int>(std::count(v.begin(), v.end(), x)); }

}  // namespace

TEST(LoginFlowRun, CharacterListThenPlayLaunchesTheClientWithThePlayData) {
  LoginWorld w(kCharacters);
  w.SetRegistryValue("Software\\Tarvex\\ZedIdiv", "RdbDsn", "demo-dsn");
  // Rows are sorted: 0. Tom, 1. Ann, 2. Zed, [Create new character].
  auto r = w.Run({"nonda"}, Join({kStart, kTypeLogin, {"wait-enabled 1 8000", "dump", "select 1009 1", "dump"}, kPlay}));
  const std::string list = Dump(r), chosen = Dump(r, 1);
  ASSERT_FALSE(list.empty()) << Transcript(r);
  EXPECT_TRUE(ContainsText(ControlOf(list, 1009),
                           R"("items":["0. Tom","1. Ann","2. Zed","[Create new character]"],"selected":0)"))
      << list;
  EXPECT_TRUE(ContainsText(ControlOf(list, 1), R"("text":"&Play","visible":true,"enabled":true)"));
  EXPECT_TRUE(ContainsText(ControlOf(list, 2), R"("text":"&Back")"));
  EXPECT_TRUE(ContainsText(ControlOf(list, 1003), R"("visible":false)"));
  EXPECT_TRUE(ContainsText(ControlOf(chosen, 1001), R"("text":"Level: 7 / Engineer")")) << chosen;
  EXPECT_TRUE(ContainsText(ControlOf(chosen, 1002), R"("text":"Breed: Plainkin")"));
  EXPECT_TRUE(ContainsText(ControlOf(chosen, 1011), R"("text":"Harbour District")"));
  EXPECT_TRUE(ContainsText(ControlOf(chosen, 1034), R"("enabled":true)"));

  EXPECT_TRUE(r.HasMessage("No valid 3D device: The default device has been automatically selected.\n3D device can be "
                           "manually selected in the settings dialog."));
  ASSERT_EQ(w.ClientStarts().size(), 1u) << Transcript(r);
  EXPECT_EQ(w.ClientStarts()[0],
            (Lines_t{"tester", "secret-pw", "5002", kPlayAddress, "7600", "11", "22"}));
  EXPECT_TRUE(LoginsThen(w.Peer().Types(), 22));
  EXPECT_TRUE(ContainsText(w.Peer().Records().back(), R"("character": 5002)"));
  EXPECT_TRUE(ContainsText(w.Peer().Records().back(), R"("datasource": "demo-dsn")"));

  // Written at exit: the account list and the choice of character, never the password.
  const std::string prefs = PrefsText(w);
  EXPECT_TRUE(ContainsText(prefs, "tester")) << prefs;
  EXPECT_TRUE(ContainsText(prefs, "SelectedCharacter"));
  EXPECT_FALSE(fs::exists(w.Inst().Prefs() / "nolaunch.arg"));
  ExpectNoPasswordOutside(w, r, {"client.exe.calls"});
}

TEST(LoginFlowRun, NoLaunchWritesTheHandOffFileInstead) {
  LoginWorld w(kCharacters);
  auto r = w.Run({"nolaunch"}, Join({kStart, kTypeLogin, {"wait-enabled 1 8000", "select 1009 1"}, kPlay}));
  EXPECT_TRUE(w.ClientStarts().empty()) << Transcript(r);
  EXPECT_EQ(apptest::ReadText(w.Inst().Prefs() / "nolaunch.arg"),
            std::string("UNtester\r\nPWsecret-pw\r\nID5002\r\nIA") + kPlayAddress + "\r\nIP7600\r\nC111\r\nC222\r\n");
  ExpectNoPasswordOutside(w, r, {"nolaunch.arg"});
}

TEST(LoginFlowRun, CreateNewCharacterHandsOverTheDimensionAddressWithoutAskingTheServer) {
  LoginWorld w(kCharacters);
  auto r = w.Run({"nonda"}, Join({kStart, kTypeLogin, {"wait-enabled 1 8000", "select 1009 3"}, kPlay}));
  ASSERT_EQ(w.ClientStarts().size(), 1u) << Transcript(r);
  // 127.0.0.1 through the dotted-address parser: its bytes in memory order.
  EXPECT_EQ(w.ClientStarts()[0],
            (Lines_t{"tester", "secret-pw", "0", "16777343", std::to_string(w.PeerPort()), "0", "0"}));
  EXPECT_EQ(w.Peer().Types(), (std::vector<int>{34, 37}));
}

TEST(LoginFlowRun, CharacterStillLoggedIn) {
  // The answer comes late enough for the script's wait to be running when the box opens.
  const char config[] = R"({"login": {"reply": 23}, "misbehave": [{"type": 37, "action": "slow", "ms": 800}],
    "playdata": {"id": 777, "address": "10.1.2.3", "port": 7501, "cookie1": 5, "cookie2": 6}})";
  const struct {
    const char* answer;
    bool launched;
  } rows[] = {{"yes", true}, {"no", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    LoginWorld w(config);
    auto r = w.Run({"nonda"}, Join({kStart, kTypeLogin, {"wait 2000", row.answer, "wait 500", "dump"}}));
    EXPECT_TRUE(r.HasMessage("You already have a character logged in. To continue playing using this character, click "
                             "YES.\nIf you want to play with another character, click NO (and try again until you "
                             "don't get this message anymore)."))
        << Transcript(r);
    if (row.launched) {
      ASSERT_EQ(w.ClientStarts().size(), 1u) << Transcript(r);
      // 10.1.2.3 = 0x0A010203
      EXPECT_EQ(w.ClientStarts()[0], (Lines_t{"tester", "secret-pw", "777", "167838211", "7501", "5", "6"}));
    } else {
      EXPECT_TRUE(w.ClientStarts().empty());
      const std::string ready = Dump(r);
      EXPECT_TRUE(ContainsText(ControlOf(ready, 1), R"("text":"Login","visible":true,"enabled":true)")) << ready;
      EXPECT_TRUE(ContainsText(ControlOf(ready, 1003), R"("visible":true)"));
    }
    EXPECT_EQ(w.Peer().Types(), (std::vector<int>{34, 37}));
  }
}

TEST(LoginFlowRun, ActiveCharacterIsPlayedFromItsWindow) {
  const char config[] = R"({"login": {"reply": 78}, "misbehave": [{"type": 37, "action": "slow", "ms": 800}],
    "active": {"wait": 3, "id": 4242, "name": "Lia", "profession": 1, "level": 12, "area": "Backyard", "breed": 3},
    "playdata": {"id": 4242, "address": "127.0.0.1", "port": 7700, "cookie1": 1, "cookie2": 2}})";
  LoginWorld w(config);
  auto r = w.Run({"nonda"}, Join({kStart, kTypeLogin, {"wait 2000", "ok", "ok", "wait 3000"}}));
  bool limbo = false;
  for (const auto& e : r.events)
    if (e.Field("event") == "dialog" && ContainsText(e.line, R"("template":157)")) {
      limbo = true;
      EXPECT_EQ(e.Field("caption"), "You already have a character logged in...");
      EXPECT_EQ(e.Field("result"), "ok");
    }
  EXPECT_TRUE(limbo) << Transcript(r);
  ASSERT_EQ(w.ClientStarts().size(), 1u) << Transcript(r);
  EXPECT_EQ(w.ClientStarts()[0], (Lines_t{"tester", "secret-pw", "4242", kPlayAddress, "7700", "1", "2"}));
  EXPECT_TRUE(LoginsThen(w.Peer().Types(), 22));
  EXPECT_TRUE(ContainsText(w.Peer().Records().back(), R"("character": 4242)"));
}

TEST(LoginFlowRun, DeletingACharacterRemovesItsRowAfterTheServerConfirms) {
  LoginWorld w(kCharacters);
  auto r = w.Run({"nonda"},
                 Join({kStart, kTypeLogin, {"wait-enabled 1 8000", "select 1009 0", "click 1034", "yes",
                                            "wait-enabled 1034 8000", "dump", "close"}}));
  EXPECT_TRUE(r.HasMessage("Are you sure you want to delete 'Tom' ?")) << Transcript(r);
  // Enter must not delete: No is the question's default button.
  for (const auto& e : r.events)
    if (e.Field("event") == "message" && ContainsText(e.line, "want to delete")) {
      EXPECT_EQ(e.Field("default"), "no");
    }
  const std::string after = Dump(r);
  EXPECT_TRUE(ContainsText(ControlOf(after, 1009), R"("items":["1. Ann","2. Zed","[Create new character]"],"selected":0)"))
      << after;
  EXPECT_TRUE(LoginsThen(w.Peer().Types(), 20));
  EXPECT_TRUE(ContainsText(w.Peer().Records().back(), R"("character": 5001)"));
  EXPECT_TRUE(w.ClientStarts().empty());
}

TEST(LoginFlowRun, FailedLoginsReturnToReady) {
  const struct {
    const char* name;
    const char* config;
    const char* message;  // "": none
    int waitMs;
    bool errorPage;
  } rows[] = {
      {"refused version", R"({"version": "99.0.0"})",
       "Error connecting to server:\n'Clientversion.txt' on the server seems to be incorrect. Please contact "
       "help@fixture.test so they can fix the error.",
       2000, false},
      {"no answer", R"({"misbehave": [{"type": 34, "action": "silent"}]})",
       "Did not receive a response from Loginhandler in 5 seconds.\nThe server might be down, or the timeoutvalue was "
       "set to low for your connectiontype.\nIf your connection is slow, try to increase the timeoutvalues by "
       "clicking 'Settings'.\nIf the problem persists, please contact help@fixture.test\n",
       7000, false},
      {"wrong password", R"({"badlogin": {"reply": 13, "sub": 4}})", "", 0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LoginWorld w(row.config, "", "tester:another-password\n");
    Lines_t answer = {"wait " + std::to_string(row.waitMs), "ok"};
    if (!*row.message) answer.clear();
    auto r = w.Run({"nonda"}, Join({kStart, kTypeLogin, answer, {"wait-enabled 1 8000", "dump"}}));
    if (*row.message) EXPECT_TRUE(r.HasMessage(row.message)) << Transcript(r);
    // The server's error code leads to its page in the view.
    EXPECT_EQ(ContainsText(ControlOf(Dump(r), 1023), "/errors/"), row.errorPage) << Dump(r);
    const std::string ready = Dump(r);
    EXPECT_TRUE(ContainsText(ControlOf(ready, 1003), R"("visible":true,"enabled":true)")) << ready;
    EXPECT_TRUE(ContainsText(ControlOf(ready, 2), R"("text":"&Cancel")"));
    EXPECT_TRUE(w.ClientStarts().empty());
    EXPECT_EQ(Count(w.Peer().Types(), 22), 0);
  }
}

TEST(LoginFlowRun, EscapeOrCloseDuringTheLoginCancelsItAndTheLauncherEnds) {
  // The patch check is never answered. The script ends with the key or the close, so a
  // message takes its default and the window is closed: the run must still end.
  const struct {
    const char* verb;
    const char* message;  // "": none
  } rows[] = {
      {"key escape", "Did not receive a response from Loginhandler due to user intervension (ESCAPE was pressed).\n"},
      {"close", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.verb);
    LoginWorld w(R"({"misbehave": [{"type": 34, "action": "silent"}]})");
    auto r = w.Run({"nonda"}, Join({kStart, kTypeLogin, {"wait 300", row.verb}}));
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << Transcript(r);
    if (*row.message) EXPECT_TRUE(r.HasMessage(row.message)) << Transcript(r);
    EXPECT_FALSE(ContainsText(Transcript(r), "in 5 seconds")) << "a time-out message after the player ended the wait";
    EXPECT_EQ(w.Peer().Types(), (std::vector<int>{34}));
    EXPECT_TRUE(w.ClientStarts().empty());
    EXPECT_TRUE(ContainsText(Transcript(r), R"("template":102,"caption":"Velmora Online","result":"cancel")"));
  }
}

// A login server that closes every connection before it answers: a few reconnections
// with growing pauses, not thousands, and the player is told the server kept closing.
TEST(LoginFlowRun, ServerThatKeepsClosingIsToldAfterAFewReconnections) {
  LoginWorld w(R"({"misbehave": [{"type": 34, "action": "close", "times": 100000}]})");
  apptest::WriteText(w.Inst().LauncherData() / "Timeouts.ini", "General=5\r\nDimension=45\r\n");
  auto r = w.Run({"nonda"}, Join({kStart, kTypeLogin, {"wait 6000", "ok", "wait-enabled 1 8000", "dump", "close"}}));
  EXPECT_TRUE(r.HasMessage("The Loginhandler kept closing the connection (5 attempts to reconnect).\nThe server might "
                           "be down or overloaded. Please try again later.\nIf the problem persists, please contact "
                           "help@fixture.test\n"))
      << Transcript(r);
  EXPECT_EQ(Count(w.Peer().Types(), 34), 1 + 5);
  EXPECT_TRUE(ContainsText(ControlOf(Dump(r), 1003), R"("visible":true,"enabled":true)")) << Transcript(r);
}

// A server value under which anyone could work out the key (p - 1), or none at all (0, 1,
// p): the player is told which file is at fault and nothing goes to the server.
TEST(LoginFlowRun, DegenerateServerValueInTheSiteSettingsSendsNothing) {
  const std::string p =
      "ffffffffffffffffc90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b139b22514a08798e3404dd"
      "ef9519b3cd3a431b302b0a6df25f14374fe1356d6d51c245e485b576625e7ec6f44c42e9a637ed6b0bff5cb6f406b7ed"
      "ee386bfb5a899fa5ae9f24117c4b1fe649286651ece65381ffffffffffffffff";
  const std::string zeros(255, '0');
  for (const std::string& value : {p.substr(0, 255) + "e", zeros + "0", zeros + "1", p}) {
    SCOPED_TRACE(value.substr(248));
    LoginWorld w(kCharacters);
    const fs::path site = w.Inst().LauncherData() / "Site.ini";
    apptest::WriteText(site, apptest::ReadText(site) + "LoginServerValue=" + value + "\r\n");
    auto r = w.Run({"nonda"}, Join({kStart, kTypeLogin, {"wait 1000", "ok", "wait-enabled 1 8000", "close"}}));
    EXPECT_TRUE(r.HasMessage("The login settings in '" + site.string() +
                             "' can not be used: LoginServerValue does not lie between 1 and LoginModulus - 1.\n"
                             "Nothing was sent to the server. Please reinstall Velmora Online, or contact "
                             "help@fixture.test."))
        << Transcript(r);
    EXPECT_TRUE(w.Peer().Records().empty());
    EXPECT_TRUE(w.ClientStarts().empty());
  }
}

// Escape while the login waits for a server that never answers, as a script goes on after
// it: the Escape message comes first and takes the next line as its answer, the window is
// back at the login, and the worker is idle (the next line is a verb again). Repeated, as
// the worker can be anywhere in the request when the wait cuts it off.
TEST(LoginFlowRun, EscapeDuringAHungLoginIsAlwaysTheEscape) {
  const char* kEscape = "Did not receive a response from Loginhandler due to user intervension (ESCAPE was pressed).\n";
  int wrong = 0;
  for (int round = 0; round < 12 && wrong < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    LoginWorld w(R"({"misbehave": [{"type": 34, "action": "silent", "times": 100}]})");
    apptest::WriteText(w.Inst().LauncherData() / "Timeouts.ini", "General=60\r\nDimension=45\r\n");
    auto r = w.Run({"nonda"}, Join({kStart, kTypeLogin, {"wait " + std::to_string(100 + 40 * round), "key escape", "ok",
                                                         "wait-enabled 1 8000", "dump", "close"}}));
    const std::string ready = Dump(r);
    const bool ok = r.exited && r.exitStatus == 0 && r.HasMessage(kEscape) &&
                    ContainsText(ControlOf(ready, 1003), R"("visible":true,"enabled":true)") &&
                    w.Peer().Types() == std::vector<int>{34};
    if (!ok) {
      ++wrong;
      ADD_FAILURE() << Transcript(r) << r.stderrText;
    }
  }
}

// Closed right after Play: the window's abort ends the character login's wait at once,
// so the launcher ends promptly, well within the general time-out, and nobody is told
// the server did not answer (it may not even have been asked).
TEST(LoginFlowRun, CloseRightAfterPlayEndsTheLauncherPromptly) {
  LoginWorld w(std::string(kCharacters).replace(1, 0, R"("misbehave": [{"type": 22, "action": "silent"}],)"));
  apptest::WriteText(w.Inst().LauncherData() / "Timeouts.ini", "General=50\r\nDimension=45\r\n");
  const auto start = std::chrono::steady_clock::now();
  auto r = w.Run({"nonda"}, Join({kStart, kTypeLogin, {"wait-enabled 1 8000", "select 1009 1", "click 1", "ok", "close"}}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << Transcript(r);
  EXPECT_FALSE(ContainsText(Transcript(r), "Did not receive a response")) << Transcript(r);
  EXPECT_FALSE(ContainsText(Transcript(r), "Could not send information")) << Transcript(r);
  EXPECT_TRUE(ContainsText(Transcript(r), R"("template":102,"caption":"Velmora Online","result":"cancel")"));
  EXPECT_TRUE(w.ClientStarts().empty());
}

// A dimension list cut short on the way is no list: the local copy stays as it was and
// the window falls back on it.
TEST(LoginFlowRun, DimensionListCutShortKeepsTheLocalCopy) {
  LoginWorld w(kCharacters);
  const std::string cached = DimensionBlock("Aurora", "16.4.1", std::to_string(w.PeerPort()));
  const fs::path copy = w.Inst().LauncherData() / "dimensions.txt";
  apptest::WriteText(copy, cached);
  const std::string full = DimensionBlock("Borealis", "16.4.1", std::to_string(w.PeerPort()));
  w.Web().Raw("/dim/dimensions.txt",
              "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(full.size()) + "\r\n\r\n" + full.substr(0, 30));
  auto r = w.Run({"nonda"}, {"no", "wait 1500", "ok", "wait 300", "dump", "close"});
  EXPECT_TRUE(r.HasMessage("Warning: Could not retrieve dimension information. Using cached data.")) << Transcript(r);
  EXPECT_TRUE(ContainsText(ControlOf(Dump(r), 1008), R"("items":["Aurora"])")) << Transcript(r);
  EXPECT_EQ(apptest::ReadText(copy), cached);
}

// A reply that is only its header carries nothing to read, and a reply type the request
// has not is no answer: the player is told of the erroneous data (not of a time-out of 0
// seconds) and nothing is started from bytes that never came.
TEST(LoginFlowRun, RepliesWithoutTheirBodyAreErroneousData) {
  const struct {
    const char* name;
    const char* config;
    Lines_t then;
    const char* message;
  } rows[] = {
      {"patch check", R"("headeronly": [36],)", {"wait 2000", "ok"},
       "CheckIfNeedToPatch(): Server closed connection due to erronous data."},
      {"patch check answered with a type it has not", R"("patch": {"reply": 99, "sub": 4},)", {"wait 2000", "ok"},
       "CheckIfNeedToPatch(): Server closed connection due to erronous data."},
      {"character list", R"("headeronly": [14],)", {"wait 2000", "ok"},
       "SendLoginInfo(): Server closed connection due to erronous data."},
      {"play data", R"("headeronly": [23],)", {"wait-enabled 1 8000", "select 1009 1", "click 1", "ok", "wait 2000", "ok"},
       "LoginCharacter(): Server closed connection due to erronous data."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LoginWorld w(std::string(kCharacters).replace(1, 0, row.config));
    auto r = w.Run({"nonda"}, Join({kStart, kTypeLogin, row.then, {"wait-enabled 1 8000", "dump", "close"}}));
    EXPECT_TRUE(r.HasMessage(row.message)) << Transcript(r);
    // Back at the login, the account field showing.
    EXPECT_TRUE(ContainsText(ControlOf(Dump(r), 1003), R"("visible":true)")) << Transcript(r);
    EXPECT_TRUE(w.ClientStarts().empty());
  }
}

// Only an Escape pressed while a login waits cancels it: one that went Back or closed the
// settings is over and done with. (Escape during a hung login: the tests above.)
TEST(LoginFlowRun, EscapeCancelsOnlyTheWaitItWasPressedIn) {
  const struct {
    const char* name;
    Lines_t before;  // after start-up, before the login that must go through
    std::vector<int> types;
  } rows[] = {
      {"Back, then a new login", Join({kTypeLogin, {"wait-enabled 1 8000", "key escape", "wait 500"}}), {34, 37, 34, 37}},
      {"settings closed with Escape, then a login", {"click 1013", "wait 300", "key escape", "wait 300"}, {34, 37}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LoginWorld w(kCharacters);
    auto r = w.Run({"nonda"}, Join({kStart, row.before, kTypeLogin, {"wait-enabled 1 8000", "dump", "close"}}));
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << Transcript(r);
    EXPECT_FALSE(ContainsText(Transcript(r), "ESCAPE was pressed")) << Transcript(r);
    const std::string list = Dump(r);
    EXPECT_TRUE(ContainsText(ControlOf(list, 1), R"("text":"&Play","visible":true,"enabled":true)")) << Transcript(r);
    EXPECT_EQ(w.Peer().Types(), row.types);
  }
}

TEST(LoginFlowRun, IntroPlaysBeforeTheLogin) {
  LoginWorld w(kCharacters);
  apptest::WriteText(w.Inst().Root() / "intro.exe", "#!/bin/sh\necho played >> \"$(dirname \"$0\")/intro.ran\"\n");
  fs::permissions(w.Inst().Root() / "intro.exe", fs::perms::owner_all);
  auto r = w.Run({"nonda"}, Join({kStart, {"click 1029"}, kTypeLogin, {"wait-enabled 1 8000", "dump", "close"}}));
  EXPECT_EQ(apptest::ReadText(w.Inst().Root() / "intro.ran"), "played\n");
  EXPECT_TRUE(ContainsText(ControlOf(Dump(r), 1), R"("text":"&Play")")) << Transcript(r);
}

TEST(LoginFlowRun, PlayRefusedByTheServerReturnsToReadyWithTheErrorPage) {
  LoginWorld w(std::string(kCharacters).replace(1, 0, R"("play": {"reply": 13, "sub": 2},)"));
  auto r = w.Run({"nonda"}, Join({kStart, kTypeLogin, {"wait-enabled 1 8000"}, kPlay, {"dump", "close"}}));
  const std::string ready = Dump(r);
  EXPECT_TRUE(ContainsText(ControlOf(ready, 1), R"("text":"&Login")")) << Transcript(r);
  EXPECT_TRUE(ContainsText(ControlOf(ready, 1003), R"("visible":true)"));
  EXPECT_TRUE(ContainsText(ControlOf(ready, 1023), "/errors/")) << ready;
  EXPECT_TRUE(w.ClientStarts().empty());
}

TEST(LoginFlowRun, EnterPressedRepeatedlyStartsOneLogin) {
  LoginWorld w(kCharacters);
  auto r = w.Run({"nonda"}, Join({kStart, {"set 1003 tester", "set 1004 secret-pw", "key enter", "key enter",
                                           "key enter", "wait-enabled 1 8000", "dump", "close"}}));
  const std::string list = Dump(r);
  EXPECT_TRUE(ContainsText(ControlOf(list, 1), R"("text":"&Play","visible":true,"enabled":true)")) << Transcript(r);
  EXPECT_EQ(w.Peer().Types(), (std::vector<int>{34, 37}));
  EXPECT_TRUE(r.MessageTexts().size() == 1u) << Transcript(r);  // only the first-launch question
}

TEST(LoginFlowRun, PlayAnsweredWithOtherStaysInTheCharacterChoiceAndEnterTriesAgain) {
  LoginWorld w(std::string(kCharacters).replace(1, 0, R"("play": {"reply": 17},)"));
  auto r = w.Run({"nonda"}, Join({kStart, kTypeLogin,
                                  {"wait-enabled 1 8000", "select 1009 0", "click 1", "ok", "wait 3000", "ok",
                                   "wait-enabled 1 8000", "dump", "click 1", "wait 3000", "ok", "wait-enabled 1 8000",
                                   "dump", "click 2", "wait 1000", "dump", "close"}}));
  const std::string again = Dump(r), back = Dump(r, 2);
  // Each busy answer is told, not passed over in silence.
  EXPECT_EQ(r.CountEvents("message"), 4) << Transcript(r);  // first launch, 3D device, busy twice
  EXPECT_TRUE(r.HasMessage("The dimension is busy and could not take your character into the game just now.\nPlease "
                           "wait a moment, then press Play again."))
      << Transcript(r);
  EXPECT_TRUE(ContainsText(ControlOf(again, 1), R"("text":"&Play","visible":true,"enabled":true)")) << Transcript(r);
  EXPECT_EQ(Count(w.Peer().Types(), 22), 2);
  EXPECT_TRUE(ContainsText(ControlOf(back, 1), R"("text":"&Login")")) << back;
  EXPECT_TRUE(ContainsText(ControlOf(back, 1009), R"("items":[])"));
  EXPECT_TRUE(w.ClientStarts().empty());
}

TEST(LoginFlowRun, ClosingTheWindowWhileChoosingEndsWithoutLaunchingAndKeepsTheAccounts) {
  LoginWorld w(kCharacters);
  auto r = w.Run({"nolaunch"}, Join({kStart, kTypeLogin, {"wait-enabled 1 8000", "close"}}));
  EXPECT_TRUE(w.ClientStarts().empty());
  EXPECT_FALSE(fs::exists(w.Inst().Prefs() / "nolaunch.arg"));
  EXPECT_TRUE(ContainsText(PrefsText(w), "tester")) << Transcript(r);
  ExpectNoPasswordOutside(w, r, {});
}

TEST(LoginFlowRun, DimensionThatNeedsAPatchStartsThePatcher) {
  LoginWorld w("{}", DimensionBlock("Aurora", "16.4.2"));
  auto r = w.Run({"nonda"}, Join({kStart, kTypeLogin, {"wait 500"}}));
  ASSERT_EQ(w.Inst().PatcherStarts().size(), 1u) << Transcript(r);
  EXPECT_EQ(w.Inst().PatcherStarts()[0], (Lines_t{"16.4.2"}));
  EXPECT_TRUE(w.ClientStarts().empty());
  EXPECT_TRUE(w.Peer().Types().empty());
}


// The demo world's accounts, each with its own answers from the one config file.
TEST(LoginFlowRun, DemoAccountsLogIn) {
  const fs::path demo = fs::path(VELMORA_SOURCE_DIR) / "tools/loginserver/demo";
  const struct {
    const char* account;
    Lines_t then;
    const char* items;  // the character box at the first dump
    bool limbo;         // the active-character window opened
    bool launched;      // the client started
  } rows[] = {
      {"demo", {"dump", "close"}, R"("items":["0. Aldric","1. Brisa","2. Corwin","3. Dana","[Create new character]"])",
       false, false},
      {"newcomer", {"dump", "close"}, R"("items":["[Create new character]"])", false, false},
      {"busy", {"select 1009 0", "click 1", "ok", "wait 3000", "ok", "wait-enabled 1 8000", "dump", "close"},
       R"("items":["0. Aldric","[Create new character]"])", false, false},
      {"active", {"ok", "ok", "wait 3000"}, nullptr, true, true},  // Login, then the 3D device notice
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.account);
    LoginWorld w(apptest::ReadText(demo / "config.json"), "", apptest::ReadText(demo / "accounts.txt"));
    Lines_t login = {"set 1003 " + std::string(row.account), "set 1004 demo", "click 1"};
    login.push_back(row.limbo ? "wait 2000" : "wait-enabled 1 8000");
    auto r = w.Run({"nonda"}, Join({kStart, login, row.then}));
    if (row.items) {
      EXPECT_TRUE(ContainsText(ControlOf(Dump(r), 1009), row.items)) << Transcript(r);
    }
    bool limbo = false;
    for (const auto& e : r.events) limbo = limbo || (e.Field("event") == "dialog" && ContainsText(e.line, R"("template":157)"));
    EXPECT_EQ(limbo, row.limbo) << Transcript(r);
    EXPECT_EQ(w.ClientStarts().size(), row.launched ? 1u : 0u) << Transcript(r);
    if (std::string(row.account) == "busy") {
      EXPECT_TRUE(LoginsThen(w.Peer().Types(), 22));
      EXPECT_TRUE(ContainsText(ControlOf(Dump(r), 1), R"("text":"&Play","visible":true,"enabled":true)"));
    }
  }
}
