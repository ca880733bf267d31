// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/TempFolder.h"
#include "support/Wait.h"
#include "ui/Dialog.h"
#include "ui/FrontEnd.h"
#include "ui/MessageBox.h"
#include "ui/PropertySheet.h"
#include "frontends/headless/HeadlessFrontEnd.h"

namespace {

namespace fs = std::filesystem;
using ui::ControlKind;
namespace st = ui::style;
using Strings = std::vector<std::string>;

// A headless front end on its own script and transcript in a fresh folder.
class ScriptRun {
 public:
  // The script has to be complete on disk and the environment set before CreateHeadlessFrontEnd
  // runs. The temporary stream closes at the end of its statement, which flushes the script. The
  // variables belong to the whole process, so the tests keep one ScriptRun alive at a time.
  explicit ScriptRun(const Strings& script, const char* screen = nullptr) {
    std::ofstream(m_dir / "script.txt") << Join(script);
    setenv("VELMORA_UI_SCRIPT", (m_dir / "script.txt").c_str(), 1);
    setenv("VELMORA_UI_TRANSCRIPT", (m_dir / "transcript.jsonl").c_str(), 1);
    // A null screen has to remove the variable, not just leave it alone: a size set by an earlier
    // run in the same process would otherwise still be there.
    if (screen) {
      setenv("VELMORA_UI_SCREEN", screen, 1);
    } else {
      unsetenv("VELMORA_UI_SCREEN");
    }
    m_fe = CreateHeadlessFrontEnd();
    ui::SetFrontEnd(m_fe.get());
  }
  // The registered raw pointer is cleared before the object it points to is freed, so ui never
  // holds a dangling front end. The environment variables stay set; the next constructor
  // overwrites them.
  ~ScriptRun() {
    ui::SetFrontEnd(nullptr);
    m_fe.reset();
  }
  ui::FrontEnd& Fe() { return *m_fe; }
  const fs::path& Dir() const { return m_dir; }
  // Reads the transcript from disk on each call, so a test sees what has been written up to that
  // moment. A file that does not exist yet gives an empty list.
  Strings Lines() const {
    std::ifstream in(m_dir / "transcript.jsonl");
    Strings out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Each entry gets its own newline, so an empty list makes an empty script. The tests also use
  // this to name the failing row in their messages.
  static std::string Join(const Strings& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }

 private:
  // The order of these members matters: m_dir is initialised from m_folder, and m_fe comes last so
  // that it can never outlive the folder its files are in.
  testsupport::TempFolder m_folder{"velmora-ui"};
  fs::path m_dir = m_folder.Path();
  std::unique_ptr<ui::FrontEnd> m_fe;
};

// The window for tests that answer with a result word. 600 is the number the transcript shows as
// "template".
const ui::DialogTemplate kSimple = {600, "Simple window", "MS Sans Serif", 8, 100, 50, 0,
                                    {{1, ControlKind::PushButton, "OK", 5, 30, 40, 14, st::DefaultButton, ""},
                                     {2, ControlKind::PushButton, "Cancel", 55, 30, 40, 14, 0, ""}}};

// One window with a control for each case the verbs have to handle. Both 1 and 2 are owner-drawn,
// 1012 is an ordinary push button that can take Enter itself, 1010 is disabled until a test
// enables it, and 1011 stays disabled. Tests compare dumps with this list in this order, so adding
// or moving a control changes their expected text.
const ui::DialogTemplate kDriven = {
    700, "Driven", "MS Sans Serif", 8, 338, 239, 0,
    {
        {1, ControlKind::OwnerDrawButton, "&Login", 212, 221, 59, 14, 0, ""},
        {2, ControlKind::OwnerDrawButton, "&Cancel", 276, 221, 59, 14, 0, ""},
        {1003, ControlKind::ComboBox, "", 136, 161, 135, 57, st::DropDown, ""},
        {1004, ControlKind::Edit, "", 136, 177, 135, 12, st::Password | st::AutoHScroll, ""},
        {1008, ControlKind::ComboBox, "", 136, 145, 200, 69, st::DropDownList, ""},
        {1029, ControlKind::CheckBox, "Play", 136, 207, 134, 8, st::AutoCheck, ""},
        {1052, ControlKind::ProgressBar, "", 135, 132, 200, 9, st::Hidden, ""},
        {1053, ControlKind::Static, "Progress:", 2, 132, 129, 8, st::Hidden, ""},
        {-1, ControlKind::Static, "a label", 2, 2, 50, 8, 0, ""},
        {1010, ControlKind::PushButton, "Later", 276, 177, 59, 13, st::Disabled, ""},
        {1011, ControlKind::PushButton, "Never", 276, 177, 59, 13, st::Disabled, ""},
        {1012, ControlKind::PushButton, "Help", 276, 177, 59, 13, 0, ""},
    }};

// A window that writes down what happens to it; the hooks give each test its behaviour.
class Recorder : public ui::Dialog {
 public:
  // The template is passed on as a pointer, so it has to outlive the window; the shared ones are
  // constants at namespace scope.
  explicit Recorder(const ui::DialogTemplate* t = &kSimple, bool driven = false) : Dialog(t), m_driven(driven) {}
  // Decides how the script is read: a driven window takes verbs such as "click 1", the other kind
  // takes a single result word such as "ok".
  bool IsScriptDriven() const override { return m_driven; }
  // The entry is logged before the hook runs, so whatever the hook causes comes after "init" in
  // the log.
  bool OnInitDialog() override {
    log.push_back("init");
    if (init) init(*this);
    return true;
  }
  // An okResult of 0 stands for a window that refuses OK: the call is logged but EndDialog is not
  // reached, so the window stays open.
  void OnOK() override {
    log.push_back("ok");
    if (okResult) EndDialog(okResult);
  }
  void OnCancel() override {
    log.push_back("cancel");
    if (cancelEnds) EndDialog(ui::IDCANCEL);
  }
  // The base class has to be called, since it is what turns closing into a cancel. That is why the
  // expected logs have "close" followed by "cancel".
  void OnClose() override {
    log.push_back("close");
    Dialog::OnClose();
  }
  void OnDestroy() override { log.push_back("destroy"); }
  void OnTimer(unsigned id) override {
    log.push_back("timer " + std::to_string(id));
    if (timer) timer(*this, id);
  }
  // The return value says whether the command was dealt with. Without a hook it is false, so
  // command 1 goes on to OnOK and the log reads "cmd 1/0", "ok". A hook that returns true stops it
  // there.
  bool OnCommand(int id, int n) override {
    log.push_back("cmd " + std::to_string(id) + "/" + std::to_string(n));
    return command ? command(*this, id, n) : false;
  }
  // Counts entries that are equal as a whole: "timer 3" does not match "timer 30".
  int Count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }

