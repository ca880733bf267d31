// SPDX-License-Identifier: MIT
// Every window a player meets on the way in, through the real launcher on a private X
// server, driven by keyboard: each is photographed into the screenshots folder (one per
// font set, see scripts/test.sh) and checked on its pixels: text is drawn, and no label
// of a skinned button runs into its face's edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "GuiLauncher.h"
#include "LoginWorld.h"
#include "support/Xvfb.h"

using namespace loginflow;
using namespace std::chrono_literals;

namespace {

int Keys(unsigned long id, const std::string& keys) {
  if (!test::FocusWindow(id, kPatience)) return -1;
  return test::Run("xdotool key --delay 60 " + keys);
}

bool Same(const test::Pixels& a, const test::Pixels& b) {
  return a.Ok() && b.Ok() && a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

int Differing(const test::Pixels& a, const test::Pixels& b) {
  if (!a.Ok() || !b.Ok() || a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3)
    if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) ++n;
  return n;
}

// The window's picture once it holds still for two looks (and, when given, differs from
// before by more than a caret's blink): it has handled what changed it and painted.
test::Pixels Settled(unsigned long id, const std::string& name, const test::Pixels* before = nullptr) {
  test::Pixels last, now;
  test::WaitFor(
      [&] {
        now = test::ReadPixels(test::SaveScreenshot(name, id));
        const bool changed = !before || Differing(now, *before) > 500;
        const bool still = Same(now, last);
        last = now;
        return changed && still;
      },
      kPatience);
  return now;
}

// Dark pixels: the ink of black text on the launcher's light surfaces.
bool Ink(const test::Pixels& px, int x, int y) {
  int r, g, b;
  px.At(x, y, r, g, b);
  return r + g + b < 3 * 90;
}

int InkIn(const test::Pixels& px, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = std::max(0, top); y < std::min(px.height, bottom); ++y)
    for (int x = std::max(0, left); x < std::min(px.width, right); ++x) n += Ink(px, x, y);
  return n;
}

// The demo skin's button texture (tools/skingen/skingen.py): a bronze between these.
bool Bronze(int r, int g, int b) { return r >= 160 && r <= 232 && g >= 108 && g <= 190 && b >= 50 && b <= 124 && r > g && g > b; }
// The grey letters of a disabled button.
bool Grey(int r, int g, int b) {
  return std::abs(r - g) < 14 && std::abs(g - b) < 14 && r + g + b < 3 * 150;
}
// The texture, black letters smoothed into it (still red over green over blue), grey
// ones, or the white dots of the focus frame.
bool OnFace(int r, int g, int b) {
  return (r <= 232 && r > g + 12 && g > b + 12) || (r <= 232 && r >= g && g >= b && r - b >= 8) ||
         r + g + b < 3 * 90 || Grey(r, g, b) || (r == 255 && g == 255 && b == 255);
}
// A letter's pixel on a face: black or grey, not the texture.
bool Letter(const test::Pixels& px, int x, int y) {
  int r, g, b;
  px.At(x, y, r, g, b);
  return r + g + b < 3 * 90 || Grey(r, g, b);
}
int LettersIn(const test::Pixels& px, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = std::max(0, top); y < std::min(px.height, bottom); ++y)
    for (int x = std::max(0, left); x < std::min(px.width, right); ++x) n += Letter(px, x, y);
  return n;
}

