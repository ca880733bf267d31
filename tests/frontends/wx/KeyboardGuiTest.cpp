// SPDX-License-Identifier: MIT
// The keyboard in the launcher's windows as built from their templates: Tab visits the
// controls in the template's order, Alt + an underlined letter presses that button or
// focuses that field. What has the focus is read from the window model.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/GuiEnvironment.h"
#include "support/Xvfb.h"
#include "ui/Dialog.h"
#include "ui/PropertySheet.h"
#include "ui/Template.h"

using namespace std::chrono_literals;

static auto* const kGui = ::testing::AddGlobalTestEnvironment(new test::GuiEnvironment);

namespace {

class Recorder : public ui::Dialog {
 public:
  Recorder(int templateId, std::function<void(Recorder&)> setup) : ui::Dialog(templateId), m_setup(std::move(setup)) {}
  bool OnInitDialog() override {
    if (m_setup) m_setup(*this);
    return true;
  }
  bool OnCommand(int id, int notification) override {
    if (notification == ui::BN_CLICKED) clicked.push_back(id);
    return true;  // OK and Cancel too: the window stays for the next key
  }
  std::vector<int> clicked;

 private:
  std::function<void(Recorder&)> m_setup;
};

// The main window without its page views (no browser engine in this test).
void NoPageViews(Recorder& w) {
  w.DestroyItem(1022);
  w.DestroyItem(1023);
}

// The login panel, as the main window shows it before a login.
void LoginPanel(Recorder& w) {
  NoPageViews(w);
  for (int id : {1018, 1009, 1016, 1001, 1002, 1011, 1034}) w.ShowItem(id, false);
}

// The character list in the login fields' place, with the buttons renamed.
void CharacterPanel(Recorder& w) {
  NoPageViews(w);
  for (int id : {1013, 1029, 1003, 1004, 1012, 1015, 1017, 1008, 1010, 1062}) w.ShowItem(id, false);
  w.SetItemText(ui::IDOK, "&Play");
  w.SetItemText(ui::IDCANCEL, "&Back");
}

// The window's loop has ended; the player may still ask the window thread for something.
void FinishWith(std::thread& player, const std::atomic<bool>& done) {
  test::PumpUntil([&] { return done.load(); }, 60s);
  player.join();
}

// Runs w modally (its own loop, as the player meets it) while play drives it from another
// thread; the window ends once play is done.
class Driven {
 public:
  Driven(ui::Dialog& w, const std::function<void(Driven&)>& play) : m_w(w) {
    std::atomic<bool> done{false};
    std::thread player([&] {
      const std::string caption = w.Template()->caption;
      if (test::WaitFor([&] { return (m_x = test::FindWindow(caption)) != 0; }, 20s)) play(*this);
      else problem = "no window " + caption;
      ui::Front().RunOnWindowThread([&] { m_w.EndDialog(ui::IDCANCEL); });
      done = true;
    });
    m_w.DoModal();
    FinishWith(player, done);
    // The ended window is hidden by a request still in this process's queue: until the
    // server has it, the next case's search could find this window and type into it.
    test::PumpUntil([&] { return m_x == 0 || test::FindWindow(w.Template()->caption) != m_x; }, 20s);
  }
  // Runs fn on the window thread, where the model lives.
  template <typename Fn>
  auto On(Fn fn) {
    decltype(fn()) r{};
    ui::Front().RunOnWindowThread([&] { r = fn(); });
    return r;
  }
  // Types keys into the window and waits until cond (asked on the window thread) holds.
  bool Keys(const std::string& keys, const std::function<bool()>& cond) {
    if (test::SendKeys(m_x, keys) != 0) {
      problem = "xdotool failed";
      return false;
    }
    return test::WaitFor([&] { return On(cond); }, 10s);
  }
  std::string problem;