  // The hooks may be left empty. They are handed the window itself, so a lambda without captures
  // can still act on it.
  std::function<void(Recorder&)> init;
  std::function<void(Recorder&, unsigned)> timer;
  std::function<bool(Recorder&, int, int)> command;
  int okResult = ui::IDOK;
  bool cancelEnds = true;
  Strings log;

 private:
  bool m_driven;
};

// Caption and result go in without any JSON escaping, so callers may pass only text that has no
// quotes, backslashes or control characters.
std::string DialogLine(int tmpl, const std::string& caption, const std::string& result) {
  return "{\"event\":\"dialog\",\"template\":" + std::to_string(tmpl) + ",\"caption\":\"" + caption +
         "\",\"result\":\"" + result + "\"}";
}

// --- message boxes -------------------------------------------------------------------------

TEST(HeadlessMessageBox, WritesTheEventWithTheScriptedAnswer) {
  // The comment and the blank line must not use up an answer, so the box gets "retry". The text
  // has a newline and double quotes to show that both are escaped in the transcript, while the
  // apostrophes stay as they are.
  ScriptRun run({"# comments and empty lines are skipped", "", "retry"});
  const auto a = ui::AppMessageBox("A critical file named 'Version.id' is missing.\nPlease \"reinstall\".",
                                   ui::Buttons::RetryCancel, ui::Icon::Stop);
  EXPECT_EQ(a, ui::Answer::Retry);
  EXPECT_EQ(run.Lines(), Strings{"{\"event\":\"message\",\"caption\":\"Velmora Online\",\"text\":\"A critical file "
                                 "named 'Version.id' is missing.\\nPlease \\\"reinstall\\\".\",\"buttons\":"
                                 "\"retrycancel\",\"icon\":\"stop\",\"answer\":\"retry\"}"});
}

// With an empty script each set of buttons falls back to its own refusing answer; a box with only
// OK has nothing else to give.
TEST(HeadlessMessageBox, UnansweredBoxesTakeCancelNoAbortOrOk) {
  struct Row {
    ui::Buttons b;
    ui::Answer a;
    const char* word;
  } rows[] = {{ui::Buttons::Ok, ui::Answer::Ok, "ok"},
              {ui::Buttons::OkCancel, ui::Answer::Cancel, "cancel"},
              {ui::Buttons::YesNo, ui::Answer::No, "no"},
              {ui::Buttons::RetryCancel, ui::Answer::Cancel, "cancel"},
              {ui::Buttons::AbortRetryIgnore, ui::Answer::Abort, "abort"}};
  for (const Row& r : rows) {
    // A new run for each row starts an empty transcript, which is what lets the next check demand
    // exactly one line.
    ScriptRun run({});
    EXPECT_EQ(ui::MessageBox("t", "c", r.b, ui::Icon::Question), r.a) << r.word;
    ASSERT_EQ(run.Lines().size(), 1u);
    // The closing brace is part of the searched text, so this also checks that the answer is the
    // last field of the line.
    EXPECT_NE(run.Lines()[0].find(std::string("\"icon\":\"question\",\"answer\":\"") + r.word + "\"}"),
              std::string::npos)
        << run.Lines()[0];
  }
}

// --- modal windows that take a result word ----------------------------------------------------

TEST(HeadlessDialog, ResultWordsRunTheWindowsOwnHandlers) {
  // "ok" and "cancel" go through OnOK and OnCancel, while "retry" has no handler and ends the
  // window directly, so its log has nothing between "init" and "destroy". In the last row okResult
  // is 0: "ok" is logged, the window stays open, the script is empty, and the default cancel then
  // ends it with IDCANCEL.
  struct Row {
    Strings script;
    int okResult;
    int expected;
    Strings log;
  } rows[] = {
      {{"ok"}, ui::IDOK, ui::IDOK, {"init", "ok", "destroy"}},
      {{"cancel"}, ui::IDOK, ui::IDCANCEL, {"init", "cancel", "destroy"}},
      {{"retry"}, ui::IDOK, ui::IDRETRY, {"init", "destroy"}},
      {{}, ui::IDOK, ui::IDCANCEL, {"init", "cancel", "destroy"}},
      // What is recorded is what the window ended with, not the word.
      {{"ok"}, ui::IDYES, ui::IDYES, {"init", "ok", "destroy"}},
      // OK refused: with no line left the window takes the default.
      {{"ok"}, 0, ui::IDCANCEL, {"init", "ok", "cancel", "destroy"}},
  };
  for (const Row& r : rows) {
    ScriptRun run(r.script);
    Recorder d;
    d.okResult = r.okResult;
    EXPECT_EQ(d.DoModal(), r.expected) << ScriptRun::Join(r.script);
    EXPECT_EQ(d.log, r.log) << ScriptRun::Join(r.script);
    // Compares the whole transcript, so a window that was asked twice must still write a single
    // line, and only for its final result.
    EXPECT_EQ(run.Lines(), Strings{DialogLine(600, "Simple window", ui::ResultWord(r.expected))});
    EXPECT_FALSE(d.IsWindow());
  }
}

TEST(HeadlessDialog, AWindowThatEndsItselfWhileOpeningTakesNoLine) {
  struct Row {
    const char* name;
    // Two ways to finish before the script is asked: ending directly inside OnInitDialog, and a
    // posted OK that has to be handled before a line is read.
    std::function<void(Recorder&)> init;
  } rows[] = {{"EndDialog", [](Recorder& d) { d.EndDialog(ui::IDOK); }},
              {"posted OK", [](Recorder& d) { d.PostCommand(ui::IDOK); }}};
  for (const Row& r : rows) {
    // If the window took this line, the box below would have no answer left and fall back to No.
    ScriptRun run({"yes"});
    Recorder d;
    d.init = r.init;
    EXPECT_EQ(d.DoModal(), ui::IDOK) << r.name;
    // The line is left for the next question.
    EXPECT_EQ(ui::AppMessageBox("Again?", ui::Buttons::YesNo), ui::Answer::Yes) << r.name;
    EXPECT_EQ(run.Lines().at(0), DialogLine(600, "Simple window", "ok"));
  }
}

// OnInitDialog appends to the texts it finds. Were anything kept from the first run, the second
// would show "Simple window - more - more" and "OK!!". The texts are read after DoModal has
// returned, so they have to survive the end of the window.
TEST(HeadlessDialog, AWindowRunTwiceStartsAfresh) {
  ScriptRun run({"ok", "ok"});
  Recorder d;
  d.init = [](Recorder& w) {
    w.SetWindowText(w.GetWindowText() + " - more");
    w.SetItemText(1, w.GetItemText(1) + "!");
  };
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(d.DoModal(), ui::IDOK);
    EXPECT_EQ(d.GetWindowText(), "Simple window - more");
    EXPECT_EQ(d.GetItemText(1), "OK!");
  }
}