struct Box {
  int left, top, right, bottom;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// The faces of the skinned buttons in a picture: rows of bronze texture at least 30
// pixels long, joined into boxes where they stack.
std::vector<Box> ButtonFaces(const test::Pixels& px) {
  std::vector<Box> boxes;
  for (int y = 0; y < px.height; ++y) {
    int x = 0;
    while (x < px.width) {
      int r, g, b;
      px.At(x, y, r, g, b);
      if (!Bronze(r, g, b)) {
        ++x;
        continue;
      }
      // A run of texture, the label's letters inside it included.
      int end = x, lastBronze = x;
      while (end < px.width) {
        px.At(end, y, r, g, b);
        if (!OnFace(r, g, b)) break;
        if (Bronze(r, g, b)) lastBronze = end;
        ++end;
      }
      const int left = x, right = lastBronze + 1;
      x = right;
      if (right - left < 30) continue;
      bool joined = false;
      for (Box& bx : boxes)
        if (bx.bottom == y && std::abs(bx.left - left) <= 2 && std::abs(bx.right - right) <= 2) {
          bx.bottom = y + 1;
          bx.left = std::min(bx.left, left);
          bx.right = std::max(bx.right, right);
          joined = true;
          break;
        }
      if (!joined) boxes.push_back({left, y, right, y + 1});
    }
  }
  std::vector<Box> faces;
  for (const Box& b : boxes)
    if (b.Height() >= 12) faces.push_back(b);
  return faces;
}

// Every skinned button shows a label, and its letters keep off the face's left and
// right edge (a label cut by its face, or drawn under something at one end, touches it).
void ExpectLabelsInsideFaces(const test::Pixels& px, const std::string& shot, size_t atLeast) {
  const std::vector<Box> faces = ButtonFaces(px);
  std::string found;
  for (const Box& f : faces)
    found += " " + std::to_string(f.left) + "," + std::to_string(f.top) + " " + std::to_string(f.Width()) + "x" +
             std::to_string(f.Height());
  EXPECT_GE(faces.size(), atLeast) << shot << ": faces at" << found;
  for (const Box& f : faces) {
    const std::string where = shot + ": face at " + std::to_string(f.left) + "," + std::to_string(f.top);
    EXPECT_GT(LettersIn(px, f.left, f.top, f.right, f.bottom), 10) << where << " shows no label";
    EXPECT_EQ(LettersIn(px, f.left, f.top, f.left + 3, f.bottom), 0) << where << ": the label runs into the left edge";
    EXPECT_EQ(LettersIn(px, f.right - 3, f.top, f.right, f.bottom), 0) << where << ": the label runs into the right edge";
  }
}

// First-run question answered No, then the main window with its dimension list in.
unsigned long ToMainWindow(std::string& problem) {
  const unsigned long question = WaitForWindow("Automatically report disconnects\\?", kPatience, true);
  if (!question) {
    problem = "no first-run question";
    return 0;
  }
  const test::Pixels q = Settled(question, "tour-first-run-question");
  EXPECT_GT(InkIn(q, 0, 0, q.width, q.height), 200) << "the first-run question shows no text";
  if (Keys(question, "Tab Return") != 0) {
    problem = "the first-run question did not take the keys";
    return 0;
  }
  const unsigned long main = WaitForWindow(kMainTitle, kPatience);
  if (!main) problem = "the main window did not finish its dimension update";
  return main;
}

// Account and password typed (the account box has the focus; Tab goes to the password),
// then Enter: the default button, Login.
bool TypeLogin(unsigned long main) {
  // The wx combo box puts its caret back at the start after the first typed character.
  return Type(main, "t") == 0 && Keys(main, "End") == 0 && Type(main, "ester") == 0 && Keys(main, "Tab") == 0 &&
         Type(main, kPassword) == 0 && Keys(main, "Return") == 0;
}

}  // namespace

TEST(WindowTourGui, FirstRunQuestionMainWindowAndCharacterPanel) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w(R"({
    "characters": [
      {"record": 4, "id": 5001, "playfield": 100, "name": "Tom", "breed": 4, "profession": 2, "level": 42, "area": "City"},
      {"record": 4, "id": 5002, "playfield": 200, "name": "Ann", "breed": 1, "profession": 3, "level": 7, "area": "Harbour"}
    ]})",
               DimensionBlock("Aurora", "16.4.1") + DimensionBlock("Borealis", "16.4.1") +
                   DimensionBlock("Cinder", "16.4.1", "1", "127.0.0.1"));
  GuiLauncher launcher(w, {"nonda"});
  std::string problem;
  const unsigned long main = ToMainWindow(problem);
  ASSERT_EQ(problem, "");

  const test::Pixels login = Settled(main, "tour-main-window-login");
  ExpectLabelsInsideFaces(login, "tour-main-window-login", 5);  // Delete Name, Account, Settings, Login, Cancel

  ASSERT_TRUE(TypeLogin(main));
  ASSERT_TRUE(test::WaitFor([&] { return w.Peer().Types().size() >= 2; }, kPatience)) << "no login reached the server";
  ASSERT_TRUE(test::WaitFor([&] { return !ConnectedTo(w.PeerPort()); }, kPatience));
  const test::Pixels characters = Settled(main, "tour-character-panel", &login);
  ExpectLabelsInsideFaces(characters, "tour-character-panel", 3);  // Delete character, Play, Back
}

TEST(WindowTourGui, ActiveCharacterWindow) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w(R"({"login": {"reply": 78},
    "active": {"wait": 30, "id": 4242, "name": "Lia", "profession": 1, "level": 12, "area": "Backyard", "breed": 3}})");
  GuiLauncher launcher(w, {"nonda"});
  std::string problem;
  const unsigned long main = ToMainWindow(problem);
  ASSERT_EQ(problem, "");
  Settled(main, "tour-main-window-before-login");
  ASSERT_TRUE(TypeLogin(main));
  const unsigned long limbo = WaitForWindow("You already have a character logged in\\.\\.\\.", kPatience, true);
  ASSERT_NE(limbo, 0u) << "the active-character window did not open";
  // Its countdown ticks every second, so it never holds still: wait for its first paint
  // instead. A window just mapped may not have drawn yet.
  test::Pixels px;
  const bool drawn = test::WaitFor(
      [&] {
        px = test::ReadPixels(test::SaveScreenshot("tour-active-character", limbo));
        return px.Ok() && InkIn(px, 0, 0, px.width, px.height) > 300;
      },
      kPatience);
  ASSERT_TRUE(px.Ok());
  EXPECT_TRUE(drawn) << "the active-character window shows no text";
}

