// SPDX-License-Identifier: MIT
// The agreement window in the wx front end: it opens, shows the text, and the player's
// answer (mouse or keyboard) ends it with the right result.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "support/GuiEnvironment.h"
#include "support/TempFolder.h"
#include "support/Xvfb.h"
#include "windows/NDADialog_c.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

static auto* const kGui = ::testing::AddGlobalTestEnvironment(new test::GuiEnvironment);

namespace {

constexpr const char* kTitle = "End User License Agreement:";

struct EulaCase {
  const char* name;
  const char* action;  // "click-accept", "click-decline", "key Return", "key Escape"
  int result;
};

class EulaGui : public ::testing::TestWithParam<EulaCase> {
 protected:
  void SetUp() override {
    scratch.emplace("velmora-gui-eula");
    folder = scratch->Path();
    // The window runs in an installation: the launcher's folders are found from here.
    fs::create_directories(folder / "cd_image" / "data" / "launcher");
    std::string text = "VELMORA ONLINE END USER LICENSE AGREEMENT\r\n\r\n";
    for (int i = 1; i <= 40; ++i)
      text += std::to_string(i) + ". The player agrees to play fair and to keep the realm of Velmora a friendly place.\r\n";
    std::ofstream(folder / "velmora.eula", std::ios::binary) << text;
    agreement = text;
    old = fs::current_path();
    fs::current_path(folder);
  }
  void TearDown() override {
    fs::current_path(old);
    scratch.reset();
  }
  std::optional<testsupport::TempFolder> scratch;
  fs::path folder, old;
  std::string agreement;
};

// Dark text in the field, on a light background.
bool TextShows(const std::string& shot, const ui::Rect& textRect) {
  const test::Pixels px = test::ReadPixels(shot);
  if (!px.Ok()) return false;
  int dark = 0, light = 0;
  for (int y = textRect.top + 3; y < std::min(px.height, textRect.bottom - 3); ++y)
    for (int x = textRect.left + 3; x < std::min(px.width, textRect.right - 20); ++x) {
      int r, g, b;
      px.At(x, y, r, g, b);
      if (r + g + b < 200) ++dark;
      if (r + g + b > 700) ++light;
    }
  const int area = (textRect.Width() - 23) * (textRect.Height() - 6);
  return dark > area / 100 && light > area / 2;
}

TEST_P(EulaGui, ShowsTheAgreementAndEndsWithTheAnswer) {
  const EulaCase& c = GetParam();
  NDADialog_c eula;
  std::string shot, shownText, problem;
  ui::Rect textRect, accept, decline, win;

  std::thread player([&] {
    unsigned long id = 0;
    if (!test::WaitFor([&] { return (id = test::FindWindow(kTitle)) != 0; }, 15s)) {
      problem = "the window did not open";
      ui::Front().RunOnWindowThread([&] { eula.EndDialog(-1); });
      return;
    }
    ui::Front().RunOnWindowThread([&] {
      shownText = eula.GetItemText(NDADialog_c::IDC_EULATEXT);
      textRect = eula.GetItemRect(NDADialog_c::IDC_EULATEXT);
      accept = eula.GetItemRect(ui::IDOK);
      decline = eula.GetItemRect(ui::IDCANCEL);
      win = eula.GetWindowRect();
    });
    // The picture once the agreement is painted (or the last one, for the checks below).
    test::WaitFor(
        [&] {
          shot = test::SaveScreenshot(std::string("eula-") + c.name, id);
          return TextShows(shot, textRect);
        },
        10s);
    const std::string action = c.action;
    std::string cmd;
    if (action == "click-accept" || action == "click-decline") {
      const ui::Rect& b = action == "click-accept" ? accept : decline;
      cmd = "xdotool mousemove " + std::to_string(win.left + (b.left + b.right) / 2) + " " +
            std::to_string(win.top + (b.top + b.bottom) / 2) + " click 1";
    } else {
      cmd = "xdotool windowfocus --sync " + std::to_string(id) + " " + action;
    }
    if (test::Run(cmd) != 0) problem = "xdotool failed: " + cmd;
    // Should the answer not arrive, end the window so the test fails instead of hanging.
    if (!test::WaitFor([&] { return test::FindWindow(kTitle) == 0; }, 10s)) {
      problem = "the window did not end after: " + cmd;
      ui::Front().RunOnWindowThread([&] { eula.EndDialog(-1); });
    }
  });
  const int result = eula.DoModal();
  player.join();

  EXPECT_EQ(problem, "");
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(shownText, agreement);
  EXPECT_EQ(eula.m_strText, agreement);

  // On screen: dark text in the agreement field, on a light background.
  ASSERT_FALSE(shot.empty());
  EXPECT_TRUE(TextShows(shot, textRect)) << shot;
}

INSTANTIATE_TEST_SUITE_P(Answers, EulaGui,
                         ::testing::Values(EulaCase{"accept-click", "click-accept", ui::IDOK},
                                           EulaCase{"accept-enter", "key Return", ui::IDOK},
                                           EulaCase{"decline-click", "click-decline", ui::IDCANCEL},
                                           EulaCase{"decline-escape", "key Escape", ui::IDCANCEL}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

}  // namespace
