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