// "cancel" is logged but refused, so the window must come back for "ok". Between the two questions
// the 20 ms timer has to fire at least once; the exact number depends on the machine, hence the
// lower bound.
TEST(HeadlessDialog, AWindowThatRefusesAWordIsAskedAgainWhileItsTimersRun) {
  ScriptRun run({"cancel", "ok"});
  Recorder d;
  d.cancelEnds = false;
  d.init = [](Recorder& w) { w.SetTimer(3, 20); };
  EXPECT_EQ(d.DoModal(), ui::IDOK);
  EXPECT_EQ(d.Count("cancel"), 1);
  EXPECT_GE(d.Count("timer 3"), 1);
}

// --- script-driven windows ----------------------------------------------------------------------

TEST(HeadlessDriven, EachVerbActsAsThePlayerWould) {
  // Log entries have the form "cmd id/notification". In the third row the click gives 1012 the
  // focus, so Enter presses it a second time; the script is then empty and the window is closed.
  // In the fourth, "click 2" already ends the window and "key enter" is not read. When two edits
  // follow each other, 1004 sends its 512 before 1003 reports its own change.
  struct Row {
    Strings script;
    Strings log;
    const char* result;
  } rows[] = {
      {{"click 1"}, {"init", "cmd 1/0", "ok", "destroy"}, "ok"},
      {{"key enter"}, {"init", "cmd 1/0", "ok", "destroy"}, "ok"},
      // A focused push button takes Enter; an owner-drawn one passes it to the OK button.
      {{"click 1012", "key enter"}, {"init", "cmd 1012/0", "cmd 1012/0", "close", "cancel", "destroy"}, "cancel"},
      {{"click 2", "key enter"}, {"init", "cmd 2/0", "cancel", "destroy"}, "cancel"},
      {{"key escape"}, {"init", "cmd 2/0", "cancel", "destroy"}, "cancel"},
      {{"close"}, {"init", "close", "cancel", "destroy"}, "cancel"},
      {{}, {"init", "close", "cancel", "destroy"}, "cancel"},
      // A disabled button cannot be clicked; the script then runs out and the window is closed.
      {{"click 1011"}, {"init", "close", "cancel", "destroy"}, "cancel"},
      {{"click 1029"}, {"init", "cmd 1029/0", "close", "cancel", "destroy"}, "cancel"},
      {{"check 1029 0"}, {"init", "close", "cancel", "destroy"}, "cancel"},  // already clear
      {{"set 1003 carol"}, {"init", "cmd 1003/5", "close", "cancel", "destroy"}, "cancel"},
      {{"set 1004 pw", "set 1003 x"}, {"init", "cmd 1004/768", "cmd 1004/512", "cmd 1003/5", "close", "cancel", "destroy"}, "cancel"},
  };
  for (const Row& r : rows) {
    ScriptRun run(r.script);
    Recorder d(&kDriven, true);
    d.DoModal();
    EXPECT_EQ(d.log, r.log) << ScriptRun::Join(r.script);
    EXPECT_EQ(run.Lines().back(), DialogLine(700, "Driven", r.result)) << ScriptRun::Join(r.script);
  }
}

// Enter must not get round a disabled OK button. With no line left the window is then closed, so
// DoModal still returns.
TEST(HeadlessDriven, EnterDoesNothingWhenTheDefaultButtonIsDisabled) {
  ScriptRun run({"key enter"});
  Recorder d(&kDriven, true);
  d.init = [](Recorder& w) { w.EnableItem(1, false); };
  d.DoModal();
  EXPECT_EQ(d.Count("ok"), 0);
}

TEST(HeadlessDriven, DumpWritesTheStateOfEveryControl) {
  // The index in "select" counts from zero, so 1 picks "bob". The dump comes last to show the
  // result of all three changes.
  ScriptRun run({"select 1003 1", "set 1004 abc", "check 1029 1", "dump"});
  Recorder d(&kDriven, true);
  d.init = [](Recorder& w) {
    w.AddString(1003, "alice");
    w.AddString(1003, "bob");
  };
  d.DoModal();
  EXPECT_EQ(d.log, (Strings{"init", "cmd 1003/1", "cmd 1003/4", "cmd 1004/768", "cmd 1004/512", "cmd 1029/0",
                            "close", "cancel", "destroy"}));
  // The window itself sees the typed text, while the dump below shows one star for each character,
  // so the password does not reach the transcript.
  EXPECT_EQ(d.GetItemText(1004), "abc");
  const Strings lines = run.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The label with id -1 is missing from the expected line. Lists add their items and selection,
  // with -1 when nothing is selected; the check box adds "checked" and the progress bar
  // "position", also while hidden.
  EXPECT_EQ(lines[0],
            "{\"event\":\"state\",\"template\":700,\"title\":\"Driven\",\"controls\":{"
            "\"1\":{\"text\":\"&Login\",\"visible\":true,\"enabled\":true},"
            "\"2\":{\"text\":\"&Cancel\",\"visible\":true,\"enabled\":true},"
            "\"1003\":{\"text\":\"bob\",\"visible\":true,\"enabled\":true,\"items\":[\"alice\",\"bob\"],\"selected\":1},"
            "\"1004\":{\"text\":\"***\",\"visible\":true,\"enabled\":true},"
            "\"1008\":{\"text\":\"\",\"visible\":true,\"enabled\":true,\"items\":[],\"selected\":-1},"
            "\"1029\":{\"text\":\"Play\",\"visible\":true,\"enabled\":true,\"checked\":1},"
            "\"1052\":{\"text\":\"\",\"visible\":false,\"enabled\":true,\"position\":0},"
            "\"1053\":{\"text\":\"Progress:\",\"visible\":false,\"enabled\":true},"
            "\"1010\":{\"text\":\"Later\",\"visible\":true,\"enabled\":false},"
            "\"1011\":{\"text\":\"Never\",\"visible\":true,\"enabled\":false},"
            "\"1012\":{\"text\":\"Help\",\"visible\":true,\"enabled\":true}}}");
  EXPECT_EQ(lines[1], DialogLine(700, "Driven", "cancel"));
}

