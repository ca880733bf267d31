// SPDX-License-Identifier: MIT
// The skinned controls drawn by the wx front end with the demo skin, checked on screen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "common/ProgressColours.h"
#include "common/Timeouts.h"
#include "skin/D3DProgress_t.h"
#include "skin/Skin_c.h"
#include "skin/VelmoraButton_t.h"
#include "skin/VelmoraEdit_c.h"
#include "support/GuiEnvironment.h"
#include "support/TempFolder.h"
#include "support/Xvfb.h"
#include "ui/Dialog.h"
#include "support/ProcessState.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

static auto* const kGui = ::testing::AddGlobalTestEnvironment(new test::GuiEnvironment);

namespace {

// The ends of the demo texture's gradient (tools/skingen/skingen.py).
constexpr int kLight[3] = {222, 178, 112};
constexpr int kDark[3] = {170, 118, 60};

// A tone of the texture: on the line from the dark to the light end, give or take its grain.
bool Textured(int r, int g, int b) {
  constexpr int tol = 8;
  if (r < kDark[0] - tol || r > kLight[0] + tol) return false;
  const double t = std::clamp((r - kDark[0]) / double(kLight[0] - kDark[0]), 0.0, 1.0);
  auto at = [t](int i) { return kDark[i] + (kLight[i] - kDark[i]) * t; };
  return std::abs(g - at(1)) <= tol + 2 && std::abs(b - at(2)) <= tol + 2;
}

// Relative luminance (sRGB), 0 for black to 1 for white.
double Luminance(int r, int g, int b) {
  auto lin = [](int v) {
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

struct Area {
  int left, top, right, bottom;
};

int Count(const test::Pixels& px, Area a, const std::function<bool(int, int, int)>& pred) {
  int n = 0;
  for (int y = std::max(0, a.top); y < std::min(px.height, a.bottom); ++y)
    for (int x = std::max(0, a.left); x < std::min(px.width, a.right); ++x) {
      int r, g, b;
      px.At(x, y, r, g, b);
      if (pred(r, g, b)) ++n;
    }
  return n;
}

class SkinGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch = new testsupport::TempFolder("velmora-gui-skin");
    skinFolder = (scratch->Path() / "skin").string();
    const std::string cmd = "python3 '" + std::string(VELMORA_SOURCE_DIR) + "/tools/skingen/skingen.py' '" +
                            skinFolder + "' --width 400 --height 300";
    ASSERT_EQ(test::Run(cmd), 0) << cmd;
  }
  static void TearDownTestSuite() {
    delete scratch;
    scratch = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(ui::HasFrontEnd());
    Skin_c::DeleteInstance();
    ASSERT_TRUE(Skin_c::Instance().SetSkinFolder(skinFolder));
    testsupport::ResetProcessState();
  }
  void TearDown() override { Skin_c::DeleteInstance(); }

  // Waits for the window with that title, lets it paint, and takes its picture.
  static test::Pixels Shoot(const std::string& title, const std::string& name, std::string* pathOut = nullptr) {
    unsigned long win = 0;
    EXPECT_TRUE(test::PumpUntil([&] { return (win = test::FindWindow(title)) != 0; }, 10s)) << title;
    test::PumpFor(400ms);
    const std::string path = test::SaveScreenshot(name, win);
    EXPECT_FALSE(path.empty());
    if (pathOut) *pathOut = path;
    return test::ReadPixels(path);
  }

  static testsupport::TempFolder* scratch;
  static std::string skinFolder;
};
testsupport::TempFolder* SkinGui::scratch = nullptr;
std::string SkinGui::skinFolder;

TEST_F(SkinGui, ProgressPopupTilesTheTextureAndFillsTheBar) {
  D3DProgress_t popup;
  ASSERT_TRUE(popup.Create());
  popup.Start(10);
  popup.SetCaption("Checking client/data");
  for (int i = 0; i < 5; ++i) popup.StepIt();

  const test::Pixels px = Shoot("Checking client/data", "progress-popup");
  ASSERT_TRUE(px.Ok());
  const ui::Rect client = popup.GetClientRect();
  const ui::Rect bar = popup.GetItemRect(1027);
  EXPECT_EQ(px.width, client.Width());
  ASSERT_GT(bar.Width(), 20);

  // The texture covers the client area around the bar...
  const Area above{0, 0, px.width, bar.top};
  const int textured = Count(px, above, Textured);
  EXPECT_GT(textured, px.width * bar.top * 9 / 10);
  // ...repeated side by side from the left edge: the same tile one texture width on.
  ASSERT_NE(Skin_c::Instance().Texture(), nullptr);
  const int tw = Skin_c::Instance().Texture()->GetSize().cx;
  ASSERT_LT(tw, px.width);
  int same = 0, compared = 0;
  for (int y = 0; y < bar.top; ++y)
    for (int x = 0; x + tw < px.width; ++x) {
      int r1, g1, b1, r2, g2, b2;
      px.At(x, y, r1, g1, b1);
      px.At(x + tw, y, r2, g2, b2);
      ++compared;
      if (r1 == r2 && g1 == g2 && b1 == b2) ++same;
    }
  EXPECT_GT(compared, 0);
  EXPECT_EQ(same, compared);

  // Half the bar in the bar colour, the rest in the background colour.
  const Area inside{bar.left + 2, bar.top + 2, bar.right - 2, bar.bottom - 2};
  const auto is = [](ui::Colour c) {
    return [c](int r, int g, int b) { return r == int(ui::Red(c)) && g == int(ui::Green(c)) && b == int(ui::Blue(c)); };
  };
  const int total = (inside.right - inside.left) * (inside.bottom - inside.top);
  const int filled = Count(px, inside, is(ProgressBarColour));
  const int empty = Count(px, inside, is(ProgressBackColour));
  EXPECT_NEAR(filled, total / 2, total / 10);
  EXPECT_NEAR(empty, total / 2, total / 10);

  popup.Finish();
  EXPECT_FALSE(popup.IsWindow());
  EXPECT_TRUE(test::PumpUntil([] { return test::FindWindow("Checking client/data") == 0; }, 5s));
}

// A small skinned window: background from the skin, two skinned buttons.
const ui::DialogTemplate kButtons = {
    0, "Skinned buttons", "MS Sans Serif", 8, 160, 60,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::Centre,
    {
        {1000, ui::ControlKind::OwnerDrawButton, "&Play", 10, 20, 60, 16, ui::style::TabStop, ""},
        {1001, ui::ControlKind::OwnerDrawButton, "&Later", 90, 20, 60, 16, ui::style::TabStop, ""},
    }};

class ButtonWindow : public ui::Dialog {
 public:
  ButtonWindow() : ui::Dialog(&kButtons) {}
  bool OnInitDialog() override {
    play.Attach(*this, 1000);
    later.Attach(*this, 1001);
    EnableItem(1001, false);
    return true;
  }
  bool OnPaint(ui::Painter& p, const ui::Rect& client) override {
    if (const ui::Image* bg = Skin_c::Instance().Background(client)) p.CopyImage(*bg, 0, 0, client);
    return true;
  }
  bool OnCommand(int id, int notification) override {
    if (notification == ui::BN_CLICKED) clicks.push_back(id);
    return true;
  }
  VelmoraButton_t play, later;
  std::vector<int> clicks;
};

TEST_F(SkinGui, SkinnedButtonsShowTextureTextFocusAndPress) {
  ButtonWindow w;
  ASSERT_TRUE(w.Create());
  w.SetFocusItem(1000);
  std::string shot;
  const test::Pixels px = Shoot("Skinned buttons", "skinned-buttons", &shot);
  ASSERT_TRUE(px.Ok());

  const ui::Rect play = w.GetItemRect(1000), later = w.GetItemRect(1001);
  const Area playFace{play.left + 2, play.top + 2, play.right - 2, play.bottom - 2};
  const Area laterFace{later.left + 2, later.top + 2, later.right - 2, later.bottom - 2};
  const auto textured = Textured;
  const int faceArea = (playFace.right - playFace.left) * (playFace.bottom - playFace.top);
  EXPECT_GT(Count(px, playFace, textured), faceArea / 2) << shot;
  EXPECT_GT(Count(px, laterFace, textured), faceArea / 2) << shot;
  // Black text on the enabled one, grey on the disabled one.
  auto dark = [](int r, int g, int b) { return r < 40 && g < 40 && b < 40; };
  auto grey = [](int r, int g, int b) { return std::abs(r - 128) < 12 && std::abs(g - 128) < 12 && std::abs(b - 128) < 12; };
  EXPECT_GT(Count(px, playFace, dark), 10) << shot;
  EXPECT_GT(Count(px, laterFace, grey), 10) << shot;
  EXPECT_LT(Count(px, {laterFace.left + 3, laterFace.top + 3, laterFace.right - 3, laterFace.bottom - 3}, dark), 3);
  // The focused one has white dots on the line 2 pixels inside its face.
  auto white = [](int r, int g, int b) { return r > 245 && g > 245 && b > 245; };
  EXPECT_GT(Count(px, {playFace.left + 2, playFace.top + 2, playFace.right - 2, playFace.top + 3}, white), 5) << shot;
  EXPECT_EQ(Count(px, {laterFace.left + 2, laterFace.top + 2, laterFace.right - 2, laterFace.top + 3}, white), 0);
  // Around the buttons the skin background shows: no texture tones, no plain grey.
  EXPECT_LT(Count(px, {0, 0, px.width, play.top - 2}, textured), px.width * (play.top - 2) / 20);

  // Press with the mouse: sunken while held inside, raised when dragged out, no click
  // when released outside; a click when released inside.
  const ui::Rect win = w.GetWindowRect();
  const int cx = win.left + (play.left + play.right) / 2, cy = win.top + (play.top + play.bottom) / 2;
  ASSERT_EQ(test::Run("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " mousedown 1"), 0);
  EXPECT_TRUE(test::PumpUntil([&] { return w.play.IsPressed(); }, 5s));
  test::PumpFor(200ms);
  const test::Pixels down = test::ReadPixels(test::SaveScreenshot("skinned-button-pressed", test::FindWindow("Skinned buttons")));
  ASSERT_TRUE(down.Ok());
  int r, g, b;
  down.At(play.left, play.top, r, g, b);
  EXPECT_TRUE(r < 40 && g < 40 && b < 40) << "sunken frame starts dark: " << r << "," << g << "," << b;
  px.At(play.left, play.top, r, g, b);
  EXPECT_GT(r, 200) << "raised frame starts light";

  ASSERT_EQ(test::Run("xdotool mousemove " + std::to_string(win.left + 2) + " " + std::to_string(win.top + 2)), 0);
  EXPECT_TRUE(test::PumpUntil([&] { return !w.play.IsPressed(); }, 5s));
  ASSERT_EQ(test::Run("xdotool mouseup 1"), 0);
  test::PumpFor(200ms);
  EXPECT_TRUE(w.clicks.empty());

  ASSERT_EQ(test::Run("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1"), 0);
  EXPECT_TRUE(test::PumpUntil([&] { return !w.clicks.empty(); }, 5s));
  EXPECT_EQ(w.clicks, std::vector<int>{1000});
  EXPECT_FALSE(w.play.IsPressed());

  // The disabled one does not click.
  ASSERT_EQ(test::Run("xdotool mousemove " + std::to_string(win.left + (later.left + later.right) / 2) + " " +
                      std::to_string(cy) + " click 1"),
            0);
  test::PumpFor(300ms);
  EXPECT_EQ(w.clicks, std::vector<int>{1000});
  w.DestroyWindow();
}

// Buttons of the main window's size with labels that have no descenders and no
// mnemonic, so the ink of the letters is the capitals' band.
const ui::DialogTemplate kLabels = {
    0, "Skinned labels", "MS Sans Serif", 8, 150, 40,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::Centre,
    {
        {1000, ui::ControlKind::OwnerDrawButton, "HOME", 10, 12, 59, 14, ui::style::TabStop, ""},
        {1001, ui::ControlKind::OwnerDrawButton, "SAVE NOW", 80, 12, 59, 13, ui::style::TabStop, ""},
        {1002, ui::ControlKind::OwnerDrawButton, "X", 60, 30, 30, 8, ui::style::TabStop, ""},
    }};

class LabelWindow : public ui::Dialog {
 public:
  LabelWindow() : ui::Dialog(&kLabels) {}
  bool OnInitDialog() override {
    for (int i = 0; i < 3; ++i) buttons[i].Attach(*this, 1000 + i);
    return true;
  }
  bool OnPaint(ui::Painter& p, const ui::Rect& client) override {
    if (const ui::Image* bg = Skin_c::Instance().Background(client)) p.CopyImage(*bg, 0, 0, client);
    return true;
  }
  VelmoraButton_t buttons[3];
};

TEST_F(SkinGui, SkinnedButtonLabelsAreCentredOnACalmFace) {
  LabelWindow w;
  ASSERT_TRUE(w.Create());
  // The focus frame goes to the small one, out of the way.
  w.SetFocusItem(1002);
  std::string shot;
  const test::Pixels px = Shoot("Skinned labels", "skinned-labels", &shot);
  ASSERT_TRUE(px.Ok());
  for (int id : {1000, 1001}) {
    SCOPED_TRACE(id);
    const ui::Rect r = w.GetItemRect(id);
    const Area face{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    auto ink = [](int r, int g, int b) { return Luminance(r, g, b) < 0.05; };
    int top = -1, bottom = -1, left = -1, right = -1;
    for (int y = face.top; y < face.bottom; ++y)
      for (int x = face.left; x < face.right; ++x) {
        int cr, cg, cb;
        px.At(x, y, cr, cg, cb);
        if (!ink(cr, cg, cb)) continue;
        if (top < 0) top = y;
        bottom = y;
        left = left < 0 ? x : std::min(left, x);
        right = std::max(right, x);
      }
    ASSERT_GE(top, 0) << "no text on the face: " << shot;
    // The letters' middle within a pixel of the face's middle, both ways (in half pixels).
    EXPECT_LE(std::abs((top + bottom) - (face.top + face.bottom - 1)), 2)
        << "rows " << top << ".." << bottom << " on a face of rows " << face.top << ".." << face.bottom - 1 << ": " << shot;
    EXPECT_LE(std::abs((left + right) - (face.left + face.right - 1)), 2)
        << "columns " << left << ".." << right << " on a face of columns " << face.left << ".." << face.right - 1;
    // Around the letters the face is the texture alone, and light enough that black
    // reads on every pixel of it (a contrast of at least 4.5:1): no dark seams or studs.
    int checked = 0, unfit = 0;
    for (int y = face.top; y < face.bottom; ++y)
      for (int x = face.left; x < face.right; ++x) {
        if (y >= top - 1 && y <= bottom + 1 && x >= left - 1 && x <= right + 1) continue;
        int cr, cg, cb;
        px.At(x, y, cr, cg, cb);
        ++checked;
        if (!Textured(cr, cg, cb) || (Luminance(cr, cg, cb) + 0.05) / 0.05 < 4.5) ++unfit;
      }
    EXPECT_GT(checked, (face.right - face.left) * (face.bottom - face.top) / 3);
    EXPECT_EQ(unfit, 0) << shot;
  }
  w.DestroyWindow();
}

// The launcher's longest labels on buttons of its size, and one that no font fits.
const ui::DialogTemplate kLongLabels = {
    0, "Long labels", "MS Sans Serif", 8, 140, 64,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::Centre,
    {
        {1000, ui::ControlKind::OwnerDrawButton, "&Delete character", 6, 8, 59, 14, ui::style::TabStop, ""},
        {1001, ui::ControlKind::OwnerDrawButton, "Delete Name", 75, 8, 59, 13, ui::style::TabStop, ""},
        {1002, ui::ControlKind::OwnerDrawButton, "Delete every character of this account", 6, 32, 59, 14,
         ui::style::TabStop, ""},
        {1003, ui::ControlKind::OwnerDrawButton, "&Account ...", 75, 32, 59, 13, ui::style::TabStop, ""},
    }};

class LongLabelWindow : public ui::Dialog {
 public:
  LongLabelWindow() : ui::Dialog(&kLongLabels) {}
  bool OnInitDialog() override {
    for (int i = 0; i < 4; ++i) buttons[i].Attach(*this, 1000 + i);
    return true;
  }
  VelmoraButton_t buttons[4];
};

// Each label is drawn whole in its place beside the face's edge and the focus frame,
// smaller where it must be: its ink keeps a pixel off the place's sides (a label cut at
// the side, or run under the frame, reaches them), and it is drawn at all.
TEST_F(SkinGui, LongLabelsStayInsideTheirPlaceOnTheFace) {
  LongLabelWindow w;
  ASSERT_TRUE(w.Create());
  for (int focused : {1000, 1002}) {
    SCOPED_TRACE(focused);
    w.SetFocusItem(focused);
    std::string shot;
    const test::Pixels px = Shoot("Long labels", focused == 1000 ? "skinned-long-labels" : "skinned-long-labels-focus-2", &shot);
    ASSERT_TRUE(px.Ok());
    for (int id = 1000; id <= 1003; ++id) {
      SCOPED_TRACE(id);
      const ui::Rect r = w.GetItemRect(id);
      const ui::Rect face{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
      const ui::Rect place = VelmoraButton_t::LabelRect(face);
      // Darker than any tone of the texture: the letters, smoothed edges included.
      auto ink = [](int r, int g, int b) { return Luminance(r, g, b) < 0.15; };
      int left = -1, right = -1, total = 0;
      for (int y = face.top; y < face.bottom; ++y)
        for (int x = face.left; x < face.right; ++x) {
          int cr, cg, cb;
          px.At(x, y, cr, cg, cb);
          if (!ink(cr, cg, cb)) continue;
          ++total;
          left = left < 0 ? x : std::min(left, x);
          right = std::max(right, x);
        }
      ASSERT_GT(total, 20) << "no label on the face: " << shot;
      EXPECT_GT(left, place.left) << "the label reaches the left of its place " << place.left << ": " << shot;
      EXPECT_LT(right, place.right - 1) << "the label reaches the right of its place " << place.right << ": " << shot;
      // Nothing of the label under the focus frame's dots or the face's edge.
      EXPECT_EQ(Count(px, {face.left, face.top, place.left, face.bottom}, ink), 0) << shot;
      EXPECT_EQ(Count(px, {place.right, face.top, face.right, face.bottom}, ink), 0) << shot;
    }
  }
  w.DestroyWindow();
}

}  // namespace

namespace {

const ui::DialogTemplate kTextView = {
    0, "Skinned text view", "MS Sans Serif", 8, 200, 110,
    ui::dialogstyle::Popup | ui::dialogstyle::Caption | ui::dialogstyle::Centre,
    {{1023, ui::ControlKind::Edit, "", 4, 4, 192, 102,
      ui::style::MultiLine | ui::style::ReadOnly | ui::style::VScroll | ui::style::Border, ""}}};

class TextWindow : public ui::Dialog {
 public:
  TextWindow() : ui::Dialog(&kTextView) {}
  bool OnInitDialog() override {
    view.Attach(*this, 1023);
    std::string text;
    for (int i = 1; i <= 80; ++i) text += "Line " + std::to_string(i) + "\r\n";
    SetItemText(1023, text);
    return true;
  }
  bool OnPaint(ui::Painter& p, const ui::Rect& client) override {
    if (const ui::Image* bg = Skin_c::Instance().Background(client)) p.CopyImage(*bg, 0, 0, client);
    return true;
  }
  VelmoraEdit_c view;
};

TEST_F(SkinGui, TextViewRepaintsTheWholeBackgroundAfterEveryScroll) {
  TextWindow w;
  ASSERT_TRUE(w.Create());
  const test::Pixels before = Shoot("Skinned text view", "text-view");
  ASSERT_TRUE(before.Ok());
  const ui::Rect r = w.GetItemRect(1023);
  // Text sits at the left; the right part of the view is background only (the scroll
  // bar, at the far right, is left out).
  const Area textPart{r.left + 3, r.top + 3, r.left + r.Width() / 3, r.bottom - 3};
  const Area bgPart{r.left + r.Width() / 2, r.top + 3, r.right - 30, r.bottom - 3};
  auto differing = [](const test::Pixels& a, const test::Pixels& b, Area area) {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) {
        int r1, g1, b1, r2, g2, b2;
        a.At(x, y, r1, g1, b1);
        b.At(x, y, r2, g2, b2);
        if (r1 != r2 || g1 != g2 || b1 != b2) ++n;
      }
    return n;
  };
  // The skin background, not plain white, behind the text.
  EXPECT_LT(Count(before, bgPart, [](int r, int g, int b) { return r > 250 && g > 250 && b > 250; }),
            (bgPart.right - bgPart.left) * (bgPart.bottom - bgPart.top) / 20);

  const ui::Rect win = w.GetWindowRect();
  const std::string id = std::to_string(test::FindWindow("Skinned text view"));
  const std::string at = std::to_string(win.left + (r.left + r.right) / 2) + " " + std::to_string(win.top + (r.top + r.bottom) / 2);
  struct Scroll {
    const char* name;
    std::string command;
  };
  const Scroll scrolls[] = {
      {"wheel", "xdotool mousemove " + at + " click --repeat 3 5"},
      {"keyboard", "xdotool mousemove " + at + " click 1 windowfocus --sync " + id + " key Page_Down"},
  };
  test::Pixels last = before;
  for (const Scroll& s : scrolls) {
    SCOPED_TRACE(s.name);
    ASSERT_EQ(test::Run(s.command), 0) << s.command;
    test::PumpFor(500ms);
    const test::Pixels after = test::ReadPixels(test::SaveScreenshot(std::string("text-view-") + s.name, std::stoul(id)));
    ASSERT_TRUE(after.Ok());
    EXPECT_GT(differing(last, after, textPart), 20) << "the text did not move";
    EXPECT_EQ(differing(before, after, bgPart), 0) << "the background moved with the text";
    last = after;
  }
  w.DestroyWindow();
}

}  // namespace
