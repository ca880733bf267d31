// SPDX-License-Identifier: MIT
// What the page area shows after a login that ends without going on, through the real
// launcher and the headless front end: the page from before the login, not the login
// page's "connecting", unless the failure brought an error page of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoginWorld.h"

using namespace loginflow;

namespace {

// The page area's text in the last state dump.
std::string PageText(const apptest::RunResult& r) {
  std::string last;
  for (const auto& e : r.events)
    if (e.Field("event") == "state") last = e.line;
  const std::size_t at = last.find("\"1023\":{\"text\":\"");
  if (at == std::string::npos) return "";
  const std::size_t from = at + 16;
  return last.substr(from, last.find('"', from) - from);
}

}  // namespace

TEST(LoginOutcomePage, EndedLoginsPutBackThePageFromBefore) {
  struct Case {
    const char* what;
    const char* config;
    std::vector<std::string> after;  // script lines once Login is pressed
    const char* page;                // what the page area shows at the end
  };
  const Case cases[] = {
      // The fixture's general time-out is 3 s: the box about it opens during the wait.
      {"no answer in time", R"({"misbehave": [{"type": 34, "action": "silent"}]})",
       {"wait 8000", "ok", "wait 1500", "dump"}, "page /news.html"},
      {"a refusal keeps its error page", R"({"login": {"reply": 13, "sub": 0}})",
       {"wait 2500", "dump"}, "page /errors/13-0.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginWorld w(c.config);
    std::vector<std::string> script = {"no", "wait 1200", "set 1003 tester", std::string("set 1004 ") + kPassword,
                                       "click 1"};
    script.insert(script.end(), c.after.begin(), c.after.end());
    const apptest::RunResult r = w.Run({"nonda"}, script);
    EXPECT_TRUE(r.exited) << r.stderrText;
    EXPECT_EQ(PageText(r), c.page) << r.stderrText;
  }
}

// The active-character window closes by itself when its countdown runs out; the player is
// then told why, before the launcher is back at the login. Login pressed in time says
// nothing of the kind.
TEST(LoginOutcomeMessage, ActiveCharacterCountdownOverIsTold) {
  const char config[] = R"({"login": {"reply": 78}, "misbehave": [{"type": 37, "action": "slow", "ms": 800}],
    "active": {"wait": 3, "id": 4242, "name": "Lia", "profession": 1, "level": 12, "area": "Backyard", "breed": 3},
    "playdata": {"id": 4242, "address": "127.0.0.1", "port": 7700, "cookie1": 1, "cookie2": 2}})";
  const char kOver[] =
      "Lia could not be taken over in time.\nThe launcher goes back to the login: log in again to play with this or "
      "another character.";
  struct Case {
    const char* what;
    std::vector<std::string> after;  // script lines once the window is open
    const char* result;              // how the window ended
    bool told;
  };
  const Case cases[] = {
      // No lines: Escape, refused, every second until the countdown closes the window.
      {"the countdown runs out", {}, "cancel", true},
      {"Login in time", {"ok", "ok", "wait 3000"}, "ok", false},  // then the 3D device notice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginWorld w(config);
    std::vector<std::string> script = {"no", "wait 1200", "set 1003 tester", std::string("set 1004 ") + kPassword,
                                       "click 1", "wait 2000"};
    script.insert(script.end(), c.after.begin(), c.after.end());
    const apptest::RunResult r = w.Run({"nonda"}, script);
    EXPECT_TRUE(r.exited) << r.stderrText;
    std::size_t window = 0, told = 0;
    for (std::size_t i = 0; i < r.events.size(); ++i) {
      const auto& e = r.events[i];
      if (e.Field("event") == "dialog" && e.line.find(R"("template":157)") != std::string::npos) {
        window = i + 1;
        EXPECT_EQ(e.Field("result"), c.result);
      }
      if (e.Field("event") == "message" && e.Field("text") == kOver) {
        told = i + 1;
        EXPECT_EQ(e.Field("icon"), "information");
      }
    }
    ASSERT_NE(window, 0u) << r.stderrText;
    EXPECT_EQ(told != 0, c.told) << r.stderrText;
    if (c.told) {
      EXPECT_GT(told, window) << "told before the window closed";
      EXPECT_TRUE(w.ClientStarts().empty());
      EXPECT_EQ(w.Peer().Types(), (std::vector<int>{34, 37}));
    } else {
      EXPECT_EQ(w.ClientStarts().size(), 1u);
    }
  }
}
