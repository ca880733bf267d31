// SPDX-License-Identifier: MIT
// The wx widgets made from templates: radio groups, list box double-clicks, framed
// labels, and where Enter goes in a window of owner-drawn buttons.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/GuiEnvironment.h"
#include "support/Xvfb.h"
#include "ui/Dialog.h"
#include "ui/Template.h"

using namespace std::chrono_literals;

namespace {

// Clicks the middle of a control of a shown window.
void ClickItem(const ui::Dialog& w, int id, int clicks = 1) {
  const ui::Rect win = w.GetWindowRect(), r = w.GetItemRect(id);
  const std::string at = std::to_string(win.left + (r.left + r.right) / 2) + " " + std::to_string(win.top + (r.top + r.bottom) / 2);
  ASSERT_EQ(test::Run("xdotool mousemove " + at + " click --repeat " + std::to_string(clicks) + " --delay 80 1"), 0);
}

unsigned long WaitForWindow(const std::string& title) {
  unsigned long id = 0;
  EXPECT_TRUE(test::PumpUntil([&] { return (id = test::FindWindow(title)) != 0; }, 10s)) << title;
  // Painted: two pictures alike, so what is read from the screen is the window as it stands.
  std::vector<std::uint8_t> last;
  EXPECT_TRUE(test::PumpUntil(
      [&] {
        const test::Pixels px = test::ReadPixels(test::SaveScreenshot("controls-settling", id));
        const bool same = px.Ok() && px.rgb == last;
        last = px.rgb;
        return same;
      },
      10s))
      << title << " did not settle";
  return id;
}

class Recorder : public ui::Dialog {
 public:
  using ui::Dialog::Dialog;
  bool OnCommand(int id, int notification) override {
    commands.emplace_back(id, notification, GetCurSel(id));
    return false;
  }
  std::vector<std::tuple<int, int, int>> commands;  // id, notification, selection then
};

TEST(ControlsGui, VisualPageKeepsTwoRadioGroupsAndFramesTheDeviceText) {
  const ui::DialogTemplate* t = ui::FindTemplate(153);
  ASSERT_NE(t, nullptr);
  Recorder w(t);
  ASSERT_TRUE(w.Create());
  WaitForWindow("Visual");

  struct Step {
    int click;
    std::vector<int> on, off;
  };
  // Until something is checked a group shows no button checked: the indicator of its
  // first button looks different once it is checked.
  auto indicator = [&](int id) {
    const test::Pixels px = test::ReadPixels(test::SaveScreenshot("visual-page-radio", test::FindWindow("Visual")));
    const ui::Rect r = w.GetItemRect(id);
    std::vector<int> out;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.left + 14; ++x) {
        int cr, cg, cb;
        px.At(x, y, cr, cg, cb);
        out.insert(out.end(), {cr, cg, cb});
      }
    return out;
  };
  const std::vector<int> blank = indicator(1075);
  w.SetCheck(1075, 1);
  EXPECT_TRUE(test::PumpUntil([&] { return indicator(1075) != blank; }, 5s))
      << "the group showed a button checked that the window never checked";
  w.SetCheck(1075, 0);

  w.SetCheck(1077, 1);  // High
  w.SetCheck(1109, 1);  // 32 BPP
  const Step steps[] = {
      {1107, {1107, 1077}, {1108, 1109, 1075, 1105}},  // 16 BPP leaves High alone
      {1075, {1075, 1107}, {1105, 1077, 1108, 1109}},  // Low leaves 16 BPP alone
      {1108, {1075, 1108}, {1105, 1077, 1107, 1109}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.click);
    ClickItem(w, s.click);
    // The others of the group follow in the same handler.
    EXPECT_TRUE(test::PumpUntil([&] { return w.GetCheck(s.click) == 1; }, 5s));
    for (int id : s.on) EXPECT_EQ(w.GetCheck(id), 1) << id;
    for (int id : s.off) EXPECT_EQ(w.GetCheck(id), 0) << id;
  }