 private:
  ui::Dialog& m_w;
  unsigned long m_x = 0;
};

TEST(KeyboardGui, TabFollowsTheTemplateOrder) {
  struct Case {
    const char* name;
    int templateId;
    std::function<void(Recorder&)> setup;
    std::vector<int> order;  // from the first stop on, once round
  };
  const Case cases[] = {
      {"login panel", 102, LoginPanel, {1003, 1004, 1, 1008, 2, 1013, 1010, 1062, 1029}},
      {"login panel, account buttons off", 102,
       [](Recorder& w) {
         LoginPanel(w);
         w.EnableItem(1010, false);
         w.EnableItem(1062, false);
       },
       {1003, 1004, 1, 1008, 2, 1013, 1029}},
      {"character panel", 102, CharacterPanel, {1, 2, 1034, 1009}},
      // The news view is a stop too, and Tab leaves it again.
      {"login panel with the news view", 102,
       [](Recorder& w) {
         w.DestroyItem(1023);
         for (int id : {1018, 1009, 1016, 1001, 1002, 1011, 1034}) w.ShowItem(id, false);
       },
       {1003, 1004, 1, 1008, 2, 1013, 1010, 1062, 1029, 1022}},
      {"active-character window", 157, nullptr, {1}},
      {"license", 152, nullptr, {1, 2, 1035}},
      {"display devices", 170, nullptr, {1119, 1, 2}},
      // A radio group is one stop: its checked button.
      {"visual page", 153, [](Recorder& w) { w.SetCheck(1105, 1); },
       {1112, 1021, 1117, 1116, 1118, 1115, 1105, 1107, 1110}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder w(c.templateId, c.setup);
    const size_t n = c.order.size();
    Driven d(w, [&](Driven& d) {
      d.On([&] {
        w.SetFocusItem(c.order.front());
        return 0;
      });
      ASSERT_TRUE(test::WaitFor([&] { return d.On([&] { return w.GetFocusItem(); }) == c.order.front(); }, 10s));
      if (n == 1) {
        // The only stop keeps the focus.
        EXPECT_TRUE(d.Keys("Tab shift+Tab", [&] { return w.GetFocusItem() == c.order.front(); }));
        return;
      }
      // Forward once round to the start, then backward the same way.
      for (size_t i = 1; i <= n; ++i) {
        const int want = c.order[i % n];
        EXPECT_TRUE(d.Keys("Tab", [&] { return w.GetFocusItem() == want; }))
            << "Tab " << i << " went to " << d.On([&] { return w.GetFocusItem(); }) << ", not " << want;
      }
      for (size_t i = 1; i <= n; ++i) {
        const int want = c.order[(n - i) % n];
        EXPECT_TRUE(d.Keys("shift+Tab", [&] { return w.GetFocusItem() == want; }))
            << "Shift+Tab " << i << " went to " << d.On([&] { return w.GetFocusItem(); }) << ", not " << want;
      }
    });
    EXPECT_EQ(d.problem, "");
    // Tab presses no button on its way.
    EXPECT_TRUE(w.clicked.empty());
  }
}

TEST(KeyboardGui, AltAndTheUnderlinedLetterPressesThatButton) {
  struct Case {
    const char* name;
    int templateId;
    std::function<void(Recorder&)> setup;
    const char* keys;
    std::vector<int> clicked;
    int start = 0;  // the focused control before the keys; 0: the account or character box
  };
  const Case cases[] = {
      {"Login", 102, LoginPanel, "alt+l", {ui::IDOK}},
      {"Cancel", 102, LoginPanel, "alt+c", {ui::IDCANCEL}},
      {"Settings", 102, LoginPanel, "alt+s", {1013}},
      {"Account", 102, LoginPanel, "alt+a", {1010}},
      {"the letter in either case", 102, LoginPanel, "alt+shift+s", {1013}},
      {"Play", 102, CharacterPanel, "alt+p", {ui::IDOK}},
      {"Back", 102, CharacterPanel, "alt+b", {ui::IDCANCEL}},
      {"Delete character", 102, CharacterPanel, "alt+d", {1034}},
      // The hidden login buttons keep their letters to themselves.
      {"hidden Settings", 102, CharacterPanel, "alt+s alt+b", {ui::IDCANCEL}},
      {"disabled Settings", 102, [](Recorder& w) { LoginPanel(w); w.EnableItem(1013, false); }, "alt+s alt+l",
       {ui::IDOK}},
      // A letter no control has, and a letter without Alt, press nothing.
      {"no such letter", 102, LoginPanel, "alt+q alt+l", {ui::IDOK}},
      {"from inside the news view", 102,
       [](Recorder& w) {
         w.DestroyItem(1023);
         for (int id : {1018, 1009, 1016, 1001, 1002, 1011, 1034}) w.ShowItem(id, false);
       },
       "alt+s", {1013}, 1022},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder w(c.templateId, c.setup);
    Driven d(w, [&](Driven& d) {
      const int start = c.start ? c.start : d.On([&] { return w.IsItemVisible(1003) ? 1003 : 1009; });
      d.On([&] {
        w.SetFocusItem(start);
        return 0;
      });
      ASSERT_TRUE(test::WaitFor([&] { return d.On([&] { return w.GetFocusItem(); }) == start; }, 10s));
      EXPECT_TRUE(d.Keys(c.keys, [&] { return w.clicked.size() >= c.clicked.size(); }));
    });
    EXPECT_EQ(d.problem, "");
    EXPECT_EQ(w.clicked, c.clicked);
  }
}

// A window that runs only inside a wait's pump (as the main window while the dimension
// list comes in): Tab still moves the focus, but a letter presses nothing, as Enter does not.
TEST(KeyboardGui, InsideAWaitTabMovesTheFocusAndLettersPressNothing) {
  Recorder w(102, LoginPanel);
  ASSERT_TRUE(w.Create());
  unsigned long x = 0;
  ASSERT_TRUE(test::PumpUntil([&] { return (x = test::FindWindow("Velmora Online")) != 0; }, 20s));
  w.SetFocusItem(1003);
  ASSERT_TRUE(test::FocusWindow(x, 10s));
  ASSERT_EQ(test::SendKeys(x, "alt+s Tab"), 0);
  EXPECT_TRUE(test::PumpUntil([&] { return w.GetFocusItem() == 1004; }, 10s)) << w.GetFocusItem();
  // The letter came first: by the time Tab has been handled, so has it.
  EXPECT_TRUE(w.clicked.empty());
  w.DestroyWindow();
}

// A label's letter and a check box's letter, in a window of their own.
const ui::DialogTemplate kLabelled = {
    0, "Labelled fields", "MS Sans Serif", 8, 160, 60,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::Centre,
    {
        {-1, ui::ControlKind::Static, "&Name:", 4, 6, 40, 8, 0, ""},
        {1000, ui::ControlKind::Edit, "", 50, 4, 100, 12, ui::style::Border | ui::style::TabStop, ""},
        {-1, ui::ControlKind::Static, "&Port:", 4, 22, 40, 8, 0, ""},
        {1001, ui::ControlKind::Edit, "", 50, 20, 100, 12, ui::style::Border | ui::style::TabStop, ""},
        {1002, ui::ControlKind::CheckBox, "&Remember", 50, 36, 100, 10, ui::style::AutoCheck | ui::style::TabStop, ""},
    }};

class Labelled : public ui::Dialog {
 public:
  Labelled() : ui::Dialog(&kLabelled) {}
  bool OnCommand(int id, int notification) override {
    if (notification == ui::BN_CLICKED) clicked.push_back(id);
    return true;
  }
  std::vector<int> clicked;
};

TEST(KeyboardGui, AltAndALabelsLetterFocusesItsFieldAndToggledACheckBox) {
  Labelled w;
  Driven d(w, [&](Driven& d) {
    auto focus = [&] { return w.GetFocusItem(); };
    d.On([&] {
      w.SetFocusItem(1000);
      return 0;
    });
    ASSERT_TRUE(test::WaitFor([&] { return d.On(focus) == 1000; }, 10s));
    EXPECT_TRUE(d.Keys("alt+p", [&] { return focus() == 1001; }));
    // The letter goes to the field, not into it.
    EXPECT_TRUE(d.Keys("alt+n 4", [&] { return w.GetItemText(1000) == "4"; })) << d.On([&] { return w.GetItemText(1000); });
    EXPECT_EQ(d.On([&] { return w.GetItemText(1001); }), "");
    EXPECT_TRUE(d.Keys("alt+r", [&] { return w.GetCheck(1002) == 1; }));
  });
  EXPECT_EQ(d.problem, "");
  EXPECT_EQ(w.clicked, std::vector<int>{1002});
}

TEST(KeyboardGui, SheetTabGoesThroughThePageInItsOrderAndThenTheSheetsButtons) {
  struct Case {
    const char* keys;   // typed with the focus in the first field of the Connection page
    int focus;          // the page's focused control after them
    int result;         // how the keys ended the sheet; 0: they left it open
  };
  // The page's fields in their order, then OK and Cancel (Apply and Help are off), then
  // the tabs, and round again.
  const Case cases[] = {
      {"Tab Tab", 1097, 0},
      {"shift+Tab shift+Tab shift+Tab shift+Tab", 1097, 0},
      {"Tab Tab Tab Return", 1097, ui::IDOK},
      {"Tab Tab Tab Tab Return", 1097, ui::IDCANCEL},
      {"shift+Tab shift+Tab shift+Tab Return", 1037, ui::IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ui::PropertyPage connection(107), visual(153);
    ui::PropertySheet sheet("Keyboard sheet", nullptr);
    sheet.AddPage(&connection);
    sheet.AddPage(&visual);
    std::string problem;
    int focus = -1;
    bool open = true;
    std::atomic<bool> done{false};
    std::thread player([&] {
      unsigned long x = 0;
      if (!test::WaitFor([&] { return (x = test::FindWindow("Keyboard sheet")) != 0; }, 20s)) {
        problem = "no sheet";
        done = true;
        return;
      }
      auto focused = [&] {
        int id = -1;
        ui::Front().RunOnWindowThread([&] { id = connection.GetFocusItem(); });
        return id;
      };
      ui::Front().RunOnWindowThread([&] { connection.SetFocusItem(1037); });
      if (!test::WaitFor([&] { return focused() == 1037; }, 10s)) problem = "the first field took no focus";
      if (test::SendKeys(x, c.keys) != 0) problem = "xdotool failed";
      test::WaitFor([&] { return focused() == c.focus || test::FindWindow("Keyboard sheet") == 0; }, 10s);
      focus = focused();
      // Keys that end the sheet end it at once; the sheet that is left is closed here.
      open = c.result ? !test::WaitFor([] { return test::FindWindow("Keyboard sheet") == 0; }, 10s)
                      : test::FindWindow("Keyboard sheet") != 0;
      if (open) test::SendKeys(x, "Escape");
      done = true;
    });
    const int result = sheet.DoModal();
    FinishWith(player, done);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(focus, c.focus);
    EXPECT_EQ(open, c.result == 0);
    if (c.result) EXPECT_EQ(result, c.result);
  }
}

}  // namespace