TEST(HeadlessDriven, TypedTextKeepsToTheEditsRules) {
  // Declared before the window, which keeps a pointer to it, so that it is destroyed after the
  // window.
  const ui::DialogTemplate t = {701, "Edits", "MS Sans Serif", 8, 100, 50, 0,
                                {{5, ControlKind::Edit, "", 0, 0, 40, 12, st::Number, ""},
                                 {6, ControlKind::Edit, "", 0, 0, 40, 12, 0, ""},
                                 {7, ControlKind::Edit, "old", 0, 0, 40, 12, st::ReadOnly, ""}}};
  // For edit 5, "1a2 3" loses the letter and the space, and the limit of 2 then cuts "123" to
  // "12". For edit 6, everything after the single space behind the id is text, including double
  // and trailing spaces; nothing after it clears the edit.
  ScriptRun run({"set 5 1a2 3", "set 6 two  spaces kept ", "set 7 new", "set 6 "});
  Recorder d(&t, true);
  std::string six;
  d.init = [](Recorder& w) { w.SetLimitText(5, 2); };
  // Reads the text inside the notification, which shows that the edit already holds the new value
  // when EN_CHANGE arrives, and that clearing it is reported too, as "[]".
  d.command = [&](Recorder& w, int id, int n) {
    if (id == 6 && n == ui::EN_CHANGE) six += "[" + w.GetItemText(6) + "]";
    return false;
  };
  d.DoModal();
  EXPECT_EQ(d.GetItemText(5), "12");
  EXPECT_EQ(six, "[two  spaces kept ][]");
  EXPECT_EQ(d.GetItemText(7), "old");
}