  // "Not set yet" sits in a sunken client edge: shadow then dark on the top-left, light
  // on the bottom-right.
  const std::string shot = test::SaveScreenshot("visual-page", test::FindWindow("Visual"));
  const test::Pixels px = test::ReadPixels(shot);
  ASSERT_TRUE(px.Ok());
  const ui::Rect r = w.GetItemRect(1113);
  const int midY = (r.top + r.bottom) / 2, midX = (r.left + r.right) / 2;
  struct Probe {
    const char* where;
    int x, y, grey;
  };
  for (const Probe& p : {Probe{"left", r.left, midY, 128}, Probe{"left inner", r.left + 1, midY, 64},
                         Probe{"top", midX, r.top, 128}, Probe{"right", r.right - 1, midY, 255},
                         Probe{"bottom", midX, r.bottom - 1, 255}}) {
    int cr, cg, cb;
    px.At(p.x, p.y, cr, cg, cb);
    EXPECT_TRUE(cr == p.grey && cg == p.grey && cb == p.grey) << p.where << ": " << cr << "," << cg << "," << cb << " " << shot;
  }
  int text = 0;
  for (int y = r.top + 2; y < r.bottom - 2; ++y)
    for (int x = r.left + 2; x < r.right - 2; ++x) {
      int cr, cg, cb;
      px.At(x, y, cr, cg, cb);
      if (cr < 90 && cg < 90 && cb < 90) ++text;
    }
  EXPECT_GT(text, 20) << "no label inside the frame: " << shot;
  w.DestroyWindow();
}

const ui::DialogTemplate kFramed = {
    0, "Framed label window", "MS Sans Serif", 8, 120, 60,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::Centre,
    {{1055, ui::ControlKind::Static,
      "Click \"Login\" to log in with this character. To choose another character; wait until this dialog box "
      "disappears and do normal login.",
      7, 6, 106, 48, ui::style::Border, ""}}};

TEST(ControlsGui, FramedLabelWrapsItsTextAtWordBreaks) {
  Recorder w(&kFramed);
  ASSERT_TRUE(w.Create());
  const unsigned long id = WaitForWindow("Framed label window");
  const std::string shot = test::SaveScreenshot("framed-label", id);
  const test::Pixels px = test::ReadPixels(shot);
  ASSERT_TRUE(px.Ok());
  const ui::Rect r = w.GetItemRect(1055);
  // Bands of rows with ink: one per line of text.
  int bands = 0;
  bool inBand = false;
  for (int y = r.top + 2; y < r.bottom - 2; ++y) {
    bool ink = false;
    for (int x = r.left + 2; x < r.right - 2 && !ink; ++x) {
      int cr, cg, cb;
      px.At(x, y, cr, cg, cb);
      ink = cr < 90 && cg < 90 && cb < 90;
    }
    if (ink && !inBand) ++bands;
    inBand = ink;
  }
  EXPECT_GE(bands, 3) << shot;
  w.DestroyWindow();
}

const ui::DialogTemplate kList = {
    0, "List test window", "MS Sans Serif", 8, 160, 80,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::Centre,
    {{1119, ui::ControlKind::ListBox, "", 7, 7, 146, 66, ui::style::VScroll | ui::style::Border | ui::style::TabStop, ""}}};

