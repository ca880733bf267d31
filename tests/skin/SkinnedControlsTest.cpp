// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/ProgressColours.h"
#include "common/Timeouts.h"
#include "skin/D3DProgress_t.h"
#include "skin/FakeFront.h"
#include "skin/Skin_c.h"
#include "skin/VelmoraButton_t.h"
#include "skin/VelmoraEdit_c.h"
#include "support/TempFolder.h"
#include "support/ProcessState.h"

namespace fs = std::filesystem;

namespace {

// Tests the skinned button, text view and progress popup by calling their handlers directly and
// reading back what they drew. SetUp writes the image files, installs the recording front end and
// gives a fresh Skin_c the folder; the controls then fetch their pictures from that shared
// instance. Drawing goes to a RecordingPainter, whose operations are picked out by kind, such as
// "copy" or "text". Tests that change front's behaviour do so before the first picture is
// requested, because the skin keeps what it loaded.
class SkinnedControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteImageHeader((folder / "bg.bmp").string(), 640, 480, false);
    test::WriteImageHeader((folder / "prg.bmp").string(), 32, 32, false);
    test::WriteImageHeader((folder / "btn.ico").string(), 32, 32, true);
    // The sides differ on purpose for the tiling test: with 32 x 20, a mix-up of width and height
    // shows in the copied rectangles.
    front.natural[(folder / "prg.bmp").string()] = {32, 20};
    ui::SetFrontEnd(&front);
    Skin_c::DeleteInstance();
    // A fatal failure here makes GoogleTest skip the test body, so no control is tested without
    // its skin folder.
    ASSERT_TRUE(Skin_c::Instance().SetSkinFolder(folder.string()));
  }
  void TearDown() override {
    Skin_c::DeleteInstance();
    ui::SetFrontEnd(nullptr);
  }
  testsupport::TempFolder scratch{"velmora-skinctl"};
  fs::path folder = scratch.Path();
  test::FakeFront front;
};

constexpr int kSettings = 1013;  // "&Settings" in the main window's layout

struct ButtonCase {
  const char* name;
  bool disabled, focused, drawFocus;
  bool pressedByMouse;
  bool expectSunken, expectHatch;
  ui::Colour text;
};

TEST_F(SkinnedControlsTest, ButtonFaceFrameTextAndFocus) {
  const ButtonCase cases[] = {
      {"plain", false, false, true, false, false, false, ui::Rgb(0, 0, 0)},
      {"disabled shows grey text", true, false, true, false, false, false, ui::Rgb(128, 128, 128)},
      {"focus frame 2 px inside the face", false, true, true, false, false, true, ui::Rgb(0, 0, 0)},
      {"focus without the focus action", false, true, false, false, false, false, ui::Rgb(0, 0, 0)},
      {"pressed is sunken", false, false, true, true, true, false, ui::Rgb(0, 0, 0)},
  };
  ui::Dialog dlg(102);
  dlg.BuildControls();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new button for each case, so that the press made in one case does not leave the next one
    // sunken.
    VelmoraButton_t button;
    button.Attach(dlg, kSettings);
    const ui::Rect client{0, 0, 88, 21};
    if (c.pressedByMouse) button.Mouse(ui::MouseEvent::LeftDown, 5, 5, client);
    test::RecordingPainter p;
    ui::DrawItemInfo info{client, c.disabled, c.focused, c.drawFocus};
    button.DrawItem(p, info);

    auto frames = p.Of("frame");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].rect, client);
    EXPECT_EQ(frames[0].sunken, c.expectSunken);
    // The frame takes the whole 88 x 21 client area and the face starts 2 px inside it: 0 + 2, 0 +
    // 2, 88 - 2, 21 - 2. The focus hatch lies another 2 px in, at 4, 4, 84, 17. Right and bottom
    // edges are exclusive. The same rectangles are expected for the pressed button, so its label
    // does not shift.
    const ui::Rect face{2, 2, 86, 19};
    auto copies = p.Of("copy");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].image, Skin_c::Instance().Texture());
    EXPECT_EQ(copies[0].rect, face);
    // The texture is read from its own top left corner, not from the face's offset of 2, 2.
    EXPECT_EQ(copies[0].srcX, 0);
    EXPECT_EQ(copies[0].srcY, 0);
    auto texts = p.Of("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "&Settings");
    // The label keeps clear of the focus frame's dots (4..84) and the face's edge.
    EXPECT_EQ(texts[0].rect, (ui::Rect{5, 2, 83, 19}));
    EXPECT_EQ(texts[0].colour, c.text);
    auto hatch = p.Of("hatch");
    ASSERT_EQ(hatch.size(), c.expectHatch ? 1u : 0u);
    if (c.expectHatch) {
      EXPECT_EQ(hatch[0].rect, (ui::Rect{4, 4, 84, 17}));
    }
  }
}

TEST_F(SkinnedControlsTest, ButtonPressedFollowsThePointerWhileHeld) {
  ui::Dialog dlg(102);
  dlg.BuildControls();
  VelmoraButton_t button;
  button.Attach(dlg, kSettings);
  EXPECT_EQ(dlg.AttachedControl(kSettings), &button);
  const ui::Rect client{0, 0, 80, 20};
  struct Step {
    ui::MouseEvent e;
    int x, y;
    bool pressed;
  };
  // The steps run on one button and build on each other: a move only sinks it again because the
  // press began inside. In the 80 x 20 area 79, 19 is the last pixel inside, while x = 80 and x =
  // -1 are outside. A press that starts outside does not sink the button.
  const Step steps[] = {
      {ui::MouseEvent::LeftDown, 10, 10, true},
      {ui::MouseEvent::MoveWithLeftHeld, 120, 10, false},  // dragged out: raised
      {ui::MouseEvent::MoveWithLeftHeld, 79, 19, true},    // back in: sunken
      {ui::MouseEvent::MoveWithLeftHeld, 80, 10, false},   // the right edge is outside
      {ui::MouseEvent::LeftUp, 80, 10, false},
      {ui::MouseEvent::LeftDown, -1, 5, false},
      {ui::MouseEvent::LeftDown, 0, 0, true},
      {ui::MouseEvent::LeftUp, 5, 5, false},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    button.Mouse(steps[i].e, steps[i].x, steps[i].y, client);
    EXPECT_EQ(button.IsPressed(), steps[i].pressed);
  }
}

