// SPDX-License-Identifier: MIT
// The launcher's wx windows on Wayland (GDK_BACKEND=wayland) in a private Weston: with
// the X11 backend, whose output window takes the keyboard of the test's X server, a
// whole login by keyboard; with the headless backend, which has no input devices at all,
// the windows still come up and run. Wayland hides window positions and titles from
// other programs, so where the launcher is comes from its layout report alone.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "GuiLauncher.h"
#include "LayoutReport.h"
#include "LoginWorld.h"
#include "support/Weston.h"
#include "support/Xvfb.h"

using namespace loginflow;
using namespace std::chrono_literals;

namespace {

std::string LayoutFile(LoginWorld& w) { return (w.Inst().Root() / ".scratch/layout.jsonl").string(); }

// The first-run question is a message box, which the layout report does not show: a
// headless run answers it first, so the windows start at the main window.
void AnswerFirstRunQuestion(LoginWorld& w) {
  const apptest::RunResult r = w.Run({"nonda"}, {"no"});
  ASSERT_TRUE(r.exited) << r.stderrText;
  ASSERT_TRUE(r.HasMessage(
      "To help us detect and solve network related problems, a report can be automatically sent to Tarvex. These reports "
      "will include some technical information about your system. To toggle sending or no sending of reports, see the "
      "option at 'Settings->Advanced Settings' in the Launcher.\n\nDo you wish to send automatic 'connection lost' "
      "reports?"))
      << r.stderrText;
}

bool DimensionsIn(const layout::Layout& l) { return l.title.find(" - Remote version: ") != std::string::npos; }

}  // namespace

TEST(WaylandGui, KeyboardLoginUnderWeston) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  test::WestonSession weston(test::WestonSession::Backend::X11, 1000, 740);
  ASSERT_TRUE(weston.Ok()) << weston.Error();
  unsigned long output = 0;
  ASSERT_TRUE(test::WaitFor([&] { return (output = weston.OutputWindow()) != 0; }, kPatience));
  LoginWorld w(R"({
    "characters": [
      {"record": 4, "id": 5001, "playfield": 100, "name": "Tom", "breed": 4, "profession": 2, "level": 42, "area": "City"}
    ],
    "playdata": {"id": 5001, "address": "127.0.0.1", "port": 7600, "cookie1": 11, "cookie2": 22}})");
  AnswerFirstRunQuestion(w);
  GuiLauncher launcher(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w), "GDK_BACKEND=wayland"});
  const std::string file = LayoutFile(w);

  ASSERT_TRUE(layout::WaitFor(file, 102, [](const layout::Layout& l) { return DimensionsIn(l) && l.focus == 1003; },
                              kPatience))
      << "the main window did not come up with the account box focused";
  // The wx combo box puts its caret back at the start after the first typed character.
  ASSERT_EQ(Type(output, "t"), 0);
  ASSERT_EQ(test::SendKeys(output, "End"), 0);
  ASSERT_EQ(Type(output, "ester"), 0);
  ASSERT_EQ(test::SendKeys(output, "Tab"), 0);
  // Under load the compositor has been seen to drop that key (the account box kept the
  // focus); a Tab again, up to three times and only while the focus is provably still
  // there, is what the player would do and cannot skip the password field.
  const auto onPassword = [](const layout::Layout& l) { return l.focus == 1004; };
  for (int again = 0; again < 3 && !layout::WaitFor(file, 102, onPassword, 10s); ++again) {
    const std::optional<layout::Layout> now = layout::Last(file, 102);
    if (now && now->focus == 1003) {
      ASSERT_EQ(test::SendKeys(output, "Tab"), 0);
    }
  }
  const std::optional<layout::Layout> reached = layout::WaitFor(file, 102, onPassword, kPatience);
  const std::optional<layout::Layout> now = layout::Last(file, 102);
  ASSERT_TRUE(reached) << "Tab did not reach the password field; the focus is on "
                       << (now ? std::to_string(now->focus) : std::string("no control of the main window"));
  ASSERT_EQ(Type(output, kPassword), 0);
  ASSERT_EQ(test::SendKeys(output, "Return"), 0);

  ASSERT_TRUE(layout::WaitFor(
      file, 102, [](const layout::Layout& l) { return l.Usable(1009) && l.Usable(1) && l.focus == 1; }, kPatience))
      << "the character list did not come";
  ASSERT_TRUE(test::WaitFor([&] { return !ConnectedTo(w.PeerPort()); }, kPatience));
  test::SaveScreenshot("wayland-character-selection");
  ASSERT_EQ(test::SendKeys(output, "Return"), 0);
  // No 3D device is stored yet: Play may first say that it picked the default.
  test::WaitFor(
      [&] {
        if (launcher.Ended(2s)) return true;
        test::SendKeys(output, "Return");
        return false;
      },
      kPatience, 0ms);
  const auto starts = w.ClientStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], (std::vector<std::string>{"tester", kPassword, "5001", "2130706433", "7600", "11", "22"}));
}