TEST(ControlsGui, ListBoxDoubleClickNotifiesWithTheItemSelected) {
  Recorder w(&kList);
  ASSERT_TRUE(w.Create());
  w.AddString(1119, "Primary Display Driver - Hardware");
  w.AddString(1119, "Primary Display Driver - Reference");
  w.SetCurSel(1119, 1);
  WaitForWindow("List test window");
  // The first row, near the list's top.
  const ui::Rect win = w.GetWindowRect(), r = w.GetItemRect(1119);
  ASSERT_EQ(test::Run("xdotool mousemove " + std::to_string(win.left + r.left + 30) + " " + std::to_string(win.top + r.top + 6) +
                      " click --repeat 2 --delay 80 1"),
            0);
  auto dblclk = [&] {
    for (const auto& [id, note, sel] : w.commands)
      if (id == 1119 && note == ui::LBN_DBLCLK) return true;
    return false;
  };
  EXPECT_TRUE(test::PumpUntil(dblclk, 5s));
  for (const auto& [id, note, sel] : w.commands)
    if (note == ui::LBN_DBLCLK) EXPECT_EQ(sel, 0) << "the double-clicked row is the selection when it is told";
  EXPECT_EQ(w.GetCurSel(1119), 0);
  w.DestroyWindow();
}

const ui::DialogTemplate kCombo = {
    0, "Combo test window", "MS Sans Serif", 8, 160, 50,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::Centre,
    {{1003, ui::ControlKind::ComboBox, "", 7, 7, 135, 57,
      ui::style::DropDown | ui::style::AutoHScroll | ui::style::VScroll | ui::style::TabStop, ""},
     {1004, ui::ControlKind::Edit, "", 7, 30, 135, 12, ui::style::Border | ui::style::TabStop, ""}}};

// The main window's account box: a name typed into it becomes an entry when the box
// loses the focus.
class AccountBox : public Recorder {
 public:
  AccountBox() : Recorder(&kCombo) {}
  bool OnCommand(int id, int notification) override {
    Recorder::OnCommand(id, notification);
    if (id != 1003 || notification != ui::CBN_KILLFOCUS) return false;
    const std::string name = GetItemText(1003);
    if (!name.empty() && FindStringExact(1003, -1, name) < 0) SetCurSel(1003, AddString(1003, name));
    return true;
  }
};

TEST(ControlsGui, AFocusLossIsToldBeforeTheNextKeyIsTyped) {
  AccountBox w;
  ASSERT_TRUE(w.Create());
  const unsigned long id = WaitForWindow("Combo test window");
  Recorder other(&kList);
  ASSERT_TRUE(other.Create());
  const unsigned long otherId = WaitForWindow("List test window");
  w.SetFocusItem(1003);
  test::PumpFor(200ms);
  // Away and back, then typing at once: the loss, the return and the keys are all
  // waiting when the window next runs.
  ASSERT_EQ(test::Run("xdotool windowfocus --sync " + std::to_string(otherId) + " sleep 0.2 windowfocus --sync " +
                      std::to_string(id) + " type --delay 40 demo"),
            0);
  EXPECT_TRUE(test::PumpUntil([&] { return w.GetItemText(1003).size() >= 4; }, 5s));
  test::PumpFor(300ms);
  EXPECT_EQ(w.GetItemText(1003), "demo");
  EXPECT_EQ(w.GetCount(1003), 0) << "a half-typed name became an entry";
  other.DestroyWindow();
  w.DestroyWindow();
}

// The main window's buttons: owner-drawn, OK the default.
const ui::DialogTemplate kButtons = {
    0, "Enter test window", "MS Sans Serif", 8, 200, 60,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::Centre,
    {
        {1000, ui::ControlKind::Edit, "", 7, 7, 100, 12, ui::style::Border | ui::style::TabStop, ""},
        {ui::IDOK, ui::ControlKind::OwnerDrawButton, "&Play", 7, 35, 59, 14, ui::style::DefaultButton | ui::style::TabStop, ""},
        {ui::IDCANCEL, ui::ControlKind::OwnerDrawButton, "&Back", 70, 35, 59, 14, ui::style::TabStop, ""},
        {1010, ui::ControlKind::OwnerDrawButton, "&Account ...", 133, 35, 59, 14, ui::style::TabStop, ""},
    }};