TEST_F(SkinnedControlsTest, WithoutTextureTheButtonStillHasFrameAndText) {
  // Must come before anything asks for the texture, since a picture already loaded would be kept
  // and drawn.
  front.failLoads = true;
  ui::Dialog dlg(102);
  dlg.BuildControls();
  VelmoraButton_t button;
  button.Attach(dlg, kSettings);
  test::RecordingPainter p;
  button.DrawItem(p, {{0, 0, 80, 20}});
  EXPECT_EQ(p.Of("frame").size(), 1u);
  EXPECT_EQ(p.Of("text").size(), 1u);
  EXPECT_TRUE(p.Of("copy").empty());
}

TEST_F(SkinnedControlsTest, DetachedButtonLeavesNoDanglingHandler) {
  ui::Dialog dlg(102);
  dlg.BuildControls();
  {
    // The inner scope destroys the button while the dialog lives on, so the button's destructor
    // has to take its registration out of the dialog.
    VelmoraButton_t button;
    button.Attach(dlg, kSettings);
  }
  EXPECT_EQ(dlg.AttachedControl(kSettings), nullptr);
}

TEST_F(SkinnedControlsTest, TextViewPaintsTheLoadedBackgroundAtItsOrigin) {
  ui::Dialog dlg(102);
  dlg.BuildControls();
  // The main window asked first: the view gets that picture, not one at its own size.
  const ui::Image* bg = Skin_c::Instance().Background({0, 0, 800, 600});
  VelmoraEdit_c view;
  view.Attach(dlg, 1023);
  test::RecordingPainter p;
  EXPECT_TRUE(view.EraseBackground(p, {0, 0, 500, 200}));
  auto copies = p.Of("copy");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].image, bg);
  EXPECT_EQ(copies[0].rect, (ui::Rect{0, 0, 500, 200}));
  EXPECT_TRUE(view.RedrawAfterScroll());

  test::RecordingPainter plain;
  // Without raster capabilities the view copies nothing, yet it still returns true.
  plain.rasterCaps = false;
  EXPECT_TRUE(view.EraseBackground(plain, {0, 0, 500, 200}));
  EXPECT_TRUE(plain.ops.empty());
}

TEST_F(SkinnedControlsTest, ProgressPopupTilesTheTextureFromTheTopLeft) {
  D3DProgress_t popup;
  test::RecordingPainter p;
  // 70 px need three columns, as the third covers 64 to 96, and 45 px need three rows, the last
  // covering 40 to 60. That makes nine copies, row by row. Tiles at the right and bottom keep
  // their full size and run past the area instead of being trimmed.
  ASSERT_TRUE(popup.OnPaint(p, {0, 0, 70, 45}));
  // Texture 32 x 20: columns at 0, 32, 64 and rows at 0, 20, 40.
  std::vector<ui::Rect> want;
  for (int y : {0, 20, 40})
    for (int x : {0, 32, 64}) want.push_back({x, y, x + 32, y + 20});
  auto copies = p.Of("copy");
  ASSERT_EQ(copies.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(copies[i].rect, want[i]);
    EXPECT_EQ(copies[i].srcX, 0);
    EXPECT_EQ(copies[i].srcY, 0);
  }
}

TEST_F(SkinnedControlsTest, ProgressPopupCopiesOnceWhenTheTextureSizeIsUnknown) {
  // A size of 0 x 0 gives no step to tile with, so the popup is expected to make one copy over its
  // whole area.
  front.natural[(folder / "prg.bmp").string()] = {0, 0};
  D3DProgress_t popup;
  test::RecordingPainter p;
  ASSERT_TRUE(popup.OnPaint(p, {0, 0, 256, 33}));
  auto copies = p.Of("copy");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].rect, (ui::Rect{0, 0, 256, 33}));
}

TEST_F(SkinnedControlsTest, ProgressPopupSetUpUsesTheLauncherColours) {
  testsupport::ResetProcessState();
  D3DProgress_t popup;
  popup.BuildControls();
  // Gives the bar a range other than 0 first, so the checks below show that OnInitDialog() resets
  // it.
  popup.SetRange(1027, 0, 50);
  popup.OnInitDialog();
  const ui::ControlState* bar = popup.FindControl(1027);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->barColour, ProgressBarColour);
  EXPECT_EQ(bar->backColour, ProgressBackColour);
  EXPECT_EQ(bar->rangeHi, 0);
  EXPECT_EQ(bar->pos, 0);
  // Start(7) sets the upper end to 7 and the step to 1, so two StepIt() calls reach position 2.
  // bar still points at the live control and shows each change without another lookup.
  popup.Start(7);
  EXPECT_EQ(bar->rangeHi, 7);
  EXPECT_EQ(bar->step, 1);
  popup.StepIt();
  popup.StepIt();
  EXPECT_EQ(bar->pos, 2);
}

}  // namespace