TEST(WindowTourGui, DimensionChoice) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w(R"({})", DimensionBlock("Aurora", "16.4.1") + DimensionBlock("Borealis", "16.4.1") +
                            DimensionBlock("Cinder", "16.4.1"));
  GuiLauncher launcher(w, {"nonda"});
  std::string problem;
  const unsigned long main = ToMainWindow(problem);
  ASSERT_EQ(problem, "");
  Settled(main, "tour-main-window-three-dimensions");
  const test::Pixels before = test::ReadPixels(test::SaveScreenshot("tour-dimension-choice-before"));
  // From the account box past the password and Login to the dimension box; Space opens
  // its list, a window of its own above the main window: the whole screen is taken.
  ASSERT_EQ(Keys(main, "Tab Tab Tab space"), 0);
  test::Pixels last, now;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        now = test::ReadPixels(test::SaveScreenshot("tour-dimension-choice"));
        const bool still = Same(now, last);
        last = now;
        return Differing(now, before) > 2000 && still;
      },
      kPatience))
      << "the dimension list did not open";
  // The open list: a light box with the three names, where the screen was something else.
  int top = now.height, bottom = -1, left = now.width, right = -1;
  for (int y = 0; y < now.height; ++y)
    for (int x = 0; x < now.width; ++x) {
      const size_t i = (static_cast<size_t>(y) * now.width + x) * 3;
      if (now.rgb[i] == before.rgb[i] && now.rgb[i + 1] == before.rgb[i + 1] && now.rgb[i + 2] == before.rgb[i + 2])
        continue;
      top = std::min(top, y), bottom = std::max(bottom, y);
      left = std::min(left, x), right = std::max(right, x);
    }
  ASSERT_GE(bottom, top);
  // Grey letters on white, and white ones on the blue of the selected row.
  int letters = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      int r, g, b;
      now.At(x, y, r, g, b);
      const bool blue = b > r + 60;
      if ((!blue && r + g + b < 3 * 150) || (blue && r > 200 && g > 200)) ++letters;
    }
  EXPECT_GT(letters, 3 * 25) << "no names in the open list";
  Keys(main, "Escape");
}

TEST(WindowTourGui, OfflineDimensionServer) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  LoginWorld w(R"({})");
  // Nothing listens on port 1.
  apptest::WriteText(w.Inst().LauncherData() / "DimensionServer.url", "127.0.0.1:1/dim/;test\r\n");
  GuiLauncher launcher(w, {"nonda"});
  const unsigned long question = WaitForWindow("Automatically report disconnects\\?", kPatience, true);
  ASSERT_NE(question, 0u);
  ASSERT_EQ(Keys(question, "Tab Return"), 0);
  const unsigned long box = WaitForWindow("Velmora Online", kPatience, true);
  ASSERT_NE(box, 0u) << "no message about the dimension server";
  const test::Pixels px = Settled(box, "tour-offline-dimension-error");
  EXPECT_GT(InkIn(px, 0, 0, px.width, px.height), 500) << "the message shows no text";
  // Abort, Retry, Ignore: the focus starts on Abort.
  ASSERT_EQ(Keys(box, "Tab Tab Return"), 0);
  const unsigned long main = WaitForWindow("Velmora Online - Local Version", kPatience);
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(test::WaitFor([] { return test::FindWindow("Velmora Online") == 0; }, kPatience));
  const test::Pixels offline = Settled(main, "tour-main-window-offline");
  ExpectLabelsInsideFaces(offline, "tour-main-window-offline", 5);
}

TEST(WindowTourGui, MainWindowWaitingForTheLoginServer) {
  test::XvfbSession x(1024, 768);
  ASSERT_TRUE(x.Ok()) << x.Error();
  // The login request is read and never answered: the window shows its progress.
  LoginWorld w(R"({"misbehave": [{"type": 37, "action": "silent"}]})");
  GuiLauncher launcher(w, {"nonda"});
  std::string problem;
  const unsigned long main = ToMainWindow(problem);
  ASSERT_EQ(problem, "");
  const test::Pixels before = Settled(main, "tour-main-window-before-wait");
  ASSERT_TRUE(TypeLogin(main));
  ASSERT_TRUE(test::WaitFor([&] { return w.Peer().Types().size() >= 2; }, kPatience)) << "no login reached the server";
  const test::Pixels waiting = Settled(main, "tour-main-window-login-wait", &before);
  // The progress label and bar above the fields; the buttons keep their labels whole.
  ExpectLabelsInsideFaces(waiting, "tour-main-window-login-wait", 5);
}