TEST(WaylandGui, HeadlessWestonWithoutInputDevices) {
  test::WestonSession weston(test::WestonSession::Backend::Headless, 1024, 768);
  ASSERT_TRUE(weston.Ok()) << weston.Error();
  LoginWorld w("{}");
  // No X server either: the windows would have Wayland alone, and nobody to answer them.
  // The launcher says so and runs on without them, as it does without a display, so
  // the run ends by the headless front end's defaults instead of a crash.
  apptest::RunOptions options;
  options.ui = "wx";
  options.env = {"GDK_BACKEND=wayland", "WAYLAND_DISPLAY=" + weston.Socket()};
  const apptest::RunResult r = w.Inst().Run({"nonda"}, "", {}, options);
  EXPECT_TRUE(r.exited) << "signal " << r.signal << ": " << r.stderrText;
  EXPECT_EQ(r.exitStatus, 0) << r.stderrText;
  EXPECT_NE(r.stderrText.find("the display has no keyboard or mouse; the windows cannot be used there"),
            std::string::npos)
      << r.stderrText;
}

// On Wayland no window search sees the first launcher's windows: a second launcher in
// the same installation learns of it from the installation lock, asks it to the front
// through the socket beside the lock, and ends without a window or a written file.
TEST(WaylandGui, SecondLauncherFindsTheFirstAndEnds) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  test::WestonSession weston(test::WestonSession::Backend::X11, 1000, 740);
  ASSERT_TRUE(weston.Ok()) << weston.Error();
  LoginWorld w("{}");
  AnswerFirstRunQuestion(w);
  GuiLauncher first(w, {"nonda"}, {"VELMORA_UI_LAYOUT=" + LayoutFile(w), "GDK_BACKEND=wayland"});
  ASSERT_TRUE(layout::WaitFor(LayoutFile(w), 102, DimensionsIn, kPatience)) << "the first launcher's main window";
  const std::string prefsBefore = apptest::ReadText(w.Inst().Client() / "Prefs/Prefs.xml");

  apptest::RunOptions options;
  options.ui = "wx";
  options.keepDisplay = true;
  options.env = {"GDK_BACKEND=wayland"};
  const apptest::RunResult second = w.Inst().Run({"nonda"}, "", {}, options);
  EXPECT_TRUE(second.exited) << "signal " << second.signal << ": " << second.stderrText;
  EXPECT_EQ(second.exitStatus, 0) << second.stderrText;
  EXPECT_TRUE(second.events.empty()) << second.events.front().line;
  EXPECT_EQ(apptest::ReadText(w.Inst().Client() / "Prefs/Prefs.xml"), prefsBefore);
  EXPECT_FALSE(first.Ended(0s)) << "the first launcher ended";
  EXPECT_TRUE(test::WaitFor(
      [&] {
        return apptest::ReadText(w.Inst().Log())
                   .find("Another launcher was started in this installation; this one's windows were brought to the "
                         "front.") != std::string::npos;
      },
      kPatience))
      << apptest::ReadText(w.Inst().Log());
}
