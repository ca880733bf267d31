// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "skin/SkinnedControls.h"
#include "skin/Skin_c.h"
#include "skin/VelmoraButton_t.h"
#include "ui/Dialog.h"

using skintest::SkinnedControlsTest;

namespace {

// Tests the skinned button alone: its drawing in each state, its reaction to the mouse, and its
// ties to the texture and the dialog. The fixture supplies a fresh skin and the recording front
// end, and its name is brought in by the using declaration because TEST_F builds class names from
// it and cannot take a qualified one. Each test builds dialog 102, attaches a button to the
// control with this id, and then calls Mouse() or DrawItem() directly.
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
    VelmoraButton_t button;
    button.Attach(dlg, kSettings);
    const ui::Rect client{0, 0, 88, 21};
    // The pressed look comes from the button's own state, set by this mouse event; the draw info
    // below carries only the disabled and focus flags.
    if (c.pressedByMouse) button.Mouse(ui::MouseEvent::LeftDown, 5, 5, client);
    test::RecordingPainter p;
    ui::DrawItemInfo info{client, c.disabled, c.focused, c.drawFocus};
    button.DrawItem(p, info);

    auto frames = p.Of("frame");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].rect, client);
    EXPECT_EQ(frames[0].sunken, c.expectSunken);
    const ui::Rect face{2, 2, 86, 19};
    auto copies = p.Of("copy");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].image, Skin_c::Instance().Texture());
    EXPECT_EQ(copies[0].rect, face);
    EXPECT_EQ(copies[0].srcX, 0);
    EXPECT_EQ(copies[0].srcY, 0);
    auto texts = p.Of("text");
    ASSERT_EQ(texts.size(), 1u);
    // The test never sets a label, so this text has to come from the dialog control the button is
    // attached to.
    EXPECT_EQ(texts[0].text, "&Settings");
    // The label keeps clear of the focus frame's dots (4..84) and the face's edge.
    EXPECT_EQ(texts[0].rect, (ui::Rect{5, 2, 83, 19}));
    EXPECT_EQ(texts[0].colour, c.text);
    auto hatch = p.Of("hatch");
    // The hatch needs both flags: a focused button drawn without the focus action gets none.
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
    // The button is kept across the steps, so each expected value depends on the events before it
    // as well as on the point.
    button.Mouse(steps[i].e, steps[i].x, steps[i].y, client);
    EXPECT_EQ(button.IsPressed(), steps[i].pressed);
  }
}

TEST_F(SkinnedControlsTest, WithoutTextureTheButtonStillHasFrameAndText) {
  front.failLoads = true;
  ui::Dialog dlg(102);
  dlg.BuildControls();
  VelmoraButton_t button;
  button.Attach(dlg, kSettings);
  test::RecordingPainter p;
  // Only the rectangle is given. Frame and label must still be drawn when the texture cannot be
  // loaded; just the copy is left out.
  button.DrawItem(p, {{0, 0, 80, 20}});
  EXPECT_EQ(p.Of("frame").size(), 1u);
  EXPECT_EQ(p.Of("text").size(), 1u);
  EXPECT_TRUE(p.Of("copy").empty());
}

TEST_F(SkinnedControlsTest, DetachedButtonLeavesNoDanglingHandler) {
  ui::Dialog dlg(102);
  dlg.BuildControls();
  {
    VelmoraButton_t button;
    button.Attach(dlg, kSettings);
  }
  // The dialog outlives the button, so a registration left behind would point at a destroyed
  // object.
  EXPECT_EQ(dlg.AttachedControl(kSettings), nullptr);
}

}  // namespace
