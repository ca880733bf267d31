// The wx front end's pump, window-thread calls, Escape tracking and own message box.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/GuiEnvironment.h"
#include "support/Xvfb.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"

using namespace std::chrono_literals;

namespace {

// Exercises the front end on the thread that owns the windows, which is also the thread running
// the test bodies. Work handed over by a worker, posted commands and key presses therefore take
// effect while a test pumps or sits in a message box. The small dialog records what reaches it,
// and xdotool supplies real key presses to windows found by title.
const ui::DialogTemplate kPlain = {
    0, "Front end test window", "MS Sans Serif", 8, 120, 40,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::Centre,
    {{1000, ui::ControlKind::Edit, "", 10, 10, 100, 12, ui::style::Border | ui::style::TabStop, ""}}};

class Plain : public ui::Dialog {
 public:
  Plain() : ui::Dialog(&kPlain) {}
  void OnCancel() override { ++cancels; }
  bool OnCommand(int id, int notification) override {
    commands.push_back(id);
    return false;
  }
  int cancels = 0;
  std::vector<int> commands;
};

TEST(FrontEndGui, WorkerCallsRunOnTheWindowThreadWhileItPumps) {
  ASSERT_TRUE(ui::Front().IsWindowThread());
  // Atomic because the pump's condition and the calls made for the worker share them across
  // threads.
  std::atomic<int> done{0};
  std::atomic<bool> onWindowThread{false};
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i)
      ui::Front().RunOnWindowThread([&] {
        onWindowThread = ui::Front().IsWindowThread();
        ++done;
      });
  });
  // The window thread only pumps, as the waits do.
  EXPECT_TRUE(test::PumpUntil([&] { return done == 20; }, 10s));
  worker.join();
  EXPECT_TRUE(onWindowThread);
}

TEST(FrontEndGui, EscapeInsideAWaitIsSeenOnceAndIsNoCancel) {
  Plain w;
  ASSERT_TRUE(w.Create());
  unsigned long id = 0;
  ASSERT_TRUE(test::PumpUntil([&] { return (id = test::FindWindow("Front end test window")) != 0; }, 10s));
  test::PumpFor(200ms);
  // Clears any release left from earlier, so the one awaited below comes from the key sent here.
  ui::Front().TakeEscapeReleased();
  ASSERT_EQ(test::Run("xdotool windowfocus --sync " + std::to_string(id) + " key Escape"), 0);
  EXPECT_TRUE(test::PumpUntil([] { return ui::Front().TakeEscapeReleased(); }, 5s));
  // The successful poll above already took the release, so asking again must give false.
  EXPECT_FALSE(ui::Front().TakeEscapeReleased());
  EXPECT_EQ(w.cancels, 0);
  w.DestroyWindow();
}

TEST(FrontEndGui, PostedCommandToAWindowThatIsGoneIsDropped) {
  Plain w;
  ASSERT_TRUE(w.Create());
  w.PostCommand(1000, ui::BN_CLICKED);
  // Destroyed before any pumping, so the command is still pending when its window goes.
  w.DestroyWindow();
  test::PumpFor(300ms);
  EXPECT_TRUE(w.commands.empty());

  // The counterpart: the same command does arrive at a living window, so the empty list above
  // means it was dropped.
  Plain live;
  ASSERT_TRUE(live.Create());
  live.PostCommand(1000, ui::BN_CLICKED);
  EXPECT_TRUE(test::PumpUntil([&] { return !live.commands.empty(); }, 5s));
  live.DestroyWindow();
}

TEST(FrontEndGui, AbortRetryIgnoreBoxAnswersWithTheButtonChosen) {
  struct Case {
    const char* keys;
    ui::Answer answer;
  };
  // Focus starts on Abort and each Tab moves one button on: two Tabs, then Return, give Ignore.
  for (const Case& c : {Case{"Return", ui::Answer::Abort}, Case{"Tab Return", ui::Answer::Retry},
                        Case{"Tab Tab Return", ui::Answer::Ignore}}) {
    SCOPED_TRACE(c.keys);
    std::string problem;
    // ShowMessageBox holds this thread until it is answered, so the keys must come from another.
    std::thread player([&] {
      unsigned long id = 0;
      if (!test::WaitFor([&] { return (id = test::FindWindow("Dimension check")) != 0; }, 10s)) {
        problem = "no message box";
        return;
      }
      std::this_thread::sleep_for(300ms);
      test::SaveScreenshot("abort-retry-ignore", id);
      test::Run("xdotool windowfocus --sync " + std::to_string(id) + " key " + c.keys);
    });
    const ui::Answer a = ui::Front().ShowMessageBox("Error getting valid dimensions.", "Dimension check",
                                                    ui::Buttons::AbortRetryIgnore, ui::Icon::Information, nullptr);
    // Joined before problem is read, since the player writes that string without a lock.
    player.join();
    EXPECT_EQ(problem, "");
    EXPECT_EQ(a, c.answer);
  }
}

}  // namespace