TEST(HeadlessDriven, TimersAndPostedCommandsRunWhileTheScriptWaits) {
  // The third timer tick posts command 55, which enables 1010 and so ends the first wait. The
  // click on 1010 then notes the time, the second wait lets the timer go on for 150 ms, and "click
  // 1" ends the window.
  ScriptRun run({"wait-enabled 1010 5000", "click 1010", "wait 150", "click 1"});
  Recorder d(&kDriven, true);
  int ticks = 0, ticksAfter = 0;
  bool enabledDone = false;
  d.init = [](Recorder& w) { w.SetTimer(7, 10); };
  d.timer = [&](Recorder& w, unsigned) {
    // Ticks are counted apart before and after the click on 1010, so the later count shows that
    // timers also run during a plain "wait".
    if (enabledDone) {
      ++ticksAfter;
    } else if (++ticks == 3) {
      w.PostCommand(55);
    }
  };
  std::chrono::steady_clock::time_point clicked;
  d.command = [&](Recorder& w, int id, int) {
    if (id == 55) w.EnableItem(1010, true);
    if (id == 1010) {
      enabledDone = true;
      clicked = std::chrono::steady_clock::now();
    }
    // Command 1 must come back as not handled, so that it reaches OnOK and ends the window.
    return id == 55 || id == 1010;
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(d.DoModal(), ui::IDOK);
  const auto end = std::chrono::steady_clock::now();
  // Holds only if the posted command, the end of the wait and the click all come before the next
  // tick, since ticks goes on counting until 1010 is clicked.
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(d.Count("cmd 55/0"), 1);
  EXPECT_EQ(d.Count("cmd 1010/0"), 1);
  EXPECT_LT(clicked - start, std::chrono::milliseconds(4000));  // wait-enabled ends when the control is enabled
  EXPECT_GE(end - clicked, std::chrono::milliseconds(150));
  // A 10 ms timer could fire about fifteen times in the 150 ms; the low bound leaves room for a
  // slow machine.
  EXPECT_GE(ticksAfter, 2);
}

TEST(HeadlessDriven, WaitEnabledGivesUpAfterItsTime) {
  // Nothing enables 1011, so the wait runs its full 100 ms. Running out of time is no script
  // error: the next line is played and ends the window.
  ScriptRun run({"wait-enabled 1011 100", "click 1"});
  Recorder d(&kDriven, true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(d.DoModal(), ui::IDOK);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(HeadlessDriven, EscapeDuringAWaitReachesTheWaitAndIsNoCommand) {
  ScriptRun run({"click 1", "key escape"});
  Recorder d(&kDriven, true);
  d.command = [](Recorder& w, int id, int) {
    // The click only posts 1025 and returns true, so OnOK is not called and the wait starts from a
    // command of its own. While that handler pumps, the next script line is played inside it, and
    // the Escape goes to the wait; no "cmd 2/0" shows up in the log.
    if (id == 1) {
      w.PostCommand(1025);
      return true;
    }
    if (id == 1025) {
      // A network wait as the window runs it: pump until Escape or the time-out.
      if (test::PumpUntil([] { return ui::TakeEscapeReleased(); }, std::chrono::seconds(5), std::chrono::milliseconds(1)))
        w.log.push_back("escaped");
      return true;
    }
    return false;
  };
  d.DoModal();
  EXPECT_EQ(d.log, (Strings{"init", "cmd 1/0", "cmd 1025/0", "escaped", "close", "cancel", "destroy"}));
  EXPECT_FALSE(ui::TakeEscapeReleased());  // once only
}

TEST(HeadlessDriven, EscapeInTheWindowsOwnLoopIsNotLeftForALaterWait) {
  // The window refuses to cancel, so it is still open for "click 1", whose handler looks for a
  // leftover Escape.
  ScriptRun run({"key escape", "click 1"});
  Recorder d(&kDriven, true);
  d.cancelEnds = false;
  // Starts as true so that the test also fails if the handler is never reached.
  bool stale = true;
  d.command = [&](Recorder&, int id, int) {
    if (id == 1) stale = ui::TakeEscapeReleased();
    return false;
  };
  d.DoModal();
  EXPECT_EQ(d.Count("cancel"), 1);
  EXPECT_FALSE(stale);
}

TEST(HeadlessDriven, RunOnWindowThreadFromAWorkerWaitsForTheWindowThread) {
  ScriptRun run({"click 1", "wait-enabled 1010 5000", "click 1010"});
  Recorder d(&kDriven, true);
  std::thread worker;
  // Written on one thread and read on another, hence atomic.
  std::atomic<bool> ranOnWindowThread{false}, returned{false};
  d.okResult = 0;
  d.command = [&](Recorder& w, int id, int) {
    if (id == 1) {
      // The handler must return without joining: the worker's request can only be served once the
      // window thread is back in its loop, which happens during "wait-enabled". The function
      // enables 1010 there, and the click on it ends the window.
      worker = std::thread([&] {
        ui::RunOnWindowThread([&] {
          ranOnWindowThread = ui::Front().IsWindowThread();
          w.EnableItem(1010, true);
        });
        // Reached only after RunOnWindowThread has returned, that is, after the function has run
        // on the window thread.
        returned = true;
      });
      return true;
    }
    if (id == 1010) w.EndDialog(ui::IDOK);
    return id == 1010;
  };
  EXPECT_EQ(d.DoModal(), ui::IDOK);
  // The join comes before the flags are read, because "returned" may be set a moment after the
  // window has closed. A thread object that is still joinable when destroyed would also end the
  // process.
  worker.join();
  EXPECT_TRUE(ranOnWindowThread);
  EXPECT_TRUE(returned);
  // A failure in the function reaches the thread that asked for it, not the window thread.
  std::atomic<bool> caught{false};
  std::thread failing([&] {
    try {
      ui::RunOnWindowThread([] { throw std::runtime_error("no"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
  });
  // No window is open any more, so the test has to pump for the worker itself. Joining first would
  // block, as the worker waits for this thread to run its function.
  test::PumpUntil([&] { return caught.load(); }, std::chrono::seconds(5), std::chrono::milliseconds(1));
  failing.join();
  EXPECT_TRUE(caught);
  // From the window thread it runs at once.
  bool now = false;
  // The flag is checked with no pumping in between, so a call that merely queued the function
  // would fail here.
  ui::RunOnWindowThread([&] { now = true; });
  EXPECT_TRUE(now);
}

TEST(HeadlessDriven, AModalChildTakesTheNextLineAndTheDrivenWindowGoesOn) {
  // The lines are shared in the order the questions come up: "click 1" for the driven window, "ok"
  // for the child opened by its handler, "yes" for the box, and "dump" for the driven window once
  // the handler is done.
  ScriptRun run({"click 1", "ok", "yes", "dump"});
  Recorder d(&kDriven, true);
  d.command = [](Recorder& w, int id, int) {
    if (id != 1) return false;
    Recorder child;
    child.DoModal();
    if (ui::AppMessageBox("Sure?", ui::Buttons::YesNo) == ui::Answer::Yes) w.SetItemText(1053, "yes");
    return true;
  };
  d.DoModal();
  const Strings lines = run.Lines();
  // The child writes its line when it ends, ahead of the outer window; the fourth line is the end
  // of the driven window itself.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], DialogLine(600, "Simple window", "ok"));
  EXPECT_NE(lines[1].find("\"answer\":\"yes\""), std::string::npos);
  EXPECT_NE(lines[2].find("\"1053\":{\"text\":\"yes\""), std::string::npos);
}

// A bad script ends the run with a non-zero status and says why on standard error.
// The runs are set up before the fork, so their folders are removed after the child ended.
TEST(HeadlessScriptErrors, AWordThatFitsNothingEndsTheRun) {
  // In this style the child process goes on from the fork with the run prepared here, so the
  // parent can afterwards read the transcript the child wrote.
  GTEST_FLAG_SET(death_test_style, "fast");
  // Besides unknown verbs, the rows hold words that are valid elsewhere but not here: "ok" for a
  // driven window, "click 1" for one that takes a result, "yes" for a box with only OK. "OK" shows
  // that case matters. "select 1008 0" fails because that list is empty, and "tab 1" because the
  // window is no sheet.
  struct Row {
    Strings script;
    int what;  // 0: driven window, 1: window taking a result, 2: message box
  } rows[] = {
      {{"jump 3"}, 0},        {{"click"}, 0},         {{"click 4242"}, 0},    {{"select 1008 0"}, 0},
      {{"check 1029 2"}, 0},  {{"set 1052 x"}, 0},    {{"tab 1"}, 0},         {{"wait soon"}, 0},
      {{"ok"}, 0},            {{"click 1"}, 1},       {{"maybe"}, 1},         {{"yes"}, 2},
      {{"OK"}, 2},            {{"check 1 1"}, 0},     {{"click 1004"}, 0},
  };
  for (const Row& r : rows) {
    ScriptRun run(r.script);
    // The exit with 0 at the end of the block is reached only if the script was accepted; the
    // status then differs from 2 and the check fails.
    EXPECT_EXIT(
        {
          if (r.what == 0) {
            Recorder d(&kDriven, true);
            d.DoModal();
          } else if (r.what == 1) {
            Recorder d;
            d.DoModal();
          } else {
            ui::AppMessageBox("t");
          }
          std::exit(0);
        },
        ::testing::ExitedWithCode(2), "script line 1")
        << ScriptRun::Join(r.script);
    // The transcript shows what the line was given to, then why it did not fit.
    const Strings lines = run.Lines();
    ASSERT_FALSE(lines.empty()) << ScriptRun::Join(r.script);
    // Indexed by Row::what, so the order must match the numbers given there.
    const char* const events[] = {R"({"event":"dialog","template":700,"caption":"Driven",)",
                                  R"({"event":"dialog","template":600,"caption":"Simple window",)",
                                  R"({"event":"message","caption":"Velmora Online","text":"t","buttons":"ok","icon":"none",)"};
    const std::string& last = lines.back();
    // rfind with position 0 can only match at the very start, which makes this a "begins with"
    // test.
    EXPECT_EQ(last.rfind(events[r.what], 0), 0u) << last;
    // The script line appears inside a JSON string, so the quotes around it are escaped. The rows
    // themselves hold nothing that needs escaping, so they can be pasted in unchanged.
    EXPECT_NE(last.find(R"("error":"script line 1 \")" + r.script[0] + R"(\": )"), std::string::npos) << last;
    // A question that ended in an error must not look answered as well.
    EXPECT_EQ(last.find("\"answer\""), std::string::npos) << last;
    EXPECT_EQ(last.find("\"result\""), std::string::npos) << last;
  }
  // The whole line for one of them.
  ScriptRun run({"# a comment line", "", "jump 3"});
  // Comments and blank lines are skipped but still counted, so the number is the one an editor
  // shows for the script.
  EXPECT_EXIT(
      {
        Recorder d(&kDriven, true);
        d.DoModal();
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "script line 3");
  EXPECT_EQ(run.Lines().back(),
            R"({"event":"dialog","template":700,"caption":"Driven","error":"script line 3 \"jump 3\": not a verb for the window 700"})");
}

TEST(HeadlessScriptErrors, AWindowThatCannotBeClosedEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // With an empty script the window gets the default cancel and refuses it. Asking again could go
  // on for ever, so the run has to end, with status 3 to tell it from the 2 of a bad script.
  for (bool driven : {false, true}) {
    ScriptRun run({});
    EXPECT_EXIT(
        {
          Recorder d(driven ? &kDriven : &kSimple, driven);
          d.cancelEnds = false;
          d.DoModal();
          std::exit(0);
        },
        ::testing::ExitedWithCode(3), "did not close")
        << driven;
  }
}

// --- property sheets -------------------------------------------------------------------------

const ui::DialogTemplate kPages[] = {
    {801, "Visual", "MS Shell Dlg", 8, 200, 100, ui::dialogstyle::Child, {{20, ControlKind::Edit, "", 0, 0, 50, 12, 0, ""}}},
    {802, "GUI", "MS Shell Dlg", 8, 200, 100, ui::dialogstyle::Child, {{21, ControlKind::Edit, "", 0, 0, 50, 12, 0, ""}}},
    {803, "Connection", "MS Shell Dlg", 8, 200, 100, ui::dialogstyle::Child,
     {{22, ControlKind::CheckBox, "Report?", 0, 0, 50, 12, st::AutoCheck | st::LeftText, ""}}},
};

// The three pages write to one shared log, which shows the order of calls across pages. They hold
// it by reference, so it has to outlive them.
class Page : public ui::PropertyPage {
 public:
  Page(int n, Strings& log) : PropertyPage(&kPages[n]), m_n(std::to_string(n)), m_log(log) {}
  bool OnInitDialog() override {
    m_log.push_back("init " + m_n);
    return true;
  }
  bool OnSetActive() override {
    m_log.push_back("active " + m_n);
    return true;
  }
  // Page n has the control 20 + n. The check state of 22 is asked on each page and is 0 where
  // there is no such control: page 0 with "hi" logs "ok 0 hi0", and page 2 with its box ticked
  // logs "ok 2 Report?1".
  void OnOK() override { m_log.push_back("ok " + m_n + " " + GetItemText(20 + std::stoi(m_n)) + std::to_string(GetCheck(22))); }
  void OnCancel() override { m_log.push_back("cancel " + m_n); }

 private:
  std::string m_n;
  Strings& m_log;
};

class Sheet : public ui::PropertySheet {
 public:
  // Members are constructed before this body runs, so the pointers given to AddPage refer to
  // finished pages. The order of the calls sets the numbers used by "tab" and the order of names
  // in the transcript.
  Sheet(bool driven, Strings& log) : PropertySheet("Settings", nullptr), m_driven(driven), p0(0, log), p1(1, log), p2(2, log) {
    SetNoApplyButton(true);
    AddPage(&p0);
    AddPage(&p1);
    AddPage(&p2);
  }
  bool IsScriptDriven() const override { return m_driven; }
  bool m_driven;
  Page p0, p1, p2;
};

// Stops inside the result string: the test adds the word and the closing quote and brace.
const char* const kSheetLine = "{\"event\":\"sheet\",\"caption\":\"Settings\",\"pages\":[\"Visual\",\"GUI\",\"Connection\"],\"result\":\"";

// A page is initialised when first shown, and only then takes part in OK or cancel. In the fourth
// row "tab 2" gives "init 2" and "active 2", going back to 0 gives only "active 0", and OK then
// visits 0 and 2 in page order. Page 1 was not opened, so it is absent from the log.
TEST(HeadlessSheet, OkAppliesOnlyThePagesThatWereShown) {
  struct Row {
    bool driven;
    Strings script;
    int result;
    Strings log;
  } rows[] = {
      {false, {"ok"}, ui::IDOK, {"init 0", "active 0", "ok 0 0"}},
      {false, {"cancel"}, ui::IDCANCEL, {"init 0", "active 0", "cancel 0"}},
      {false, {}, ui::IDCANCEL, {"init 0", "active 0", "cancel 0"}},
      {true, {"tab 2", "check 22 1", "tab 0", "set 20 hi", "key enter"}, ui::IDOK,
       {"init 0", "active 0", "init 2", "active 2", "active 0", "ok 0 hi0", "ok 2 Report?1"}},
      {true, {"tab 1", "click 1"}, ui::IDOK, {"init 0", "active 0", "init 1", "active 1", "ok 0 0", "ok 1 0"}},
      {true, {"tab 1", "key escape"}, ui::IDCANCEL, {"init 0", "active 0", "init 1", "active 1", "cancel 0", "cancel 1"}},
      {true, {"close"}, ui::IDCANCEL, {"init 0", "active 0", "cancel 0"}},
      {true, {}, ui::IDCANCEL, {"init 0", "active 0", "cancel 0"}},
  };
  for (const Row& r : rows) {
    ScriptRun run(r.script);
    Strings log;
    Sheet s(r.driven, log);
    EXPECT_EQ(s.DoModal(), r.result) << ScriptRun::Join(r.script);
    EXPECT_EQ(log, r.log) << ScriptRun::Join(r.script);
    EXPECT_EQ(run.Lines().back(), kSheetLine + std::string(ui::ResultWord(r.result)) + "\"}");
    // The pages' windows must be gone along with the sheet's.
    EXPECT_FALSE(s.p0.IsWindow());
  }
}

TEST(HeadlessSheet, DumpShowsTheActivePage) {
  // "set" and "dump" work on the page that "tab" brought up: the state line has template 802 and
  // its title, not the sheet's caption.
  ScriptRun run({"tab 1", "set 21 font", "dump", "key enter"});
  Strings log;
  Sheet s(true, log);
  s.DoModal();
  EXPECT_EQ(run.Lines().at(0),
            "{\"event\":\"state\",\"template\":802,\"title\":\"GUI\",\"controls\":{\"21\":{\"text\":\"font\","
            "\"visible\":true,\"enabled\":true}}}");
}

// --- modeless popups, file and font dialogs ------------------------------------------------------

TEST(HeadlessPopup, OpenAndCloseAreEventsWithCaptionAndPosition) {
  // The single line is for the message box; popups take nothing from the script.
  ScriptRun run({"ok"});
  {
    ui::Dialog popup(140);
    ASSERT_TRUE(popup.Create());
    EXPECT_TRUE(popup.IsWindow());
    popup.SetRange(1027, 0, 20);
    popup.SetStep(1027, 1);
    // The caption is set only after Create, yet the "open" event is expected to carry it, so that
    // event cannot be written as soon as the window is created.
    popup.SetWindowText("Performing patch cleanup...");
    // Twelve steps of 1 from 0 stay below the upper end of 20, so the closing event reports
    // position 12.
    for (int i = 0; i < 12; ++i) popup.StepIt(1027);
    ui::AppMessageBox("Between");
    popup.SetWindowText("Checking \"files\"");
    popup.DestroyWindow();
    EXPECT_FALSE(popup.IsWindow());
  }
  {
    ui::Dialog popup(140);  // the owner never names it, and forgets to destroy it
    popup.Create();
  }
  const Strings lines = run.Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "{\"event\":\"popup\",\"template\":140,\"caption\":\"Performing patch cleanup...\",\"action\":\"open\"}");
  EXPECT_NE(lines[1].find("\"event\":\"message\""), std::string::npos);
  // The closing event has the caption of that moment, not the one the popup was opened with.
  EXPECT_EQ(lines[2], "{\"event\":\"popup\",\"template\":140,\"caption\":\"Checking \\\"files\\\"\",\"position\":12,\"action\":\"close\"}");
  // Without a caption the opening must still be recorded, ahead of the closing that the destructor
  // brings about.
  EXPECT_EQ(lines[3], "{\"event\":\"popup\",\"template\":140,\"caption\":\"\",\"action\":\"open\"}");
  EXPECT_EQ(lines[4], "{\"event\":\"popup\",\"template\":140,\"caption\":\"\",\"position\":0,\"action\":\"close\"}");
}

TEST(HeadlessChoosers, FileAndFontDialogsTakeTheNextLine) {
  // The first two lines are for the file dialogs, the others for the font dialogs. A path may
  // contain spaces, and "cancel" gives no value.
  ScriptRun run({"/tmp/My Skin.uvgi", "cancel", "MS Sans Serif 80", "cancel"});
  ui::FileDialogRequest file;
  file.title = "Open skin";
  file.filter = "Skins (*.uvgi)|*.uvgi||";
  EXPECT_EQ(run.Fe().ShowFileDialog(file), std::optional<std::string>("/tmp/My Skin.uvgi"));
  file.open = false;
  EXPECT_EQ(run.Fe().ShowFileDialog(file), std::nullopt);
  ui::FontDialogRequest font;
  // Bold is set here because the script line names only a face and a size: the chosen font must
  // keep it from the initial one.
  font.initial = {"Arial", 100, true, false};
  auto chosen = run.Fe().ShowFontDialog(font);
  ASSERT_TRUE(chosen);
  // The face name has spaces itself, so only the last word of "MS Sans Serif 80" is the size, in
  // tenths of a point.
  EXPECT_EQ(chosen->faceName, "MS Sans Serif");
  EXPECT_EQ(chosen->pointSizeTenths, 80);
  EXPECT_TRUE(chosen->bold);
  EXPECT_EQ(run.Fe().ShowFontDialog(font), std::nullopt);
  EXPECT_EQ(run.Fe().ShowFontDialog(font), std::nullopt);  // no line left
  // The font events show the font the dialog was opened with, and the choice only in "answer".
  // Running out of lines is written just like an explicit "cancel".
  EXPECT_EQ(run.Lines(),
            (Strings{"{\"event\":\"file\",\"mode\":\"open\",\"title\":\"Open skin\",\"filter\":\"Skins (*.uvgi)|*.uvgi||\",\"answer\":\"/tmp/My Skin.uvgi\"}",
                     "{\"event\":\"file\",\"mode\":\"save\",\"title\":\"Open skin\",\"filter\":\"Skins (*.uvgi)|*.uvgi||\",\"answer\":\"cancel\"}",
                     "{\"event\":\"font\",\"face\":\"Arial\",\"size\":100,\"answer\":\"MS Sans Serif 80\"}",
                     "{\"event\":\"font\",\"face\":\"Arial\",\"size\":100,\"answer\":\"cancel\"}",
                     "{\"event\":\"font\",\"face\":\"Arial\",\"size\":100,\"answer\":\"cancel\"}"}));
}

// --- images and the screen ----------------------------------------------------------------------

void WriteBytes(const fs::path& p, const std::vector<unsigned char>& b) {
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // test loads it.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Gives the low n bytes of v, lowest first: Le(70, 4) is 70, 0, 0, 0. With n = 2 the upper half is
// dropped.
std::vector<unsigned char> Le(std::uint32_t v, int n) {
  std::vector<unsigned char> out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return out;
}

// Builds only as much of a bitmap as is needed to read its size: the 14-byte file header, then the
// length of the next header, width and height. The casts keep the bits of a negative value, so a
// height of -600 is stored in two's complement.
std::vector<unsigned char> Bmp(std::uint32_t header, std::int32_t w, std::int32_t h) {
  std::vector<unsigned char> b = {'B', 'M'};
  for (auto part : {Le(70, 4), Le(0, 4), Le(54, 4), Le(header, 4)}) b.insert(b.end(), part.begin(), part.end());
  // The old 12-byte header stores width and height in two bytes each, the 40-byte one in four.
  const int n = header == 12 ? 2 : 4;
  for (auto part : {Le(static_cast<std::uint32_t>(w), n), Le(static_cast<std::uint32_t>(h), n)}) b.insert(b.end(), part.begin(), part.end());
  // Fills up to the 70 bytes named in the header; the remaining header fields and the pixels are
  // zero.
  b.resize(70, 0);
  return b;
}

TEST(HeadlessImages, SizesComeFromTheFileHeaders) {
  ScriptRun run({});
  const fs::path d = run.Dir();
  // A negative height means that the rows are stored from the top down; the size must still come
  // out as 800 x 600.
  WriteBytes(d / "bg.bmp", Bmp(40, 800, -600));
  WriteBytes(d / "core.bmp", Bmp(12, 16, 8));
  WriteBytes(d / "zero.bmp", Bmp(40, 0, 10));
  WriteBytes(d / "short.bmp", {'B', 'M', 1, 2});
  WriteBytes(d / "text.bmp", std::vector<unsigned char>(40, 'x'));
  // An icon: its directory (one entry, the image at offset 22), then the image's header.
  const auto ico = [](unsigned char w, unsigned char h, std::vector<unsigned char> image) {
    std::vector<unsigned char> b = {0, 0, 1, 0, 1, 0, w, h, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    b.insert(b.end(), image.begin(), image.end());
    return b;
  };
  // Only the first three fields of the image header. In an icon its height covers the picture and
  // its mask, so the 32 x 16 icon below has 32 here.
  const auto dib = [](std::uint32_t w, std::uint32_t h) {
    std::vector<unsigned char> b;
    for (auto part : {Le(40, 4), Le(w, 4), Le(h, 4)}) b.insert(b.end(), part.begin(), part.end());
    return b;
  };
  WriteBytes(d / "btn.ico", ico(32, 16, dib(32, 32)));
  // The directory has one byte for each side, and 0 stands for 256.
  WriteBytes(d / "big.ico", ico(0, 0, {}));
  std::vector<unsigned char> cursor = ico(32, 32, {});
  // Byte 2 is the file's type: 1 for an icon, 2 for a cursor, which LoadIcon must turn down
  // although the rest has the same layout.
  cursor[2] = 2;
  WriteBytes(d / "cursor.ico", cursor);
  // Headers that claim more than any screen: refused before anything is decoded.
  WriteBytes(d / "huge.bmp", Bmp(40, 30000, 30000));
  // Has few pixels in all, so it must be refused for its width alone.
  WriteBytes(d / "wide.bmp", Bmp(40, 8193, 1));
  // The directory claims a harmless 32 x 32, so the header of the image inside has to be checked
  // as well.
  WriteBytes(d / "huge.ico", ico(32, 32, dib(30000, 60000)));
  struct Row {
    const char* file;
    bool icon;
    ui::Size scale;
    std::optional<ui::Size> size;
  } rows[] = {
      {"bg.bmp", false, {}, ui::Size{800, 600}},     {"bg.bmp", false, {400, 300}, ui::Size{400, 300}},
      {"core.bmp", false, {}, ui::Size{16, 8}},      {"zero.bmp", false, {}, std::nullopt},
      {"short.bmp", false, {}, std::nullopt},        {"text.bmp", false, {}, std::nullopt},
      {"missing.bmp", false, {}, std::nullopt},      {"btn.ico", true, {}, ui::Size{32, 16}},
      {"big.ico", true, {}, ui::Size{256, 256}},     {"cursor.ico", true, {}, std::nullopt},
      {"bg.bmp", true, {}, std::nullopt},            {"missing.ico", true, {}, std::nullopt},
      {"huge.bmp", false, {400, 300}, std::nullopt}, {"wide.bmp", false, {}, std::nullopt},
      {"huge.ico", true, {}, std::nullopt},
  };
  for (const Row& r : rows) {
    const std::string path = (d / r.file).string();
    auto img = r.icon ? run.Fe().LoadIcon(path) : run.Fe().LoadBitmap(path, r.scale);
    // Stops the test on a mismatch, so an image that is present always has a size to compare with
    // below.
    ASSERT_EQ(img != nullptr, r.size.has_value()) << r.file;
    if (img) {
      EXPECT_EQ(img->GetSize(), *r.size) << r.file;
    }
  }
  EXPECT_FALSE(run.Fe().WebViewAvailable());
  EXPECT_STREQ(run.Fe().Name(), "headless");
}

TEST(HeadlessScreen, SizeFromTheEnvironment) {
  // Either case of the "x" is accepted. A missing number, a zero size or anything after the height
  // gives the default of 1024 x 768 as a whole; "800x" does not keep its 800.
  struct Row {
    const char* env;
    ui::Size size;
  } rows[] = {{nullptr, {1024, 768}}, {"640x480", {640, 480}}, {"1920X1080", {1920, 1080}}, {"wide", {1024, 768}},
              {"800x", {1024, 768}},  {"0x0", {1024, 768}},    {"800x600x", {1024, 768}}};
  for (const Row& r : rows) {
    ScriptRun run({}, r.env);
    // The name of the unset row is replaced because a null pointer must not be streamed as text.
    EXPECT_EQ(run.Fe().ScreenSize(), r.size) << (r.env ? r.env : "(unset)");
  }
}

TEST(HeadlessScreen, WindowsOpenCentredAndMoveWithTheirSize) {
  ScriptRun run({"dump"}, "640x480");
  Recorder d(&kDriven, true);
  ui::Rect opened;
  std::vector<std::pair<int, int>> sizes;
  d.init = [&](Recorder& w) {
    // Taken before the move, so it shows where the window was opened.
    opened = w.GetWindowRect();
    w.MoveWindow({0, 0, 640, 480});
  };
  d.DoModal();
  // 338 x 239 dialog units are 507 x 388 pixels.
  EXPECT_EQ(opened, (ui::Rect{66, 46, 573, 434}));
  // The client area is as large as the window was made, so nothing is taken off for a frame. It
  // can still be read after the window has ended.
  EXPECT_EQ(d.GetClientRect(), (ui::Rect{0, 0, 640, 480}));
}

}  // namespace