class EnterWindow : public Recorder {
 public:
  explicit EnterWindow(void (*arrange)(ui::Dialog&)) : Recorder(&kButtons), m_arrange(arrange) {}
  bool OnInitDialog() override {
    SetTimer(1, 200);
    return true;
  }
  // Once the window is up, as the login flow does it after its request.
  void OnTimer(unsigned id) override {
    KillTimer(id);
    m_arrange(*this);
    arranged = true;
  }
  void OnOK() override {
    ++oks;
    EndDialog(ui::IDOK);
  }
  std::atomic<bool> arranged{false};
  int oks = 0;

 private:
  void (*m_arrange)(ui::Dialog&);
};

TEST(ControlsGui, EnterInTheWindowsOwnLoopIsTheDefaultButtonsCommand) {
  struct Case {
    const char* name;
    void (*arrange)(ui::Dialog&);
    int result;
  };
  const Case cases[] = {
      {"focus on OK", [](ui::Dialog& d) { d.SetFocusItem(ui::IDOK); }, ui::IDOK},
      {"focus on another owner-drawn button", [](ui::Dialog& d) { d.SetFocusItem(1010); }, ui::IDOK},
      {"focus on the edit", [](ui::Dialog& d) { d.SetFocusItem(1000); }, ui::IDOK},
      // The login flow: the focused edit and OK are disabled for the request, OK gets the
      // focus while still disabled, then is enabled again.
      {"focus given to OK while disabled",
       [](ui::Dialog& d) {
         d.SetFocusItem(1000);
         d.EnableItem(1000, false);
         d.EnableItem(ui::IDOK, false);
         d.ShowItem(1000, false);
         d.SetFocusItem(ui::IDOK);
         d.EnableItem(ui::IDOK, true);
       },
       ui::IDOK},
      {"the default button disabled",
       [](ui::Dialog& d) {
         d.EnableItem(ui::IDOK, false);
         d.SetFocusItem(1000);
       },
       ui::IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnterWindow w(c.arrange);
    std::string problem;
    std::thread player([&] {
      unsigned long id = 0;
      if (!test::WaitFor([&] { return w.arranged && (id = test::FindWindow("Enter test window")) != 0; }, 10s)) {
        problem = "no window";
        return;
      }
      test::SendKeys(id, "Return");
      // A window that ignored Enter is closed with Escape, so the case ends.
      if (!test::WaitFor([] { return test::FindWindow("Enter test window") == 0; }, 2s))
        test::Run("xdotool windowfocus --sync " + std::to_string(id) + " key Escape");
    });
    const int result = w.DoModal();
    player.join();
    EXPECT_EQ(problem, "");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(w.oks, c.result == ui::IDOK ? 1 : 0);
    for (const auto& [id, note, sel] : w.commands) EXPECT_NE(id, 1010) << "Enter clicked the focused button itself";
  }
}

TEST(ControlsGui, EnterInsideAWaitIsNoCommand) {
  EnterWindow w([](ui::Dialog& d) { d.SetFocusItem(ui::IDOK); });
  ASSERT_TRUE(w.Create());
  const unsigned long id = WaitForWindow("Enter test window");
  ASSERT_TRUE(test::PumpUntil([&] { return w.arranged.load(); }, 5s));
  test::PumpFor(200ms);
  ASSERT_EQ(test::Run("xdotool windowfocus --sync " + std::to_string(id) + " key Return"), 0);
  test::PumpFor(500ms);
  EXPECT_EQ(w.oks, 0);
  for (const auto& [cid, note, sel] : w.commands) EXPECT_NE(note, ui::BN_CLICKED) << cid;
  // Space is the focused button's own click, wait or not.
  ASSERT_EQ(test::Run("xdotool windowfocus --sync " + std::to_string(id) + " key space"), 0);
  EXPECT_TRUE(test::PumpUntil([&] { return w.oks == 1; }, 5s));
  w.DestroyWindow();
}

}  // namespace
